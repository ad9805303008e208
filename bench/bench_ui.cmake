# The real window's panels under a display (Xvfb): bench_ui*.cpp, one region a file.
if(TARGET vexorin_main)
  file(GLOB ui_bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/bench_ui*.cpp)
  if(ui_bench_sources)
    find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
    vexorin_bench(bench_ui OWN_MAIN SOURCES ${ui_bench_sources} ${CMAKE_CURRENT_LIST_DIR}/qt_bench_main.cpp LIBS vexorin_main Qt6::Test)
  endif()
endif()
