# Run by ctest (see ZendrixSuiteTests.cmake): adds one test per suite of
# ${zendrix_suite_program}, named <target>.<suite>.
if(NOT EXISTS "${zendrix_suite_program}")
    add_test("${zendrix_suite_target}_NOT_BUILT" "${zendrix_suite_target}_NOT_BUILT")
    return()
endif()
execute_process(COMMAND "${zendrix_suite_program}" --gtest_list_tests
    OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 120)
if(NOT result EQUAL 0)
    # A program that cannot list its cases is a failing test, not a silent gap.
    add_test("${zendrix_suite_target}_LISTING_FAILED" "${zendrix_suite_program}" --gtest_list_tests)
    return()
endif()
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
    # Suites start at the left margin ("Suite." or "Prefix/Suite.  # TypeParam ..."),
    # their cases are indented.
    if(line MATCHES "^([^ #][^ ]*)\\.")
        set(suite "${CMAKE_MATCH_1}")
        add_test("${zendrix_suite_target}.${suite}" "${zendrix_suite_program}" "--gtest_filter=${suite}.*")
        set_tests_properties("${zendrix_suite_target}.${suite}" PROPERTIES
            TIMEOUT "${zendrix_suite_timeout}" LABELS "${zendrix_suite_labels}")
    endif()
endforeach()
