# cmake -DROOT=<project root> -DWORK=<scratch folder> -P faults.cmake: small source trees, each with one
# fault of the module layout, must fail to configure (or fail the include check) with their message.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})

set(failures)

# A tree whose src/CMakeLists.txt is `layers`, with the given files ("path=content" pairs).
function(make_tree name layers)
  set(dir ${WORK}/${name})
  file(WRITE ${dir}/CMakeLists.txt
       "cmake_minimum_required(VERSION 3.25)\nproject(${name} LANGUAGES NONE)\n"
       "include(${ROOT}/cmake/modules.cmake)\nadd_subdirectory(src)\n")
  file(WRITE ${dir}/src/CMakeLists.txt "${layers}\nvexorin_check_module_folders()\n")
  foreach(entry IN LISTS ARGN)
    string(FIND "${entry}" "=" at)
    string(SUBSTRING "${entry}" 0 ${at} path)
    math(EXPR from "${at} + 1")
    string(SUBSTRING "${entry}" ${from} -1 content)
    file(WRITE ${dir}/${path} "${content}\n")
  endforeach()
endfunction()

function(expect_failure name expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/${name} -B ${WORK}/${name}/build
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " all "${out} ${err}")
  if(status EQUAL 0)
    set(failures ${failures} "${name}: configured, expected a failure" PARENT_SCOPE)
  elseif(NOT all MATCHES "${expected}")
    set(failures ${failures} "${name}: failed without \"${expected}\":\n${out}${err}" PARENT_SCOPE)
  endif()
endfunction()

function(expect_include_fault name modules expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${WORK}/${name}/src "-DMODULES=${modules}"
                          -P ${ROOT}/cmake/check_includes.cmake
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " all "${out} ${err}")
  if(status EQUAL 0)
    set(failures ${failures} "${name}: include check passed, expected a failure" PARENT_SCOPE)
  elseif(NOT all MATCHES "${expected}")
    set(failures ${failures} "${name}: include check failed without \"${expected}\":\n${out}${err}" PARENT_SCOPE)
  endif()
endfunction()

# A module folder without its CMakeLists.txt (the fault that used to show only as link errors).
make_tree(no_cmakelists "vexorin_layer(low alpha)\nvexorin_layer(high beta)"
          "src/alpha/CMakeLists.txt=vexorin_module(DEPENDS)" "src/alpha/alpha.hpp=#pragma once"
          "src/beta/beta.hpp=#pragma once")
expect_failure(no_cmakelists "src/beta is a module of the high layer but has no CMakeLists.txt")

# A folder under src/ that no layer lists.
make_tree(unlisted "vexorin_layer(low)" "src/gamma/gamma.hpp=#pragma once")
expect_failure(unlisted "src/gamma is a folder under src/ that no layer in src/CMakeLists.txt lists")

# A module that depends on one listed after it.
make_tree(upward "vexorin_layer(low alpha beta)"
          "src/alpha/CMakeLists.txt=vexorin_module(DEPENDS beta)" "src/alpha/alpha.hpp=#pragma once"
          "src/beta/CMakeLists.txt=vexorin_module()" "src/beta/beta.hpp=#pragma once")
expect_failure(upward "The module alpha may not depend on beta")

# A module without its door header.
make_tree(no_door "vexorin_layer(low alpha)" "src/alpha/CMakeLists.txt=vexorin_module()"
          "src/alpha/inner.hpp=#pragma once")
expect_failure(no_door "src/alpha has no door header alpha.hpp")

# Sources that include a module above their own, and another module's inner header.
make_tree(include_up "" "src/alpha/alpha.hpp=#pragma once\n#include \"beta/beta.hpp\""
          "src/beta/beta.hpp=#pragma once")
expect_include_fault(include_up "alpha,beta" "alpha/alpha.hpp: includes beta/beta.hpp, but beta is above alpha")
make_tree(include_inner "" "src/alpha/alpha.hpp=#pragma once\n#include \"alpha/inner.hpp\""
          "src/alpha/inner.hpp=#pragma once" "src/beta/beta.cpp=#include \"alpha/inner.hpp\"")
expect_include_fault(include_inner "alpha,beta" "beta/beta.cpp: includes alpha/inner.hpp, an inner header of alpha")

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "Every broken tree was refused with its message.")
