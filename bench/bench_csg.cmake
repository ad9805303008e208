# The re-merge rows read back the scene's own STL, so the program links the storage layer.
if(TARGET vexorin_storage)
  vexorin_bench(bench_csg SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_csg.cpp LIBS vexorin_storage)
endif()
