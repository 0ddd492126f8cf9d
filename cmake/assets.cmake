# The built interface (dist/ beside the sources) packed into the back end as a brotli table.
# Without dist/ the table is empty and everything still builds. The Windows build has no brotli
# decoder (MinGW has none here), so it stores the files as they are.
set(ORVIK_DIST_DIR ${CMAKE_SOURCE_DIR}/dist CACHE PATH "The built web interface")
file(GLOB_RECURSE ORVIK_DIST_FILES CONFIGURE_DEPENDS ${ORVIK_DIST_DIR}/*)
find_program(ORVIK_BROTLI brotli REQUIRED)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/generated/assets_table.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_assets.py $<$<BOOL:${WIN32}>:--store> ${ORVIK_DIST_DIR}
          ${CMAKE_BINARY_DIR}/generated/assets_table.cpp
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_assets.py ${ORVIK_DIST_FILES}
  COMMENT "Packing the built interface")
target_sources(orvik_backend PRIVATE ${CMAKE_BINARY_DIR}/generated/assets_table.cpp)

# What the hosts share: serving the embedded assets (libbrotlidec on Linux) and the web views'
# message channel.
file(GLOB ORVIK_HOST_SHARED_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/host/shared/*.cpp)
add_library(orvik_host_shared STATIC ${ORVIK_HOST_SHARED_SOURCES})
target_link_libraries(orvik_host_shared PUBLIC orvik_backend)
orvik_unity_build(orvik_host_shared)
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ORVIK_BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  target_link_libraries(orvik_host_shared PUBLIC PkgConfig::ORVIK_BROTLIDEC)
endif()
