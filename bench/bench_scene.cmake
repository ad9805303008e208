vexorin_bench(bench_scene SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_scene.cpp LIBS vexorin_scene)
