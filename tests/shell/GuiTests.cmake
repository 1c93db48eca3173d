# GUI tests: a real X display is needed (scripts/test.sh starts Xvfb when there is none);
# without one they report themselves skipped. Each program has its own main().
include_guard(GLOBAL)
find_package(Qt6 6.2 REQUIRED COMPONENTS Test)
add_library(gui_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/GuiMain.cpp ${CMAKE_CURRENT_LIST_DIR}/GuiHarness.h)
target_include_directories(gui_test_main PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests/common)
target_compile_definitions(gui_test_main PUBLIC TAVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(gui_test_main PUBLIC tavo_shell Qt6::Test GTest::gtest ${CMAKE_DL_LIBS} PRIVATE project_warnings)
# As the other tests: their optimisation level, line tables only, and the harness's headers (Qt
# Widgets, Qt Test, GoogleTest) parsed once for every GUI test program.
target_compile_options(gui_test_main PRIVATE ${TAVO_TEST_COMPILE_OPTIONS})
target_precompile_headers(gui_test_main PRIVATE ${CMAKE_CURRENT_LIST_DIR}/GuiHarness.h)
# Qt Test defines the folders of each program's sources and build as macros; the programs
# live in several folders, and a precompiled header is only used with the macros it was made
# with (clang refuses it, g++ ignores it). The tests do not use them.
target_compile_options(gui_test_main PUBLIC -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)

function(tavo_add_gui_test name source)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE gui_test_main project_warnings)
  target_compile_options(${name} PRIVATE ${TAVO_TEST_COMPILE_OPTIONS})
  target_precompile_headers(${name} REUSE_FROM gui_test_main)
  # One CTest entry per test, listed when the tests run (under the display).
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${name}."
                       PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
  # The same tests with two framebuffer pixels per client pixel (in the normal build: what
  # they check is the scaling, which the sanitizers add nothing to).
  if(NOT TAVO_SANITIZE)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${name}_dpr2."
                         PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 ENVIRONMENT "QT_SCALE_FACTOR=2")
  endif()
endfunction()
