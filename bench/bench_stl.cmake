if(TARGET vexorin_storage)
  vexorin_bench(bench_stl SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_stl.cpp LIBS vexorin_storage)
endif()
