# One ctest entry per GoogleTest suite instead of one per case, for the
# sanitized run (-DZENDRIX_TEST_PER_SUITE=ON): a sanitized test program takes
# long to start, and starting one per case cost more than the cases. A suite's
# cases still run in a process of their own, apart from the other suites'.
#   zendrix_suite_tests(<target> TIMEOUT <seconds> LABELS <labels>...)
# The suites are listed when ctest starts, as gtest_discover_tests(PRE_TEST)
# does, so a rebuilt program's new suites are seen.
set(ZENDRIX_SUITE_TESTS_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/ZendrixSuiteTestsAdd.cmake")

function(zendrix_suite_tests target)
    cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS" ${ARGN})
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
    file(GENERATE OUTPUT "${include_file}" CONTENT
"set(zendrix_suite_program [==[$<TARGET_FILE:${target}>]==])
set(zendrix_suite_target [==[${target}]==])
set(zendrix_suite_timeout [==[${ARG_TIMEOUT}]==])
set(zendrix_suite_labels [==[${ARG_LABELS}]==])
include([==[${ZENDRIX_SUITE_TESTS_SCRIPT}]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
