# Third-party headers and the platform's system libraries.

# Header-only libraries from Debian. A cross build cannot search /usr/include (it holds the
# host's C library), so it sees them through a folder of links.
set(ORVIK_THIRDPARTY_INCLUDE ${CMAKE_BINARY_DIR}/thirdparty-include)
file(MAKE_DIRECTORY ${ORVIK_THIRDPARTY_INCLUDE})
foreach(entry nlohmann asio asio.hpp stb boost)
  if(EXISTS /usr/include/${entry} AND NOT EXISTS ${ORVIK_THIRDPARTY_INCLUDE}/${entry})
    file(CREATE_LINK /usr/include/${entry} ${ORVIK_THIRDPARTY_INCLUDE}/${entry} SYMBOLIC)
  endif()
endforeach()

add_library(orvik_thirdparty INTERFACE)
target_include_directories(orvik_thirdparty SYSTEM INTERFACE ${ORVIK_THIRDPARTY_INCLUDE})
target_compile_definitions(orvik_thirdparty INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
if(WIN32)
  target_compile_definitions(orvik_thirdparty INTERFACE _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE
                                                        NOMINMAX WIN32_LEAN_AND_MEAN)
  target_link_libraries(orvik_thirdparty INTERFACE ws2_32 mswsock)
endif()

function(orvik_link_platform_libraries target)
  if(WIN32)
    target_link_libraries(${target} PUBLIC advapi32 shell32 ole32 oleaut32 uuid user32 gdi32 iphlpapi
                                           winhttp powrprof psapi pdh shlwapi ntdll)
  else()
    find_package(CURL REQUIRED)
    target_link_libraries(${target} PUBLIC CURL::libcurl)
  endif()
endfunction()

# orvik_add_test_executable(NAME SOURCES ... LIBS ...): a GoogleTest binary, run in a fixed locale.
function(orvik_add_test_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  orvik_precompile_headers(${name} TESTS)
  if(WIN32)
    target_link_options(${name} PRIVATE -static)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
                       PROPERTIES ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8;WINEDEBUG=-all")
endfunction()

# The headers nearly every file includes, compiled once per target rather than once per file:
# the JSON library alone is about a third of a typical file's compile time. The tests add
# GoogleTest's header.
set(ORVIK_PRECOMPILED_HEADERS <algorithm> <atomic> <functional> <map> <memory> <mutex> <optional> <string>
                              <string_view> <unordered_map> <vector> <nlohmann/json.hpp>)
function(orvik_precompile_headers target)
  cmake_parse_arguments(ARG "TESTS" "" "" ${ARGN})
  set(headers ${ORVIK_PRECOMPILED_HEADERS})
  if(ARG_TESTS)
    list(APPEND headers <gtest/gtest.h>)
  endif()
  foreach(header ${headers})
    target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  # GCC 12's flow-based bounds warnings misread its own std::string code, and once those headers
  # come from a precompiled header it no longer hides them as a system header's warnings. Bounds
  # are checked at run time under AddressSanitizer, and clang's builds keep their own checks.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
endfunction()
