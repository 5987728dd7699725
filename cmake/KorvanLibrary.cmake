include(KorvanTestSuites)

# korvan_library(<name>
#   SOURCES <files...>        sources of the static library
#   DEPS <targets...>         libraries it links (publicly)
#   TESTS <files...>          GoogleTest sources, built into <name>_tests
#   TEST_DEPS <targets...>    extra libraries the tests link
#   TEST_TIMEOUT <seconds>    time allowed per test case)
#
# Declares one static library of the project with the common warning flags,
# the repository root as include directory, and (when tests are enabled) its
# test executable registered with CTest one test suite at a time.

function(korvan_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # g++ 12 reports impossible overlapping copies inside std::string when it
  # inlines at -O2 and above (a known false alarm of that release).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(KORVAN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

function(korvan_library name)
  cmake_parse_arguments(ARG "" "TEST_TIMEOUT" "SOURCES;DEPS;TESTS;TEST_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  korvan_warnings(${name})

  if(KORVAN_TESTS AND ARG_TESTS)
    add_executable(${name}_tests ${ARG_TESTS})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} korvan_testsupport)
    korvan_warnings(${name}_tests)
    # Tests find their data files and the shared corpora from here.
    target_compile_definitions(${name}_tests PRIVATE KORVAN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                     KORVAN_CORPORA_DIR="${KORVAN_CORPORA_DIR}")
    korvan_add_test_suites(${name}_tests CASE_TIMEOUT ${ARG_TEST_TIMEOUT})
  endif()
endfunction()
