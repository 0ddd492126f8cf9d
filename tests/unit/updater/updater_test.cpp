// The updater end to end against a local HTTPS server on a simulated machine: what it offers,
// what it downloads, what it refuses, and what stays on disk or gets started.
#include "updater/updater.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/local_https_server.h"
#include "support/test_machine.h"
#include "updater/minisign.h"
#include "util/base64.h"

namespace orvik::updater {
namespace {

using testing::LocalHttpsServer;
using testing::TestMachine;

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(ORVIK_SOURCE_DIR) + "/tests/fixtures/updater/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string base64(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) n |= uint8_t(bytes[i + 2]);
        out += alphabet[n >> 18];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

const std::string kPackageName = "OrvikCleaner_9.9.0_x64-setup.exe";

struct Fixture {
    TestMachine machine;
    LocalHttpsServer server;
    UpdaterSettings settings;
    std::string package = fixture(kPackageName);

    Fixture() {
        machine.set_config("trusted_certificates", testing::tls_fixture("test-ca.pem"));
        settings.endpoint = server.url("/orvik-cleaner/latest.json");
        settings.pubkey = base64(fixture("test-signing.pub"));
        settings.current_version = "1.1.1";
        serve("9.9.0", fixture(kPackageName + ".sig"));
    }
    void serve(const std::string& version, const std::string& signature_text, const std::string& package_path = "") {
        std::string url = package_path.empty() ? server.url("/" + kPackageName) : package_path;
        server.set("/orvik-cleaner/latest.json",
                   {200, R"({"version":")" + version + R"(","notes":"{\"en\":\"Faster\"}","pub_date":"2026-12-01T00:00:00Z",)"
                             R"("platforms":{"windows-x86_64":{"url":")" + url + R"(","signature":")" +
                             base64(signature_text) + R"("}}})"});
        server.set("/" + kPackageName, {200, package});
    }
    std::vector<std::string> kept() {
        std::vector<std::string> names;
        auto listing = machine.fs().list("C:\\Users\\me\\AppData\\Roaming\\OrvikCleaner\\updates");
        if (listing.ok())
            for (const auto& entry : *listing) names.push_back(entry.name);
        return names;
    }
    std::vector<std::string> staged() {
        std::vector<std::string> names;
        auto listing = machine.fs().list("C:\\Windows\\Temp");
        if (listing.ok())
            for (const auto& entry : *listing)
                if (entry.name.rfind("OrvikCleaner-update-", 0) == 0) names.push_back(entry.name);
        return names;
    }
    Json spawned() { return machine.state().value("spawned", Json::array()); }
};

struct Recorded {
    std::optional<uint64_t> length;
    bool started = false;
    uint64_t progress = 0;
    int finished = 0;
    DownloadEvents events() {
        return {[this](std::optional<uint64_t> l) {
                    started = true;
                    length = l;
                },
                [this](uint64_t chunk) { progress += chunk; }, [this] { ++finished; }};
    }
};

TEST(Updater, OffersOnlyANewerVersion) {
    Fixture f;
    auto found = check_for_update(f.machine.platform(), f.settings, 5000);
    ASSERT_TRUE(found.ok()) << found.error().text();
    ASSERT_TRUE(found->has_value());
    Json update = update_json(**found, "1.1.1");
    EXPECT_EQ(update.dump(),
              R"({"currentVersion":"1.1.1","version":"9.9.0","date":"2026-12-01T00:00:00Z","body":"{\"en\":\"Faster\"}"})");

    for (const char* same_or_older : {"1.1.1", "1.0.0", "1.1.1-rc.1"}) {
        f.serve(same_or_older, fixture(kPackageName + ".sig"));
        auto none = check_for_update(f.machine.platform(), f.settings, 5000);
        ASSERT_TRUE(none.ok()) << none.error().text();
        EXPECT_FALSE(none->has_value()) << same_or_older;
    }
}

TEST(Updater, RefusesPlainHttpAndOversizedManifests) {
    Fixture f;
    f.settings.endpoint = "http://127.0.0.1:9/orvik-cleaner/latest.json";
    auto plain = check_for_update(f.machine.platform(), f.settings, 5000);
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(plain.error().text(), "the update address is not an https address");

    Fixture big;
    big.settings.max_manifest_bytes = 100;
    auto refused = check_for_update(big.machine.platform(), big.settings, 5000);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), "the update manifest is larger than 100 bytes and was refused");
}

