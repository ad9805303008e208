if(TARGET vexorin_storage)
  vexorin_bench(bench_project SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_project.cpp LIBS vexorin_storage PkgConfig::LIBZIP)
endif()
