if(TARGET vexorin_export)
  vexorin_bench(bench_stl SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_stl.cpp LIBS vexorin_import vexorin_export)
endif()