// The page tells "no answer" (check the connection) from an answer it cannot use.
TEST(Updater, AnUnreachableServerIsToldApartFromABadAnswer) {
    std::string closed_url;
    {
        Fixture gone;
        closed_url = gone.server.url("/orvik-cleaner/latest.json");
    }
    Fixture f;
    f.settings.endpoint = closed_url;
    auto unreachable = check_for_update(f.machine.platform(), f.settings, 5000);
    ASSERT_FALSE(unreachable.ok());
    EXPECT_EQ(unreachable.error().text().rfind("unreachable: the update manifest could not be downloaded: ", 0), 0u)
        << unreachable.error().text();

    for (auto [status, body] : {std::pair<int, std::string>{404, ""}, {200, "not a manifest"}}) {
        Fixture bad;
        bad.server.set("/orvik-cleaner/latest.json", {status, body});
        auto answered = check_for_update(bad.machine.platform(), bad.settings, 5000);
        ASSERT_FALSE(answered.ok());
        EXPECT_NE(answered.error().text().rfind("unreachable", 0), 0u) << answered.error().text();
    }
}

TEST(Updater, GoodPackagesAreKeptWhereNoInstallerRuns) {
    for (std::string signature : {kPackageName + ".sig", kPackageName + ".legacy.sig"}) {
        Fixture f;
        f.serve("9.9.0", fixture(signature));
        Recorded seen;
        auto done = download_and_install(f.machine.platform(), f.settings, "9.9.0", InstallMode::KeepPackage, seen.events());
        ASSERT_TRUE(done.ok()) << signature << ": " << done.error().text();
        EXPECT_FALSE(done->installer_started);
        EXPECT_EQ(done->package_path, "C:\\Users\\me\\AppData\\Roaming\\OrvikCleaner\\updates\\" + kPackageName);
        EXPECT_EQ(f.machine.read(done->package_path), f.package);
        EXPECT_EQ(f.kept(), std::vector<std::string>{kPackageName});
        EXPECT_TRUE(f.spawned().empty());
        EXPECT_TRUE(seen.started);
        EXPECT_EQ(seen.length, f.package.size());
        EXPECT_EQ(seen.progress, f.package.size());
        EXPECT_EQ(seen.finished, 1);
    }
}

TEST(Updater, GoodPackageStartsTheInstallerPassively) {
    Fixture f;
    auto done = download_and_install(f.machine.platform(), f.settings, "9.9.0", InstallMode::StartInstaller, {});
    ASSERT_TRUE(done.ok()) << done.error().text();
    EXPECT_TRUE(done->installer_started);
    ASSERT_EQ(f.staged().size(), 1u);
    std::string folder = "C:\\Windows\\Temp\\" + f.staged()[0];
    EXPECT_EQ(folder.size(), std::string("C:\\Windows\\Temp\\OrvikCleaner-update-").size() + 32);
    EXPECT_EQ(done->package_path, folder + "\\" + kPackageName);
    EXPECT_EQ(f.machine.read(done->package_path), f.package);
    Json spawned = f.spawned();
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0]["program"], done->package_path);
    EXPECT_EQ(spawned[0]["args"], Json::array({"/P"}));
    EXPECT_TRUE(f.kept().empty()) << "nothing is kept in the data folder";
}

