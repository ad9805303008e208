if(TARGET vexorin_sketch)
  vexorin_bench(bench_csg SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_csg.cpp LIBS vexorin_csg vexorin_sketch)
endif()
