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
                                           winhttp powrprof psapi pdh shlwapi ntdll wtsapi32)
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
  orvik_unity_build(${name})
  orvik_test_code_optimization(${name})
  if(WIN32)
    target_link_options(${name} PRIVATE -static)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
                       PROPERTIES ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8;WINEDEBUG=-all")
endfunction()

# The headers nearly every file includes, compiled once per build rather than once per file:
# the JSON library alone is about a third of a typical file's compile time. The tests add
# GoogleTest's header. orvik_backend compiles the back end's header and orvik_test_support the
# tests' one; every other target reuses one of those two (REUSE_FROM), so it must be compiled
# with the same options (its own -D definitions may be added: the headers do not use them).
set(ORVIK_PRECOMPILED_HEADERS <algorithm> <atomic> <functional> <map> <memory> <mutex> <optional> <string>
                              <string_view> <unordered_map> <vector> <nlohmann/json.hpp>)
function(orvik_precompile_headers target)
  cmake_parse_arguments(ARG "TESTS" "" "" ${ARGN})
  if(ARG_TESTS)
    set(owner orvik_test_support)
  else()
    set(owner orvik_backend)
  endif()
  if(NOT target STREQUAL owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    set(headers ${ORVIK_PRECOMPILED_HEADERS})
    if(ARG_TESTS)
      list(APPEND headers <gtest/gtest.h>)
    endif()
    foreach(header ${headers})
      target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
    endforeach()
  endif()
  # GCC 12's flow-based bounds warnings misread its own std::string code, and once those headers
  # come from a precompiled header it no longer hides them as a system header's warnings. Bounds
  # are checked at run time under AddressSanitizer, and clang's builds keep their own checks.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
endfunction()

# Our own targets compile in batches of files (CMake's unity build): each batch parses the
# headers and instantiates the JSON and GoogleTest templates once instead of once per file.
# A file may therefore not define a name in an anonymous namespace that another file of its
# target defines too. Upstream code (libsodium, BLAKE3, GoogleTest) keeps one file per object. -DORVIK_UNITY_BUILD=OFF builds file by file (quicker
# after a one-file change with a warm compiler cache).
# In a batch GCC takes every file for a header, and warns of each class that holds a type of its
# file's anonymous namespace (our Impl classes do); that warning stays for builds file by file.
function(orvik_unity_build target)
  if(ORVIK_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ORVIK_UNITY_BATCH_SIZE})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
  endif()
endfunction()

# Test-only code (the test files, their support library, the fuzz replays) is compiled at -O1
# in the optimised builds: it spends its time in the back end, which keeps -O2, while GoogleTest's
# macros make long functions that -O2 takes much longer over. The sanitizer builds keep their own.
function(orvik_test_code_optimization target)
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" AND NOT ORVIK_FUZZ)
    target_compile_options(${target} PRIVATE -O1)
  endif()
endfunction()