TEST(Updater, BadPackagesAreNeitherKeptNorStarted) {
    std::string good_sig = fixture(kPackageName + ".sig");
    std::string edited_comment = good_sig;
    edited_comment.replace(edited_comment.find("timestamp:"), 10, "timestamp-");
    struct Case {
        const char* name;
        std::string signature;
        bool tamper;
        const char* why;
    } cases[] = {
        {"tampered", good_sig, true, "the package does not match its signature"},
        {"tampered, legacy form", fixture(kPackageName + ".legacy.sig"), true, "the package does not match its signature"},
        {"wrongly signed", fixture(kPackageName + ".other-key.sig"), false, "the package was signed with another key"},
        {"edited trusted comment", edited_comment, false, "the signature's trusted comment was changed"},
    };
    for (const auto& c : cases) {
        for (InstallMode mode : {InstallMode::KeepPackage, InstallMode::StartInstaller}) {
            Fixture f;
            if (c.tamper) f.package[f.package.size() / 2] ^= 0x01;
            f.serve("9.9.0", c.signature);
            auto done = download_and_install(f.machine.platform(), f.settings, "9.9.0", mode, {});
            ASSERT_FALSE(done.ok()) << c.name;
            EXPECT_EQ(done.error().text(), std::string("the update package was discarded and not run: ") + c.why) << c.name;
            EXPECT_TRUE(f.kept().empty()) << c.name;
            EXPECT_TRUE(f.staged().empty()) << c.name;
            EXPECT_TRUE(f.spawned().empty()) << c.name;
        }
    }
}

TEST(Updater, RefusedDownloads) {
    {  // the package address must be https, also after a redirect
        Fixture f;
        f.server.set("/moved.exe", {302, "", true, 0, {}, "http://127.0.0.1:9/" + kPackageName});
        f.serve("9.9.0", fixture(kPackageName + ".sig"), f.server.url("/moved.exe"));
        auto done = download_and_install(f.machine.platform(), f.settings, "9.9.0", InstallMode::KeepPackage, {});
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(done.error().text().rfind("the update package could not be downloaded", 0), 0u) << done.error().text();
        EXPECT_TRUE(f.kept().empty());
    }
    for (bool announced : {true, false}) {  // larger than the limit, announced or not
        Fixture f;
        f.settings.max_package_bytes = 1024 * 1024 / 2;
        f.package.resize(1024 * 1024);
        f.server.set("/" + kPackageName, {200, f.package, announced, 16384});
        auto done = download_and_install(f.machine.platform(), f.settings, "9.9.0", InstallMode::KeepPackage, {});
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(done.error().text(), "the update package is larger than 512 KiB and was refused");
        EXPECT_TRUE(f.kept().empty());
    }
    {  // a version the manifest no longer offers
        Fixture f;
        auto done = download_and_install(f.machine.platform(), f.settings, "9.9.1", InstallMode::KeepPackage, {});
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(done.error().text(), "version 9.9.1 is no longer offered");
    }
}

TEST(Updater, UnknownLengthStillReportsProgress) {
    Fixture f;
    f.server.set("/" + kPackageName, {200, f.package, false, 8192, std::chrono::milliseconds(2)});
    Recorded seen;
    auto done = download_and_install(f.machine.platform(), f.settings, "9.9.0", InstallMode::KeepPackage, seen.events());
    ASSERT_TRUE(done.ok()) << done.error().text();
    EXPECT_TRUE(seen.started);
    EXPECT_EQ(seen.length, std::nullopt);
    EXPECT_EQ(seen.progress, f.package.size());
    EXPECT_EQ(seen.finished, 1);
}

TEST(Minisign, KeyAndSignatureFormats) {
    auto key = parse_public_key(base64(fixture("test-signing.pub")));
    ASSERT_TRUE(key.ok()) << key.error().text();
    EXPECT_FALSE(parse_public_key("not base64!").ok());
    EXPECT_FALSE(parse_public_key(base64("untrusted comment: x\nRWQ=\n")).ok());
    auto sig = parse_signature(fixture(kPackageName + ".sig"), false);
    ASSERT_TRUE(sig.ok()) << sig.error().text();
    EXPECT_TRUE(sig->prehashed);
    EXPECT_EQ(sig->key_id, key->key_id);
    EXPECT_EQ(sig->trusted_comment.rfind("timestamp:", 0), 0u);
    auto legacy = parse_signature(fixture(kPackageName + ".legacy.sig"), false);
    ASSERT_TRUE(legacy.ok());
    EXPECT_FALSE(legacy->prehashed);
    std::string truncated = fixture(kPackageName + ".sig");
    truncated.resize(truncated.size() / 2);
    EXPECT_FALSE(parse_signature(truncated, false).ok());
    EXPECT_FALSE(parse_signature(base64(truncated), true).ok());
}

}  // namespace
}  // namespace orvik::updater
