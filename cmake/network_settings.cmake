# Build settings of the program's own network addresses and the update signing key.
#
# ORVIK_UPDATE_PUBKEY: Base64 of the minisign public-key text that update packages must verify
# against. Windows builds trust the release key, whose secret half is not in the repository.
# The Linux build runs the simulated machine for development and tests and never ships: it
# trusts the TEST key of tests/fixtures/updater/, whose secret half is in the repository so that
# tests can sign packages.
#
# ORVIK_DEFAULT_UPDATE_URL / ORVIK_DEFAULT_USAGE_URL: the update manifest and the usage ping
# (ORVIK_UPDATE_URL and ORVIK_USAGE_URL override them at run time). The Linux build points both
# at a closed loopback port, so that no development or test run talks to the outside.
set(ORVIK_RELEASE_UPDATE_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDgzNDZEMzUzNjgzMTlDMTAKUldRUW5ERm9VOU5HZzFtcVRpczloUFVqYjRaNHNuOVpqQ2c2Mkg2Q0ppbXFhSU1xVHMvdm5ZK0EK")
execute_process(
  COMMAND ${Python3_EXECUTABLE} -c "import base64,sys; print(base64.b64encode(open(sys.argv[1],'rb').read()).decode(), end='')"
          ${CMAKE_SOURCE_DIR}/tests/fixtures/updater/test-signing.pub
  OUTPUT_VARIABLE ORVIK_TEST_UPDATE_PUBKEY COMMAND_ERROR_IS_FATAL ANY)
if(WIN32)
  set(default_key ${ORVIK_RELEASE_UPDATE_PUBKEY})
  set(default_update_url "https://updates.orvik.example/orvik-cleaner/latest.json")
  set(default_usage_url "https://orvik.example/cleaner/version.json")
else()
  set(default_key ${ORVIK_TEST_UPDATE_PUBKEY})
  set(default_update_url "https://127.0.0.1:9/orvik-cleaner/latest.json")
  set(default_usage_url "https://127.0.0.1:9/cleaner/version.json")
endif()
set(ORVIK_UPDATE_PUBKEY ${default_key} CACHE STRING "Base64 of the minisign public key update packages must verify against")
set(ORVIK_DEFAULT_UPDATE_URL ${default_update_url} CACHE STRING "The update manifest's address")
set(ORVIK_DEFAULT_USAGE_URL ${default_usage_url} CACHE STRING "The usage ping's address")
if(WIN32 AND ORVIK_UPDATE_PUBKEY STREQUAL ORVIK_TEST_UPDATE_PUBKEY)
  message(WARNING "This Windows build trusts the TEST update key: never ship it")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/network_settings.h.in ${CMAKE_BINARY_DIR}/generated/network_settings.h @ONLY)
target_include_directories(orvik_backend PRIVATE ${CMAKE_BINARY_DIR}/generated)
