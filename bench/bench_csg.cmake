# The re-merge rows read back the scene's own STL, so the program links the export and the import too;
# TBB for the cap on its threads.
if(TARGET vexorin_sketch AND TARGET vexorin_export)
  find_package(TBB REQUIRED)
  vexorin_bench(bench_csg OWN_MAIN SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_csg.cpp
                LIBS vexorin_csg vexorin_sketch vexorin_export vexorin_import TBB::tbb)
endif()
