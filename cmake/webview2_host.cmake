# The desktop host on Windows: Win32 windows with the WebView2 runtime's web views, found at
# run time through its registration (no SDK: the host declares the interfaces it uses).
if(WIN32)
  file(GLOB ORVIK_WEBVIEW2_HOST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/host/webview2/*.cpp)
  add_library(orvik_host_webview2 STATIC ${ORVIK_WEBVIEW2_HOST_SOURCES})
  target_link_libraries(orvik_host_webview2 PUBLIC orvik_host_shared orvik_host_serve orvik_platform shcore comdlg32)
  orvik_precompile_headers(orvik_host_webview2)
  orvik_unity_build(orvik_host_webview2)
endif()
