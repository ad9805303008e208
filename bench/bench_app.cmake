# The controller's handlers with every refresh they trigger: bench_app*.cpp, one concern a file.
if(TARGET vexorin_main)
  file(GLOB app_bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/bench_app*.cpp)
  if(app_bench_sources)
    find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
    vexorin_bench(bench_app OWN_MAIN SOURCES ${app_bench_sources} ${CMAKE_CURRENT_LIST_DIR}/qt_bench_main.cpp LIBS vexorin_main Qt6::Test)
  endif()
endif()
