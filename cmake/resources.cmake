# The program's icon, drawn at build time; on Windows the executable's resources (manifest,
# version block, icon group), compiled with windres.
set(ORVIK_ICON_ICO ${CMAKE_BINARY_DIR}/generated/orvik.ico)
set(ORVIK_ICON_CPP ${CMAKE_BINARY_DIR}/generated/icon_png.cpp)
set(ORVIK_FAVICON_CPP ${CMAKE_BINARY_DIR}/generated/favicon_ico.cpp)
add_custom_command(
  OUTPUT ${ORVIK_ICON_ICO} ${ORVIK_ICON_CPP} ${ORVIK_FAVICON_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/make_icon.py ${ORVIK_ICON_ICO} ${ORVIK_ICON_CPP}
          ${ORVIK_FAVICON_CPP}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/make_icon.py
  COMMENT "Drawing the program's icon")

if(WIN32)
  enable_language(RC)
  set(ORVIK_RC ${CMAKE_BINARY_DIR}/generated/orvik.rc)
  configure_file(${CMAKE_SOURCE_DIR}/src/config/resources/orvik.rc.in ${ORVIK_RC} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/src/config/resources/orvik.manifest ${CMAKE_BINARY_DIR}/generated/orvik.manifest COPYONLY)
  # An object library: link $<TARGET_OBJECTS:orvik_resources> into the Windows executable.
  add_library(orvik_resources OBJECT ${ORVIK_RC})
  set_source_files_properties(${ORVIK_RC} PROPERTIES OBJECT_DEPENDS "${ORVIK_ICON_ICO}")
  add_custom_target(orvik_icon DEPENDS ${ORVIK_ICON_ICO})
  add_dependencies(orvik_resources orvik_icon)
endif()
