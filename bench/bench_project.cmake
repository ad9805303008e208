if(TARGET vexorin_project)
  vexorin_bench(bench_project SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_project.cpp LIBS vexorin_project PkgConfig::LIBZIP)
endif()
