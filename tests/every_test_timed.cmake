# SPDX-License-Identifier: MIT
# Fails when a test of the build folder BUILD has no time limit: a test that hangs would hold up
# the whole run instead of failing.
#
# Usage: cmake -DCTEST=ctest -DBUILD=build-folder -P every_test_timed.cmake

# ctest rewrites the log of the last run (Testing/Temporary/LastTest.log) even when it only lists
# the tests, and this runs inside a run: it lists a copy of the build's test files instead.
set(copy ${BUILD}/every-test-timed)
file(REMOVE_RECURSE ${copy})
file(GLOB_RECURSE test_files RELATIVE ${BUILD} ${BUILD}/CTestTestfile.cmake
     ${BUILD}/*/CTestTestfile.cmake)
foreach(test_file IN LISTS test_files)
  get_filename_component(folder ${test_file} DIRECTORY)
  file(COPY ${BUILD}/${test_file} DESTINATION ${copy}/${folder})
endforeach()
execute_process(COMMAND ${CTEST} --test-dir ${copy} --show-only=json-v1
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
file(REMOVE_RECURSE ${copy})
if(failed)
  message(FATAL_ERROR "ctest could not list the tests of ${BUILD}")
endif()
string(JSON count LENGTH "${listing}" tests)
if(count EQUAL 0)
  message(FATAL_ERROR "no tests listed in ${BUILD}")
endif()
math(EXPR last "${count} - 1")
set(untimed)
foreach(at RANGE ${last})
  string(JSON name GET "${listing}" tests ${at} name)
  set(timeout 0)
  string(JSON properties ERROR_VARIABLE none LENGTH "${listing}" tests ${at} properties)
  if(NOT none AND properties GREATER 0)
    math(EXPR last_property "${properties} - 1")
    foreach(property RANGE ${last_property})
      string(JSON key GET "${listing}" tests ${at} properties ${property} name)
      if(key STREQUAL "TIMEOUT")
        string(JSON timeout GET "${listing}" tests ${at} properties ${property} value)
      endif()
    endforeach()
  endif()
  if(NOT timeout GREATER 0)
    list(APPEND untimed ${name})
  endif()
endforeach()
if(untimed)
  list(JOIN untimed "\n  " untimed)
  message(FATAL_ERROR "tests without a time limit:\n  ${untimed}")
endif()
message(STATUS "all ${count} tests have a time limit")
