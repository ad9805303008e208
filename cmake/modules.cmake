# Each folder under src/ is one module: the static library vexorin_<folder>, built by the folder's own
# CMakeLists.txt through vexorin_module(), whose door header is <folder>/<folder>.hpp. Layers group the
# modules, lowest first (src/CMakeLists.txt); a module builds only on modules listed before it, and the
# include check (tests/layout) holds its sources to the same order.

# vexorin_layer(<layer> [SKIP] <module>...): the layer's modules, in order. SKIP lists them without
# building them (the configurations without Qt), so the folder and include checks still know them.
function(vexorin_layer layer)
  cmake_parse_arguments(L "SKIP" "" "" ${ARGN})
  foreach(module IN LISTS L_UNPARSED_ARGUMENTS)
    get_property(known GLOBAL PROPERTY VEXORIN_MODULES)
    if(module IN_LIST known)
      message(FATAL_ERROR "src/CMakeLists.txt lists the module ${module} twice.")
    endif()
    set_property(GLOBAL APPEND PROPERTY VEXORIN_MODULES ${module})
    set_property(GLOBAL PROPERTY VEXORIN_LAYER_OF_${module} ${layer})
    if(L_SKIP)
      continue()
    endif()
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${module}/CMakeLists.txt)
      message(FATAL_ERROR "src/${module} is a module of the ${layer} layer but has no CMakeLists.txt: "
                          "each module folder builds its own target, vexorin_${module}, with vexorin_module().")
    endif()
    add_subdirectory(${module})
    if(NOT TARGET vexorin_${module})
      message(FATAL_ERROR "src/${module}/CMakeLists.txt does not build vexorin_${module}: call vexorin_module() there.")
    endif()
  endforeach()
endfunction()

