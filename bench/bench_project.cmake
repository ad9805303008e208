if(TARGET vexorin_project AND TARGET vexorin_workspace)
  vexorin_bench(bench_project SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_project.cpp LIBS vexorin_project vexorin_workspace PkgConfig::LIBZIP)
endif()
