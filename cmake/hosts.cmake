# The program's executable, build/<preset>/orvik-cleaner, and the hosts built into it. A host
# adds its sources as a library, links it into orvik-cleaner and defines ORVIK_HOST_<NAME>;
# main.cpp picks one at run time (ORVIK_HOST, or the display).
if(WIN32)
  return()  # the Windows web-view host needs an SDK this machine cannot obtain
endif()

add_executable(orvik-cleaner ${CMAKE_SOURCE_DIR}/src/main.cpp)
target_link_libraries(orvik-cleaner PRIVATE orvik_platform)

# serve: the back end behind 127.0.0.1 for a browser.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVIK_BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
file(GLOB ORVIK_SERVE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/host/serve/*.cpp)
add_library(orvik_host_serve STATIC ${ORVIK_SERVE_SOURCES})
target_link_libraries(orvik_host_serve PUBLIC orvik_backend PkgConfig::ORVIK_BROTLIDEC)
target_link_libraries(orvik-cleaner PRIVATE orvik_host_serve)
target_compile_definitions(orvik-cleaner PRIVATE ORVIK_HOST_SERVE)
