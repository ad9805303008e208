# The re-merge rows read back the scene's own STL, so the program links the export and the import too.
if(TARGET vexorin_sketch AND TARGET vexorin_export)
  vexorin_bench(bench_csg SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_csg.cpp
                LIBS vexorin_csg vexorin_sketch vexorin_export vexorin_import)
endif()
