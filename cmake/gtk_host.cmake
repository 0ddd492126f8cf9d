# The desktop host on Linux: GTK 3, WebKitGTK 4.1, Ayatana AppIndicator.
if(NOT WIN32 AND ORVIK_GTK_HOST)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ORVIK_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1 x11)
  file(GLOB ORVIK_GTK_HOST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/host/gtk/*.cpp)
  add_library(orvik_host_gtk STATIC ${ORVIK_GTK_HOST_SOURCES} ${ORVIK_ICON_CPP})
  target_link_libraries(orvik_host_gtk PUBLIC orvik_host_shared PkgConfig::ORVIK_GTK)
  # GTK's headers are not ours to warn about.
  target_compile_options(orvik_host_gtk PRIVATE -Wno-deprecated-declarations)
  orvik_unity_build(orvik_host_gtk)
endif()

# The smoke test runs the host under Xvfb.
if(TARGET orvik_host_gtk AND ORVIK_TESTS)
  find_package(GTest REQUIRED)
  add_executable(orvik_gtk_smoke_test ${CMAKE_SOURCE_DIR}/tests/gtk/gtk_smoke_test.cpp)
  target_include_directories(orvik_gtk_smoke_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(orvik_gtk_smoke_test PRIVATE orvik_host_gtk orvik_backend GTest::gtest GTest::gtest_main)
  target_compile_definitions(orvik_gtk_smoke_test PRIVATE ORVIK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  find_program(ORVIK_XVFB_RUN xvfb-run)
  if(ORVIK_XVFB_RUN)
    add_test(NAME GtkHost.Smoke COMMAND ${ORVIK_XVFB_RUN} -a -s "-screen 0 1366x768x24"
                                        $<TARGET_FILE:orvik_gtk_smoke_test>)
  else()
    add_test(NAME GtkHost.Smoke COMMAND $<TARGET_FILE:orvik_gtk_smoke_test>)
  endif()
  # The host's web view keeps data, caches and settings under HOME and the XDG folders, and the
  # icon in TMPDIR: the test's own, in the build folder. No session bus (none is started for the
  # test either): the indicator takes the XEmbed notification area the test starts in the virtual
  # display. A GLib critical on standard error (GTK's, GDK's, the indicator's, the web
  # process's) fails it.
  set(ORVIK_GTK_SMOKE_HOME ${CMAKE_BINARY_DIR}/gtk-smoke-home)
  file(MAKE_DIRECTORY ${ORVIK_GTK_SMOKE_HOME}/tmp)
  set_tests_properties(GtkHost.Smoke PROPERTIES
                       ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8;HOME=${ORVIK_GTK_SMOKE_HOME};XDG_DATA_HOME=${ORVIK_GTK_SMOKE_HOME}/.local/share;XDG_CONFIG_HOME=${ORVIK_GTK_SMOKE_HOME}/.config;XDG_CACHE_HOME=${ORVIK_GTK_SMOKE_HOME}/.cache;XDG_STATE_HOME=${ORVIK_GTK_SMOKE_HOME}/.local/state;TMPDIR=${ORVIK_GTK_SMOKE_HOME}/tmp;DBUS_SESSION_BUS_ADDRESS=disabled:"
                       TIMEOUT 120 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" FAIL_REGULAR_EXPRESSION "CRITICAL \\*\\*")
endif()
