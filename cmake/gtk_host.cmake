# The desktop host on Linux: GTK 3, WebKitGTK 4.1, Ayatana AppIndicator.
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ORVIK_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1)
  file(GLOB ORVIK_GTK_HOST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/host/gtk/*.cpp)
  add_library(orvik_host_gtk STATIC ${ORVIK_GTK_HOST_SOURCES} ${ORVIK_ICON_CPP})
  target_link_libraries(orvik_host_gtk PUBLIC orvik_host_shared PkgConfig::ORVIK_GTK)
  # GTK's headers are not ours to warn about.
  target_compile_options(orvik_host_gtk PRIVATE -Wno-deprecated-declarations)
endif()
