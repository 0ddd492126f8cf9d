// Detection, the rules store and the update on a temporary simulated machine, with the
// update served from 127.0.0.1.
#include <gtest/gtest.h>

#include "bridge/tasks.h"
#include "platform/platform.h"
#include "support/failing_file_system.h"
#include "support/local_http_server.h"
#include "support/local_https_server.h"
#include "support/test_machine.h"
#include "util/files.h"
#include "util/winpath.h"
#include "winapp2/detect.h"
#include "winapp2/parser.h"
#include "winapp2/rule_paths.h"
#include "winapp2/store.h"

namespace orvik::winapp2 {
namespace {

class RulesMachine : public ::testing::Test {
protected:
    platform::Platform& p() { return machine.platform(); }
    std::string env(const char* name) { return p().env.get(name).value_or(""); }
    void make_file(const std::string& path, std::string_view bytes = "x") {
        ASSERT_TRUE(platform::create_directories(p().fs, winpath::parent(path)).ok()) << path;
        ASSERT_TRUE(p().fs.write_file(path, bytes, platform::Flush::No).ok()) << path;
    }
    std::string rules_file() { return winpath::join(util::data_dir(p()), "winapp2.ini"); }
    std::string read(const std::string& path) { return p().fs.read_file(path).value_or("(missing)"); }

    static std::string rules_text(const std::string& version, size_t count) {
        std::string text = "; Version: " + version + "\r\n";
        for (size_t i = 0; i < count; ++i) text += "[Rule " + std::to_string(i) + "]\r\nFileKey1=%Temp%|*.x\r\n";
        return text;
    }

    // Rules come over TLS only: the machine trusts the test authority of the local HTTPS server.
    testing::LocalHttpsServer::Reply serves(int status, std::string body, size_t missing_bytes = 0) {
        machine.set_config("trusted_certificates", testing::tls_fixture("test-ca.pem"));
        testing::LocalHttpsServer::Reply reply;
        reply.status = status;
        reply.body = std::move(body);
        reply.missing_bytes = missing_bytes;
        return reply;
    }

