# One static library per source folder. Sources are picked up from the folder
# itself, so adding a class never needs an edit here.
#   zendrix_module(<name> [DEPS <targets>...])
# creates the target zdx_<name> from src/<name>/*.cpp and *.h.
function(zendrix_module name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
        "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
    add_library(zdx_${name} STATIC ${sources})
    target_include_directories(zdx_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(zdx_${name} PUBLIC ${ARG_DEPS})
    zendrix_unity_later(zdx_${name})
endfunction()

# One test executable per tested folder: tests/<name>/*_test.cpp, run under
# a QCoreApplication so that event-loop code can be exercised. The DEPS name
# the tested library and the layer of tests/support that the tests need.
#   zendrix_test(<name> DEPS <targets>...)
function(zendrix_test name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    add_executable(${name}_tests ${sources})
    target_link_libraries(${name}_tests PRIVATE zdx_testmain zdx_testsupport ${ARG_DEPS})
    zendrix_unity_later(${name}_tests)
    # Parameterised cases are named by their suite's name generator (or by
    # their index); a printed parameter value would put object bytes into the
    # test's name. The time limit is far past what a test takes on a loaded
    # machine (its waits give up at TestUtils::HANG_DEADLINE), so only a hang
    # reaches it. The label "unit" marks them for the sanitized run, which
    # runs a whole suite per entry (its limit covers the suite's cases).
    if(ZENDRIX_TEST_PER_SUITE)
        zendrix_suite_tests(${name}_tests TIMEOUT 900 LABELS unit)
    else()
        gtest_discover_tests(${name}_tests
            NO_PRETTY_VALUES
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 120
            PROPERTIES TIMEOUT 300 LABELS unit)
    endif()
endfunction()
