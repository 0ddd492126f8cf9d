# BLAKE3's official C implementation, built from the sources Debian's librust-blake3-dev installs,
# with its x86-64 assembly (the Unix .S files on Linux, the windows_gnu ones for MinGW).
set(ORVIK_BLAKE3_DIR /usr/share/cargo/registry/blake3-1.3.1/c CACHE PATH "BLAKE3 C sources")
if(NOT EXISTS ${ORVIK_BLAKE3_DIR}/blake3.h)
  message(FATAL_ERROR "BLAKE3 sources not found in ${ORVIK_BLAKE3_DIR}: run tools/install-deps")
endif()

enable_language(ASM)
if(WIN32)
  set(ORVIK_BLAKE3_ASM_FLAVOUR windows_gnu)
else()
  set(ORVIK_BLAKE3_ASM_FLAVOUR unix)
endif()

add_library(orvik_blake3 STATIC
  ${ORVIK_BLAKE3_DIR}/blake3.c
  ${ORVIK_BLAKE3_DIR}/blake3_dispatch.c
  ${ORVIK_BLAKE3_DIR}/blake3_portable.c
  ${ORVIK_BLAKE3_DIR}/blake3_sse2_x86-64_${ORVIK_BLAKE3_ASM_FLAVOUR}.S
  ${ORVIK_BLAKE3_DIR}/blake3_sse41_x86-64_${ORVIK_BLAKE3_ASM_FLAVOUR}.S
  ${ORVIK_BLAKE3_DIR}/blake3_avx2_x86-64_${ORVIK_BLAKE3_ASM_FLAVOUR}.S
  ${ORVIK_BLAKE3_DIR}/blake3_avx512_x86-64_${ORVIK_BLAKE3_ASM_FLAVOUR}.S)
target_include_directories(orvik_blake3 SYSTEM PUBLIC ${ORVIK_BLAKE3_DIR})
set_target_properties(orvik_blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON)
# Upstream's own code: our warning options are not its concern.
target_compile_options(orvik_blake3 PRIVATE -w)

# The back end hashes with it (the duplicate finder).
target_link_libraries(orvik_backend PUBLIC orvik_blake3)