# vexorin_module([SOURCES <file>...] [DEPENDS <module>...]), in src/<module>/CMakeLists.txt: the module's
# library with its door header; DEPENDS links the modules it builds on, each listed before it.
# DOORS names further headers that other modules may include (the door header is always one).
function(vexorin_module)
  cmake_parse_arguments(M "" "" "SOURCES;DEPENDS;DOORS" ${ARGN})
  get_filename_component(module ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  get_property(modules GLOBAL PROPERTY VEXORIN_MODULES)
  list(FIND modules ${module} own)
  if(own EQUAL -1)
    message(FATAL_ERROR "src/${module} is not listed in any layer of src/CMakeLists.txt.")
  endif()
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${module}.hpp)
    message(FATAL_ERROR "src/${module} has no door header ${module}.hpp: other modules include a module through it.")
  endif()
  foreach(dep IN LISTS M_DEPENDS)
    list(FIND modules ${dep} at)
    if(at EQUAL -1 OR NOT at LESS own)
      message(FATAL_ERROR "The module ${module} may not depend on ${dep}: a module builds only on the modules "
                          "listed before it in src/CMakeLists.txt.")
    endif()
  endforeach()
  foreach(door IN LISTS M_DOORS)
    set_property(GLOBAL APPEND PROPERTY VEXORIN_EXTRA_DOORS ${module}/${door})
  endforeach()
  add_library(vexorin_${module} STATIC ${module}.hpp ${M_DOORS} ${M_SOURCES})
  target_include_directories(vexorin_${module} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  list(TRANSFORM M_DEPENDS PREPEND vexorin_)
  target_link_libraries(vexorin_${module} PUBLIC ${M_DEPENDS})
  # Coverage hooks for the fuzzers' guidance. The geometry library's adapter (vexorin_solid, no module
  # of its own) goes without: counting its template code's every branch would slow the sanitized csg
  # tests that share this build, and the fuzzed parsers and checks are in the modules.
  if(VEXORIN_FUZZ)
    target_compile_options(vexorin_${module} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# Every folder under src/ must be a module of some layer: a folder no layer lists would not be built.
function(vexorin_check_module_folders)
  get_property(modules GLOBAL PROPERTY VEXORIN_MODULES)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${entry} AND NOT entry IN_LIST modules)
      message(FATAL_ERROR "src/${entry} is a folder under src/ that no layer in src/CMakeLists.txt lists: "
                          "every folder there is a module of a layer.")
    endif()
  endforeach()
endfunction()

# A name like vexorin_x that is no target would be passed to the linker as -lvexorin_x and fail far from
# its cause; every target's links are looked at once the whole tree is configured.
function(vexorin_check_links)
  set(pending ${PROJECT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
        continue()
      endif()
      get_target_property(links ${target} LINK_LIBRARIES)
      foreach(link IN LISTS links)
        if(link MATCHES "^vexorin_" AND NOT TARGET ${link})
          message(FATAL_ERROR "${target} links ${link}, which is no target: the modules' libraries are "
                              "vexorin_<folder under src/>.")
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()

# Line tables only (-g1) where the build has debug information: backtraces and sanitizer reports keep
# their files and lines, and the test programs and the geometry library's templates compile about a
# quarter faster than with full debug information.
set(VEXORIN_LINE_TABLES_ONLY $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)

# A translation unit of the geometry library needs 3-4 GB of compiler memory: the heavy_compile job
# pool runs only as many at once as the machine's memory holds, whatever -j the build runs with
# (VEXORIN_HEAVY_JOBS in the environment sets the number, for builds that share a machine).
if(DEFINED ENV{VEXORIN_HEAVY_JOBS})
  set(heavy_jobs $ENV{VEXORIN_HEAVY_JOBS})
else()
  cmake_host_system_information(RESULT memory_mib QUERY TOTAL_PHYSICAL_MEMORY)
  math(EXPR heavy_jobs "${memory_mib} / 4096")
endif()
if(heavy_jobs LESS 1)
  set(heavy_jobs 1)
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS heavy_compile=${heavy_jobs})
function(vexorin_heavy_compile)
  foreach(target IN LISTS ARGN)
    if(TARGET ${target})
      set_property(TARGET ${target} PROPERTY JOB_POOL_COMPILE heavy_compile)
    endif()
  endforeach()
endfunction()

# vexorin_fewer_cases_when_sanitized(<definition> <test>...): the sanitizers make these programs too slow
# for their full random sets, so the sanitized tree builds them with <definition>, which runs fewer. The
# label "trimmed" says so: CI runs such programs whole in the normal tree too (scripts/test.sh).
function(vexorin_fewer_cases_when_sanitized definition)
  if(NOT VEXORIN_SANITIZE)
    return()
  endif()
  foreach(test IN LISTS ARGN)
    if(TARGET ${test})
      target_compile_definitions(${test} PRIVATE ${definition})
      set_property(TEST ${test} APPEND PROPERTY LABELS trimmed)
    endif()
  endforeach()
endfunction()

# Windows on one X display would compete for the keyboard focus: each test labelled "display" runs under
# an X server of its own, so they need no turns.
set(VEXORIN_OWN_DISPLAY ${CMAKE_CURRENT_LIST_DIR}/own_display.sh)

# Test executables: plain GoogleTest programs registered with CTest. ALL_CORES: the program spreads its
# work over every core (merges on std::thread and TBB), so parallel ctest runs one such program at a time
# and counts it as several slots.
function(vexorin_gtest name)
  cmake_parse_arguments(T "ALL_CORES" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(name IN_LIST VEXORIN_TESTS_ELSEWHERE)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE VEXORIN_TEST_BUILD_DIR="${PROJECT_BINARY_DIR}")
  target_compile_options(${name} PRIVATE ${VEXORIN_LINE_TABLES_ONLY})
  if("display" IN_LIST T_LABELS)
    add_test(NAME ${name} COMMAND ${VEXORIN_OWN_DISPLAY} $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_ALL_CORES)
    set_tests_properties(${name} PROPERTIES PROCESSORS 4 RESOURCE_LOCK all_cores)
  endif()
endfunction()

# Test programs that drive the editor through Qt compile unoptimised and against one precompiled set of
# headers per folder: their own code only steers the window (what they test is built optimised in the
# libraries), and optimising and re-reading the Qt and GoogleTest headers took about half their build.
# The first program makes the precompiled headers; the others, built with the same flags, reuse them.
function(vexorin_share_test_headers)
  cmake_parse_arguments(S "" "" "TARGETS;HEADERS" ${ARGN})
  set(first "")
  foreach(target IN LISTS S_TARGETS)
    if(NOT TARGET ${target})
      continue()
    endif()
    target_compile_options(${target} PRIVATE -O0)
    if(first STREQUAL "")
      target_precompile_headers(${target} PRIVATE ${S_HEADERS})
      set(first ${target})
    else()
      target_precompile_headers(${target} REUSE_FROM ${first})
    endif()
  endforeach()
endfunction()

# The controller's tests in the calling folder: one program per <name>_test.cpp, named test_<name> and
# linked to the controller. Names ending in "_window" drive the real window under an X server of their
# own (Xvfb) and need the program itself built; their screenshots go to <build>/screenshots.
# The others run without a display.
function(vexorin_app_tests)
  if(NOT TARGET vexorin_main)
    return()
  endif()
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(SORT test_sources)
  foreach(source IN LISTS test_sources)
    get_filename_component(stem ${source} NAME_WE)
    string(REGEX REPLACE "_test$" "" name ${stem})
    if(name MATCHES "_window$")
      vexorin_gtest(test_${name} SOURCES ${source} LIBS vexorin_main Qt6::Test LABELS ui display)
      if(TARGET vexorin AND TARGET test_${name})
        add_dependencies(test_${name} vexorin)
      endif()
    else()
      vexorin_gtest(test_${name} SOURCES ${source} LIBS vexorin_main Qt6::Test LABELS ui controller)
      # Their editor windows stay off the display: mapped there they would lie over the window of a
      # display test running at the same time and take its real pointer clicks and keys.
      if(TARGET test_${name})
        set_tests_properties(test_${name} PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
        # Full allocation stacks under the leak check, so the suppressions can name Qt's own caches
        # that outlive the engine (Qt's libraries have no frame pointers for the fast unwinder).
        if(VEXORIN_SANITIZE)
          set_property(TEST test_${name} APPEND PROPERTY ENVIRONMENT
                       ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0
                       LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/main/lsan.supp)
        endif()
      endif()
    endif()
    list(APPEND programs test_${name})
  endforeach()
  vexorin_share_test_headers(TARGETS ${programs} HEADERS
    <gtest/gtest.h> <QApplication> <QTest> <QQuickWindow> <QQuickItem> <QElapsedTimer> <QTemporaryDir>
    <QTimer> <QDir> <QProcess> <filesystem> <functional> <fstream> <string> <vector>
    [["main/main.hpp"]] [["app_shared/app_shared.hpp"]] [["window/window.hpp"]])
endfunction()

# OWN_MAIN: the sources bring main() (Qt programs need their application object first).
function(vexorin_bench name)
  cmake_parse_arguments(B "OWN_MAIN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  if(NOT B_OWN_MAIN)
    target_link_libraries(${name} PRIVATE benchmark::benchmark_main)
  endif()
endfunction()

# libFuzzer targets, built only with VEXORIN_FUZZ, in the sanitized tree (clang). Each lands in <build>/fuzz/; an
# optional seed maker (a plain program taking the corpus folder) lands beside it as <name>_seeds.
function(vexorin_fuzzer name)
  if(NOT VEXORIN_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;SEED_SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  # `fuzzers` builds every fuzzer and seed maker and only what they link.
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${name})
  if(F_SEED_SOURCES)
    add_executable(${name}_seeds ${F_SEED_SOURCES})
    target_link_libraries(${name}_seeds PRIVATE ${F_LIBS})
    set_target_properties(${name}_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
    add_dependencies(fuzzers ${name}_seeds)
  endif()
endfunction()
