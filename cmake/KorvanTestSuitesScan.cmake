# Run by CTest (see KorvanTestSuites.cmake): lists the suites of a GoogleTest
# program and writes one add_test() per suite into OUTPUT.

function(korvan_scan_test_suites)
  cmake_parse_arguments(ARG "" "PROGRAM;OUTPUT;PREFIX;WORKING_DIRECTORY;CASE_TIMEOUT;CASES_PER_TEST" "PROPERTIES" ${ARGN})
  execute_process(COMMAND "${ARG_PROGRAM}" --gtest_list_tests
                  WORKING_DIRECTORY "${ARG_WORKING_DIRECTORY}"
                  TIMEOUT 120
                  OUTPUT_VARIABLE listing
                  ERROR_VARIABLE errors
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${ARG_PROGRAM} failed (${result}):\n${listing}\n${errors}")
  endif()

  # A suite line starts in the first column and ends its name with "."
  # (a typed suite adds "  # TypeParam = ..."); its cases follow, indented
  # (a parameterised case adds "  # GetParam() = ...").
  # Parameter texts may hold what CMake's lists treat specially.
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "[" "<" listing "${listing}")
  string(REPLACE "]" ">" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(cases_${suite})
    elseif(suite AND line MATCHES "^  ([^ ]+)")
      list(APPEND cases_${suite} "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  set(content "")
  foreach(suite IN LISTS suites)
    list(LENGTH cases_${suite} count)
    if(NOT ARG_CASES_PER_TEST OR count LESS_EQUAL ARG_CASES_PER_TEST)
      korvan_suite_test(content "${ARG_PREFIX}:${suite}" "${suite}.*" ${count})
    else()
      # Consecutive cases in parts of at most CASES_PER_TEST.
      set(part)
      foreach(case IN LISTS cases_${suite})
        list(APPEND part "${suite}.${case}")
        list(LENGTH part size)
        if(size EQUAL ARG_CASES_PER_TEST)
          korvan_suite_part(content "${suite}" "${part}")
          set(part)
        endif()
      endforeach()
      if(part)
        korvan_suite_part(content "${suite}" "${part}")
      endif()
    endif()
  endforeach()
  file(WRITE "${ARG_OUTPUT}" "${content}")
endfunction()

function(korvan_suite_part content_var suite part)
  list(GET part 0 first)
  string(REPLACE "${suite}." "" first "${first}")
  list(LENGTH part size)
  string(REPLACE ";" ":" filter "${part}")
  korvan_suite_test(${content_var} "${ARG_PREFIX}:${suite}:${first}" "${filter}" ${size})
  set(${content_var} "${${content_var}}" PARENT_SCOPE)
endfunction()

# Appends one test running the cases <filter> matches to <content_var>.
function(korvan_suite_test content_var name filter count)
  set(content "${${content_var}}")
  string(APPEND content
    "add_test([==[${name}]==] [==[${ARG_PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES\n"
    "  WORKING_DIRECTORY [==[${ARG_WORKING_DIRECTORY}]==]\n"
    "  SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
  if(ARG_CASE_TIMEOUT)
    math(EXPR timeout "${ARG_CASE_TIMEOUT} * ${count}")
    string(APPEND content "\n  TIMEOUT ${timeout}")
  endif()
  foreach(property IN LISTS ARG_PROPERTIES)
    string(APPEND content " [==[${property}]==]")
  endforeach()
  string(APPEND content ")\n")
  set(${content_var} "${content}" PARENT_SCOPE)
endfunction()