    testing::TestMachine machine;
};

TEST_F(RulesMachine, DetectsAPresentProgramAndNotAnAbsentOne) {
    const std::string local = env("LOCALAPPDATA");
    ASSERT_FALSE(local.empty());
    ASSERT_TRUE(p().registry.create_key(platform::RegRoot::LocalMachine, "Software\\Only32", platform::RegView::Wow64_32).ok());
    ASSERT_TRUE(p().registry.create_key(platform::RegRoot::CurrentUser, "Software\\Present", platform::RegView::Native64).ok());
    make_file(local + "\\Programs\\Tool\\tool.exe");
    make_file(local + "\\Google\\Chrome\\User Data\\Default\\History");

    auto text = std::string("[No keys]\nFileKey1=%Temp%\n") +
                "[Registry 32]\nDetect=HKLM\\Software\\Only32\n" +
                "[Registry 64]\nDetect1=HKXX\\Software\\Present\nDetect2=hkcu\\Software\\Present\\\n" +
                "[Wildcard file]\nDetectFile=%LocalAppData%\\Programs\\*\\tool.exe\n" +
                "[Chrome]\nSection=Google Chrome Web Browser\nSpecialDetect=det_chrome\n" +
                "[Absent]\nDetect=HKLM\\Software\\Absent\nDetectFile=%LocalAppData%\\Absent\\*.exe\n" +
                "[Unknown root]\nDetect=HKXX\\Software\\Present\n" +
                "[Edge]\nSection=Microsoft Edge Web Browser\nSpecialDetect=DET_EDGE\n" +
                "[Firefox]\nSection=Mozilla Firefox Web Browser\nSpecialDetect=DET_FIREFOX\n";
    auto rules = parse_winapp2(text);
    ASSERT_EQ(rules.size(), 9u);
    std::vector<bool> expected = {true, true, true, true, true, false, false, false, false};
    for (size_t i = 0; i < rules.size(); ++i) {
        SCOPED_TRACE(rules[i].name);
        EXPECT_EQ(is_detected(p(), rules[i]), expected[i]);
    }

    bridge::Pools pools;
    std::vector<std::string> names;
    for (const Rule* rule : detect_rules(p(), pools, rules)) names.push_back(rule->name);
    EXPECT_EQ(names, (std::vector<std::string>{"No keys", "Registry 32", "Registry 64", "Wildcard file", "Chrome"}));
    names.clear();
    for (const Rule* rule : detect_browser_rules(p(), pools, rules)) names.push_back(rule->name);
    EXPECT_EQ(names, std::vector<std::string>{"Chrome"});
}

TEST_F(RulesMachine, ExpandsOnTheSimulatedMachine) {
    make_file(env("WINDIR") + "\\Temp\\a.tmp");
    EXPECT_EQ(expand_rule_path(p(), "%WinDir%\\Temp"), std::vector<std::string>{"C:\\Windows\\Temp"});
    EXPECT_EQ(expand_rule_path(p(), "%SystemDrive%"), std::vector<std::string>{"C:\\"});
    EXPECT_EQ(expand_rule_path(p(), "%SystemDrive%\\Windows\\Te?p\\*.tmp"),
              std::vector<std::string>{"C:\\Windows\\Temp\\a.tmp"});
    EXPECT_TRUE(expand_rule_path(p(), "%WinDir%\\NoSuchFolder").empty());
}

TEST_F(RulesMachine, LoadsTheDataFolderFileOnlyWhenAcceptable) {
    const size_t half = carried_rule_count() / 2;
    struct Case {
        const char* name;
        std::string content;
        const char* version;
        size_t rules;
    };
    const Case cases[] = {
        {"no file", "", "260730", 4067},
        {"half the carried count", rules_text("999999", half), "999999", half},
        {"one rule short", rules_text("999999", half - 1), "260730", 4067},
        {"not UTF-8", rules_text("999999", half) + "\xFF\xFE", "260730", 4067},
        {"no version line", rules_text("999999", half).substr(2), "260730", 4067},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)p().fs.remove_file(rules_file());
        if (!c.content.empty()) make_file(rules_file(), c.content);
        RuleStore store = read_rule_store(p());
        EXPECT_EQ(store.version, c.version);
        EXPECT_EQ(store.rules.size(), c.rules);
    }
}

TEST_F(RulesMachine, UpdateSavesOnlyAnAcceptableDownload) {
    const std::string previous = rules_text("100000", carried_rule_count() / 2);
    const std::string good = rules_text("260915", carried_rule_count());
    const RuleStore& running = load_rule_store(p());
    const std::string running_version = running.version;

    struct Case {
        const char* name;
        testing::LocalHttpsServer::Reply reply;
        const char* error;  // empty: success
    };
    const Case cases[] = {
        {"truncated", serves(200, good.substr(0, good.size() / 2), good.size() / 2), "*"},
        {"an HTML page served as a success", serves(200, "<html><body>Not here</body></html>"), "bad_file: invalid rules file"},
        {"too few rules", serves(200, rules_text("260915", carried_rule_count() / 2 - 1)), "bad_file: invalid rules file"},
        {"error status", serves(404, good), "bad_file: HTTP status 404"},
        {"not UTF-8", serves(200, good + "\xC0\xAF"), "bad_file: stream did not contain valid UTF-8"},
        {"larger than 32 MiB", serves(200, good + std::string(kMaxRulesDownload, ';')), "*"},
        {"good", serves(200, good), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make_file(rules_file(), previous);
        testing::LocalHttpsServer server;
        server.set("/winapp2.ini", c.reply);
        auto version = download_rules(p(), server.url("/winapp2.ini"));
        EXPECT_EQ(server.requests().size(), 1u);
        if (std::string_view(c.error).empty()) {
            ASSERT_TRUE(version.ok()) << version.error().text();
            EXPECT_EQ(*version, "260915");
            EXPECT_EQ(read(rules_file()), good);
            EXPECT_EQ(read_rule_store(p()).version, "260915");
        } else {
            ASSERT_FALSE(version.ok());
            if (std::string_view(c.error) != "*") {
                EXPECT_EQ(version.error().text(), c.error);
            }
            EXPECT_FALSE(version.error().text().empty());
            EXPECT_EQ(read(rules_file()), previous);
        }
        EXPECT_FALSE(platform::exists(p().fs, rules_file() + ".tmp"));
        // The running store is never replaced.
        EXPECT_EQ(&load_rule_store(p()), &running);
        EXPECT_EQ(load_rule_store(p()).version, running_version);
    }
}

TEST_F(RulesMachine, UpdateLeavesTheFileWhenSavingFails) {
    const std::string previous = rules_text("100000", carried_rule_count() / 2);
    const std::string good = rules_text("260915", carried_rule_count());
    for (auto op : {testing::FsOp::WriteFile, testing::FsOp::Rename}) {
        SCOPED_TRACE(testing::fs_op_name(op));
        make_file(rules_file(), previous);
        testing::FailingFileSystem failing(machine.fs());
        failing.fail_path(op, "winapp2.ini");
        platform::Platform with_failures = machine.platform_with(failing);
        testing::LocalHttpsServer server;
        server.set("/winapp2.ini", serves(200, good));
        auto version = download_rules(with_failures, server.url("/winapp2.ini"));
        ASSERT_FALSE(version.ok());
        EXPECT_EQ(version.error().text(), "save_failed: " + system_error_text(ErrorCode::AccessDenied));
        EXPECT_EQ(read(rules_file()), previous);
        EXPECT_FALSE(platform::exists(p().fs, rules_file() + ".tmp"));
    }
}

TEST_F(RulesMachine, UpdateFailsWhenNothingAnswers) {
    std::string url;
    {
        testing::LocalHttpsServer closed;
        url = closed.url("/winapp2.ini");
    }
    auto version = download_rules(p(), url);
    ASSERT_FALSE(version.ok());
    EXPECT_EQ(version.error().text().rfind("unreachable: ", 0), 0u) << version.error().text();
    EXPECT_GT(version.error().text().size(), std::string_view("unreachable: ").size());
    EXPECT_FALSE(platform::exists(p().fs, rules_file()));
}

TEST_F(RulesMachine, UpdateTakesRulesOverTlsOnly) {
    // Plain http, and an https address that redirects to plain http: refused, nothing saved.
    const std::string previous = rules_text("100000", carried_rule_count() / 2);
    const std::string good = rules_text("260915", carried_rule_count());
    make_file(rules_file(), previous);
    testing::LocalHttpServer plain({200, good, 0});
    auto version = download_rules(p(), plain.url());
    ASSERT_FALSE(version.ok());
    EXPECT_TRUE(plain.requests().empty());

    testing::LocalHttpsServer tls;
    testing::LocalHttpsServer::Reply redirect = serves(302, "");
    redirect.location = plain.url();
    tls.set("/winapp2.ini", redirect);
    version = download_rules(p(), tls.url("/winapp2.ini"));
    ASSERT_FALSE(version.ok());
    EXPECT_EQ(tls.requests().size(), 1u);
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_EQ(read(rules_file()), previous);
}

}  // namespace
}  // namespace orvik::winapp2
