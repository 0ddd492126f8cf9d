// The updater's signature check with the libsodium the Windows build compiles itself, under
// Wine or Windows.
#include <gtest/gtest.h>

#include "updater/minisign.h"
#include "updater/version.h"

namespace orvik::updater {
namespace {

// Made with minisign and the TEST key of tests/fixtures/updater/.
constexpr const char* kTestKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgM0RGQ0VGRTNBMUQwMDg5OQpSV1NaQ05DaDQrLzhQWkFKQ2pKc0swZG9uWHVK"
    "YytxNkl2ZTI4SjZPS0ZMa3EwZEJLU01CeUxkcwo=";
constexpr const char* kMessage = "Orvik Cleaner update test\n";
constexpr const char* kSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RUSZCNCh4+/8PTUoKZ3we94EqaifoLrLdYyFqRCAFrlqMVk55Bh9GCZfZcyYI4c634vtRV1eq3nvnW9DbLykFfCqOuIZ5uTAHAA=\n"
    "trusted comment: small test file\n"
    "SmcrZbAx1KH2h7YVfCyH0XK0FJvw8KE1dkaJ5Ana9Ra1Xml8ednEoF9Vu2FZKoTJb+DZExMtPaDGgDBqUhnbBA==\n";

Status check(std::string_view message) {
    auto key = parse_public_key(kTestKey);
    auto signature = parse_signature(kSignature, false);
    if (!key.ok()) return key.release_error();
    if (!signature.ok()) return signature.release_error();
    PackageHasher hasher;
    hasher.update(message);
    return verify_signature(*key, *signature, message, hasher.finish());
}

TEST(UpdaterWin32, SignaturesVerifyWithTheBuildsLibsodium) {
    EXPECT_TRUE(check(kMessage).ok());
    EXPECT_FALSE(check("Orvik Cleaner update test!\n").ok());
    EXPECT_EQ(compare_versions("1.2.0", "1.1.1"), 1);
}

}  // namespace
}  // namespace orvik::updater
