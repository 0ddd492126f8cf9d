# The carried Winapp2 rules file, embedded byte for byte by the assembler (.incbin): no
# generated 10 MB array to compile, and the same source serves ELF and PE.
set(ORVIK_CARRIED_RULES ${CMAKE_SOURCE_DIR}/rules/winapp2.ini)
if(WIN32)
  set(ORVIK_RODATA_SECTION ".section .rdata,\\\"dr\\\"")
else()
  set(ORVIK_RODATA_SECTION ".section .rodata")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/carried_rules.cpp.in ${CMAKE_BINARY_DIR}/generated/carried_rules.cpp @ONLY)
target_sources(orvik_backend PRIVATE ${CMAKE_BINARY_DIR}/generated/carried_rules.cpp)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/carried_rules.cpp PROPERTIES OBJECT_DEPENDS
                            ${ORVIK_CARRIED_RULES})
