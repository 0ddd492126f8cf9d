# libsodium checks the updater's signatures. Linux links Debian's library; the Windows build
# compiles Debian's source of the same version (tools/install-deps fetches it) with MinGW,
# through libsodium's portable code paths.
if(WIN32)
  set(ORVIK_SODIUM_SOURCE_DIR /opt/orvik/libsodium/src CACHE PATH "libsodium sources for the Windows build")
  set(sodium_root ${ORVIK_SODIUM_SOURCE_DIR}/src/libsodium)
  if(NOT EXISTS ${sodium_root}/include/sodium.h)
    message(FATAL_ERROR "libsodium sources not found in ${ORVIK_SODIUM_SOURCE_DIR}: run tools/install-deps")
  endif()
  file(GLOB_RECURSE sodium_sources ${sodium_root}/*.c)
  add_library(orvik_sodium STATIC ${sodium_sources})
  # The MSVC project's pre-made version header stands in for the one configure would write; it
  # includes export.h from its own folder.
  configure_file(${ORVIK_SODIUM_SOURCE_DIR}/builds/msvc/version.h
                 ${CMAKE_BINARY_DIR}/sodium-include/sodium/version.h COPYONLY)
  configure_file(${sodium_root}/include/sodium/export.h ${CMAKE_BINARY_DIR}/sodium-include/sodium/export.h COPYONLY)
  target_include_directories(orvik_sodium SYSTEM BEFORE PUBLIC ${CMAKE_BINARY_DIR}/sodium-include
                             ${sodium_root}/include)
  target_include_directories(orvik_sodium PRIVATE ${CMAKE_BINARY_DIR}/sodium-include/sodium ${sodium_root}/include/sodium)
  target_compile_definitions(orvik_sodium PUBLIC SODIUM_STATIC=1 PRIVATE CONFIGURED=1)
  # Upstream's own code: our warning options are not its concern.
  target_compile_options(orvik_sodium PRIVATE -w -O2)
  target_link_libraries(orvik_sodium PUBLIC advapi32)
  target_link_libraries(orvik_backend PUBLIC orvik_sodium)
else()
  find_path(ORVIK_SODIUM_INCLUDE sodium.h REQUIRED)
  find_library(ORVIK_SODIUM_LIBRARY sodium REQUIRED)
  target_include_directories(orvik_backend SYSTEM PUBLIC ${ORVIK_SODIUM_INCLUDE})
  target_link_libraries(orvik_backend PUBLIC ${ORVIK_SODIUM_LIBRARY})
endif()
