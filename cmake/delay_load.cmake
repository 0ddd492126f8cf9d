# orvik_delay_load(TARGET DLL...): TARGET (a Windows executable) loads the named DLLs of Windows
# on their first call rather than at its start. A folder of delay-import libraries named as the
# toolchain's import libraries (libuser32.a, ...) is searched first when TARGET links, so every
# -lNAME, the compiler's own included, takes them. Made at configure time from the toolchain's
# import libraries: their functions' names make a .def that dlltool turns into a delay library.
function(orvik_delay_load target)
  get_filename_component(bin_dir ${CMAKE_CXX_COMPILER} DIRECTORY)
  string(REGEX REPLACE "-g\\+\\+(-posix|-win32)?$" "" prefix ${CMAKE_CXX_COMPILER})
  find_program(ORVIK_MINGW_NM NAMES ${prefix}-nm x86_64-w64-mingw32-nm HINTS ${bin_dir} REQUIRED)
  find_program(ORVIK_MINGW_DLLTOOL NAMES ${prefix}-dlltool x86_64-w64-mingw32-dlltool HINTS ${bin_dir} REQUIRED)
  set(folder ${CMAKE_BINARY_DIR}/delay-load/${target})
  file(MAKE_DIRECTORY ${folder})
  foreach(dll IN LISTS ARGN)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${dll}.a
                    OUTPUT_VARIABLE import_library OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT EXISTS ${import_library})
      message(FATAL_ERROR "no import library lib${dll}.a for delay-loading ${dll}.dll")
    endif()
    set(delay_library ${folder}/lib${dll}.a)
    if(NOT EXISTS ${delay_library} OR ${import_library} IS_NEWER_THAN ${delay_library})
      execute_process(COMMAND ${ORVIK_MINGW_NM} -g --defined-only ${import_library}
                      OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "nm could not read ${import_library}")
      endif()
      # Functions only ("T"): data cannot be delay-loaded.
      string(REGEX MATCHALL "[0-9a-f]+ T [^\n]+" functions "${symbols}")
      list(TRANSFORM functions REPLACE "^[0-9a-f]+ T " "")
      list(REMOVE_DUPLICATES functions)
      list(JOIN functions "\n" exports)
      file(WRITE ${folder}/${dll}.def "LIBRARY ${dll}.dll\nEXPORTS\n${exports}\n")
      execute_process(COMMAND ${ORVIK_MINGW_DLLTOOL} --input-def ${folder}/${dll}.def --dllname ${dll}.dll
                              --output-delaylib ${delay_library}
                      RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "dlltool could not make the delay library of ${dll}.dll")
      endif()
    endif()
  endforeach()
  target_link_directories(${target} BEFORE PRIVATE ${folder})
endfunction()
