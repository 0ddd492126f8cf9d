# The program's executable, build/<preset>/orvik-cleaner, and the hosts built into it. A host
# is a library linked into orvik-cleaner with a definition ORVIK_HOST_<NAME>; main.cpp lists
# the built ones and picks one at run time (ORVIK_HOST, or the display).
include(cmake/resources.cmake)
include(cmake/gtk_host.cmake)
include(cmake/webview2_host.cmake)

if(WIN32)
  # A GUI program with its resources, linked statically: it needs no DLL beyond Windows' own.
  add_executable(orvik-cleaner WIN32 ${CMAKE_SOURCE_DIR}/src/main.cpp ${CMAKE_SOURCE_DIR}/src/platform/win32/dll_search_win32.cpp
                 $<TARGET_OBJECTS:orvik_resources>)
  target_link_options(orvik-cleaner PRIVATE -static -s)  # no debug symbols: 7 MB, not 100
  # Loaded on first use: the browser fallback serves its page before it makes a window, and
  # under Wine user32 and what imports it cost about 0.1 s before main. Every DLL that is not
  # one of Windows' KnownDLLs must be here too: an import loaded at start is looked up beside
  # the executable first (often the Downloads folder), while a delay-loaded one comes after
  # dll_search_win32.cpp has limited the search to System32.
  include(cmake/delay_load.cmake)
  orvik_delay_load(orvik-cleaner user32 gdi32 shell32 ole32 oleaut32 shlwapi shcore winhttp powrprof comdlg32
                   iphlpapi mswsock bcrypt wtsapi32 pdh)
else()
  add_executable(orvik-cleaner ${CMAKE_SOURCE_DIR}/src/main.cpp)
endif()
target_link_libraries(orvik-cleaner PRIVATE orvik_platform)

# serve: the back end behind 127.0.0.1 for a browser and the end-to-end tests; on Windows also
# the fallback when the WebView2 runtime is missing.
file(GLOB ORVIK_SERVE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/host/serve/*.cpp)
# Its HTTP layer is Boost.Beast (header-only, Debian's libboost-dev).
add_library(orvik_host_serve STATIC ${ORVIK_SERVE_SOURCES} ${ORVIK_FAVICON_CPP})
target_link_libraries(orvik_host_serve PUBLIC orvik_host_shared)
target_compile_definitions(orvik_host_serve PRIVATE BOOST_ASIO_NO_DEPRECATED)
orvik_unity_build(orvik_host_serve)
if(WIN32)
  target_link_libraries(orvik_host_serve PUBLIC bcrypt)
endif()
target_link_libraries(orvik-cleaner PRIVATE orvik_host_serve)
target_compile_definitions(orvik-cleaner PRIVATE ORVIK_HOST_SERVE)

# gtk: the desktop window, tray and dialogs.
if(TARGET orvik_host_gtk)
  target_link_libraries(orvik-cleaner PRIVATE orvik_host_gtk)
  target_compile_definitions(orvik-cleaner PRIVATE ORVIK_HOST_GTK)
endif()

# webview2: the Windows desktop.
if(TARGET orvik_host_webview2)
  target_link_libraries(orvik-cleaner PRIVATE orvik_host_webview2)
  target_compile_definitions(orvik-cleaner PRIVATE ORVIK_HOST_WEBVIEW2)
endif()
