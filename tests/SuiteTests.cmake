# Included by CTest before it runs (a test program's TEST_INCLUDE_FILES entry): registers one test
# per GoogleTest suite of the program, which runs the suite's cases in one process
# (`--gtest_filter=<suite>.*`) under the name `<suite>.*`. A process of its own for each case
# would load the engine and its libraries again for each, and a window test would make its
# driver's device and shaders again (several CPU seconds a case on the software driver).
#
# The program is listed again only when it is newer than the list kept from the last time.
# Arguments (as the include file written by tests/CMakeLists.txt passes them):
#   program      the test program
#   listing      the file that keeps the program's list of tests
#   launcher     the command that runs it (a list; may be empty)
#   directory    the tests' working directory
#   cost         the cost of one case (CTest starts the costliest tests first in a cold run)
#   ARGN         the tests' other properties, as set_tests_properties takes them
function(quarrytide_add_suite_tests program listing launcher directory cost)
  if(NOT EXISTS "${listing}" OR "${program}" IS_NEWER_THAN "${listing}")
    execute_process(COMMAND "${program}" --gtest_list_tests
      OUTPUT_VARIABLE output RESULT_VARIABLE result TIMEOUT 120)
    if(NOT result EQUAL 0)
      # A test that fails at once says why, in place of tests that vanish.
      add_test("${program}_NOT_LISTED" "${program}" --gtest_list_tests)
      return()
    endif()
    file(WRITE "${listing}" "${output}")
  endif()
  file(STRINGS "${listing}" lines)
  set(suites "")
  foreach(line IN LISTS lines)
    # A suite's line starts at the first column and ends with a dot (a comment may follow it);
    # its cases' lines are indented below it.
    if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(cases_${suite} 0)
    elseif(line MATCHES "^  [^ ]" AND DEFINED suite)
      math(EXPR cases_${suite} "${cases_${suite}} + 1")
    endif()
  endforeach()
  foreach(suite IN LISTS suites)
    set(name "${suite}.*")
    add_test("${name}" ${launcher} "${program}" "--gtest_filter=${suite}.*")
    math(EXPR suite_cost "${cost} * ${cases_${suite}}")
    set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${directory}" COST ${suite_cost} ${ARGN})
  endforeach()
endfunction()
