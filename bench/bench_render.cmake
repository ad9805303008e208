if(TARGET vexorin_viewport)
  vexorin_bench(bench_render SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_render.cpp LIBS vexorin_viewport)
endif()
