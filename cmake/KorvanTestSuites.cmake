# korvan_add_test_suites(<target>
#   [WORKING_DIRECTORY <dir>]   folder the tests run in (default: the current source folder)
#   [CASE_TIMEOUT <seconds>]    time allowed per test case; a suite gets it once per case
#   [CASES_PER_TEST <n>]        at most n cases per CTest test (long cases: 1), so that
#                               CTest can spread a suite of long cases over its jobs
#   [PROPERTIES <name> <value>...])  further CTest properties of every suite
#
# Registers a GoogleTest executable with CTest one test suite at a time: each
# suite runs in one process (`--gtest_filter=<Suite>.*`). Starting a large
# sanitized test program costs most of a second, so a process per test case
# spent more time starting than testing. The suites are listed when CTest
# runs, from the built program, and listed again whenever the program is
# newer than the list. CTest names them "<target>:<Suite>" (a suite cut in
# parts: "<target>:<Suite>:<first case>"); a test in which a case was skipped
# is reported as skipped.

set(KORVAN_TEST_SUITES_SCAN "${CMAKE_CURRENT_LIST_DIR}/KorvanTestSuitesScan.cmake")

function(korvan_add_test_suites target)
  cmake_parse_arguments(ARG "" "WORKING_DIRECTORY;CASE_TIMEOUT;CASES_PER_TEST" "PROPERTIES" ${ARGN})
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  set(properties "${ARG_PROPERTIES}")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(program [==[$<TARGET_FILE:${target}>]==])
set(list_file [==[${list_file}]==])
if(EXISTS \"\${program}\")
  if(NOT EXISTS \"\${list_file}\" OR \"\${program}\" IS_NEWER_THAN \"\${list_file}\")
    include([==[${KORVAN_TEST_SUITES_SCAN}]==])
    korvan_scan_test_suites(
      PROGRAM \"\${program}\"
      OUTPUT \"\${list_file}\"
      PREFIX [==[${target}]==]
      WORKING_DIRECTORY [==[${ARG_WORKING_DIRECTORY}]==]
      CASE_TIMEOUT [==[${ARG_CASE_TIMEOUT}]==]
      CASES_PER_TEST [==[${ARG_CASES_PER_TEST}]==]
      PROPERTIES [==[${properties}]==])
  endif()
  include(\"\${list_file}\")
else()
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
