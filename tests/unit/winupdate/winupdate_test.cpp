#include "winupdate/winupdate.h"

#include <gtest/gtest.h>

#include "unit/app_support/memory_platform.h"
#include "util/text.h"

namespace orvik::winupdate {
namespace {

using platform::RegValue;
using testing::MemoryPlatform;

constexpr const char* kBackupPath = "C:\\Users\\me\\AppData\\Roaming\\OrvikCleaner\\winupdate-backup.json";
const std::string kWuauserv = "SYSTEM\\CurrentControlSet\\Services\\wuauserv";
const std::string kUsoSvc = "SYSTEM\\CurrentControlSet\\Services\\UsoSvc";
const std::string kMedic = "SYSTEM\\CurrentControlSet\\Services\\WaaSMedicSvc";

// A machine whose sc writes the start type into the service key, as the real one does.
struct Machine : MemoryPlatform {
    Machine() {
        registry.set(kWuauserv, RegValue::dword_value("Start", 3));
        registry.set(kUsoSvc, RegValue::dword_value("Start", 2));
        registry.set(kUsoSvc, RegValue::dword_value("DelayedAutostart", 1));
        registry.set(kMedic, RegValue::dword_value("Start", 3));
        runner.respond = [this](const std::string& line) {
            auto parts = text::split(line, ' ');
            if (sc_fails || parts[0] != "sc") return platform::RunOutput{false, ""};
            if (!respond_fails_for.empty() && line.find(respond_fails_for) != std::string::npos) {
                registry.fail_set_names = {"Start"};
                return platform::RunOutput{false, ""};
            }
            registry.fail_set_names.erase("Start");
            if (parts[1] == "config") {
                std::string key = "SYSTEM\\CurrentControlSet\\Services\\" + std::string(parts[2]);
                if (!registry.get(key, "Start")) return platform::RunOutput{false, ""};
                std::string_view mode = parts[4];
                uint32_t start = mode == "disabled" ? 4 : mode == "demand" ? 3 : 2;
                registry.set(key, RegValue::dword_value("Start", start));
                if (start == 2) registry.set(key, RegValue::dword_value("DelayedAutostart", mode == "delayed-auto"));
            }
            return platform::RunOutput{true, ""};
        };
    }
    uint32_t start_of(const std::string& key) { return registry.get(key, "Start")->dword().value_or(99); }
    bool sc_fails = false;
    std::string respond_fails_for;  // sc and the key's Start refuse this service
};

TEST(WinUpdateStatus, TheMarkerDecidesBlockedWithoutBackup) {
    struct Case {
        const char* name;
        std::optional<RegValue> server;
        bool blocked;
    };
    const Case cases[] = {
        {"marker", RegValue::string("WUServer", "http://127.0.0.1:65535"), true},
        {"marker in capitals", RegValue::string("WUServer", "HTTP://127.0.0.1:65535"), true},
        {"expand string", RegValue::string("WUServer", "http://127.0.0.1:65535", platform::RegType::ExpandSz), true},
        {"trailing slash", RegValue::string("WUServer", "http://127.0.0.1:65535/"), false},
        {"trailing space", RegValue::string("WUServer", "http://127.0.0.1:65535 "), false},
        {"a number", RegValue::dword_value("WUServer", 1), false},
        {"absent", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        if (c.server) m.registry.set(kPolicyKey, *c.server);
        auto status = read_winupdate_status(m.platform);
        EXPECT_EQ(status.blocked, c.blocked);
        EXPECT_EQ(status.enabled, !c.blocked);
    }
    Machine m;
    m.registry.set(kWuauserv, RegValue::dword_value("Start", 4));
    EXPECT_EQ(read_winupdate_status(m.platform), (WinUpdateStatus{false, false, true}));
    EXPECT_EQ(status_json(read_winupdate_status(m.platform)).dump(),
              "{\"enabled\":false,\"blocked\":false,\"serviceDisabled\":true}");
}

TEST(WinUpdateStatus, AnyBlockingValueLeftByARestoreStillBlocks) {
    // A backup exists while a restore has not finished: any of the twelve values still holding
    // what blocking wrote blocks, unless the backup records that very data as the machine's own.
    for (const auto& row : winupdate_policy_values()) {
        SCOPED_TRACE(std::string(row.name));
        Machine m;
        Backup backup;
        ASSERT_TRUE(m.fs.write_file(kBackupPath, backup_file_text(backup), platform::Flush::No).ok());
        ASSERT_TRUE(write_policy_value(m.registry, row.key, row.name, row.data()).ok());
        EXPECT_TRUE(read_winupdate_status(m.platform).blocked);
        backup.values.push_back({std::string(row.key), std::string(row.name), row.data()});
        ASSERT_TRUE(m.fs.write_file(kBackupPath, backup_file_text(backup), platform::Flush::No).ok());
        EXPECT_EQ(read_winupdate_status(m.platform).blocked, !row.text.empty()) << "the marker is never the machine's own";
    }
}

TEST(WinUpdateRestore, APartlyFailedRestoreKeepsTheBackupForTheNextBlockAndEnable) {
    Machine m;
    m.registry.set(kPolicyKey, RegValue::dword_value("DisableDualScan", 0));
    m.registry.set(kPolicyAuKey, RegValue::dword_value("NoAutoUpdate", 0));
    ASSERT_TRUE(apply_winupdate(m.platform, false).ok());
    const std::string backup = *m.fs.read_file(kBackupPath);

    // The restore writes five values back (WUServer first), then fails.
    m.registry.fail_set_names = {"DisableDualScan"};
    auto failed = apply_winupdate(m.platform, true);
    ASSERT_FALSE(failed.ok());
    EXPECT_FALSE(m.registry.get(kPolicyKey, "WUServer"));
    EXPECT_EQ(*m.fs.read_file(kBackupPath), backup);
    EXPECT_TRUE(read_winupdate_status(m.platform).blocked) << "seven blocking values are still there";

    // A block now keeps the machine's own record.
    m.registry.fail_set_names.clear();
    ASSERT_TRUE(apply_winupdate(m.platform, false).ok());
    EXPECT_EQ(*m.fs.read_file(kBackupPath), backup);

    auto restored = apply_winupdate(m.platform, true);
    ASSERT_TRUE(restored.ok());
    EXPECT_EQ(*restored, (WinUpdateStatus{true, false, false}));
    EXPECT_EQ(m.registry.value_count(kPolicyKey), 1u);
    EXPECT_EQ(*m.registry.get(kPolicyKey, "DisableDualScan")->dword(), 0u);
    EXPECT_EQ(m.registry.value_count(kPolicyAuKey), 1u);
    EXPECT_EQ(*m.registry.get(kPolicyAuKey, "NoAutoUpdate")->dword(), 0u);
    EXPECT_FALSE(m.fs.has(kBackupPath));
}

TEST(WinUpdateRestore, TheBackupStaysUntilEveryServiceIsBack) {
    // UsoSvc refuses both sc and its key: the backup stays for a later restore; once the
    // service already has its recorded start, the backup goes.
    Machine m;
    ASSERT_TRUE(apply_winupdate(m.platform, false).ok());
    m.respond_fails_for = "UsoSvc";
    auto restored = apply_winupdate(m.platform, true);
    ASSERT_TRUE(restored.ok());
    EXPECT_TRUE(restored->enabled);
    EXPECT_EQ(m.start_of(kUsoSvc), 4u);
    EXPECT_TRUE(m.fs.has(kBackupPath));
    m.registry.set(kUsoSvc, RegValue::dword_value("Start", 2));
    ASSERT_TRUE(apply_winupdate(m.platform, true).ok());
    EXPECT_FALSE(m.fs.has(kBackupPath));
}

TEST(WinUpdatePolicyValue, ReadAndWrite) {
    Machine m;
    m.registry.set(kPolicyKey, RegValue::string("A", "text"));
    m.registry.set(kPolicyKey, RegValue::multi_string("B", {"one", "two"}));
    m.registry.set(kPolicyKey, RegValue{"C", platform::RegType::DwordBigEndian, std::string("\x00\x00\x01\x02", 4)});
    m.registry.set(kPolicyKey, RegValue::qword_value("D", 5));
    m.registry.set(kPolicyKey, RegValue{"E", platform::RegType::Dword, std::string("\x01\x00", 2)});
    EXPECT_EQ(read_policy_value(m.registry, kPolicyKey, "A"), Json("text"));
    EXPECT_EQ(read_policy_value(m.registry, kPolicyKey, "B"), Json("one\ntwo"));
    EXPECT_EQ(read_policy_value(m.registry, kPolicyKey, "C"), Json(258));
    EXPECT_EQ(read_policy_value(m.registry, kPolicyKey, "D"), std::nullopt);
    EXPECT_EQ(read_policy_value(m.registry, kPolicyKey, "E"), std::nullopt);
    EXPECT_EQ(read_policy_value(m.registry, "SOFTWARE\\Missing", "A"), std::nullopt);

    struct Case {
        Json value;
        platform::RegType type;
        std::string expected;  // text or dword as text
    };
    const Case cases[] = {
        {Json("x"), platform::RegType::Sz, "x"},
        {Json(4294967297ull), platform::RegType::Dword, "1"},
        {Json(-3), platform::RegType::Dword, "0"},
        {Json(1.5), platform::RegType::Dword, "0"},
        {Json(true), platform::RegType::Dword, "0"},
        {Json::array({1}), platform::RegType::Dword, "0"},
        {Json::object(), platform::RegType::Dword, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        ASSERT_TRUE(write_policy_value(m.registry, "SOFTWARE\\New", "V", c.value).ok());
        auto stored = m.registry.get("SOFTWARE\\New", "V");
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->type, c.type);
        EXPECT_EQ(c.type == platform::RegType::Sz ? stored->text() : std::to_string(*stored->dword()), c.expected);
    }
    EXPECT_TRUE(write_policy_value(m.registry, "SOFTWARE\\New", "V", nullptr).ok());
    EXPECT_TRUE(write_policy_value(m.registry, "SOFTWARE\\New", "V", nullptr).ok()) << "deleting twice succeeds";
    EXPECT_TRUE(write_policy_value(m.registry, "SOFTWARE\\Other", "V", nullptr).ok());
    EXPECT_TRUE(m.registry.key_exists(platform::RegRoot::LocalMachine, "SOFTWARE\\Other", platform::RegView::Native64));
}

TEST(WinUpdateServiceStart, ModeWordsAndRegistryFallback) {
    struct Case {
        ServiceStart start;
        std::string mode;
    };
    const Case cases[] = {{{4, 0}, "disabled"}, {{2, 1}, "delayed-auto"}, {{2, 0}, "auto"},
                          {{2, 2}, "auto"},     {{3, 0}, "demand"},       {{0, 1}, "demand"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Machine m;
        m.sc_fails = true;
        m.registry.set(kWuauserv, RegValue::dword_value("DelayedAutostart", 7));
        EXPECT_TRUE(set_service_start(m.platform, "wuauserv", c.start));
        EXPECT_EQ(m.runner.calls.back(), "sc config wuauserv start= " + c.mode);
        EXPECT_EQ(m.start_of(kWuauserv), c.start.start);
        EXPECT_EQ(*m.registry.get(kWuauserv, "DelayedAutostart")->dword(), c.start.start == 2 ? c.start.delayed : 7);
        EXPECT_FALSE(set_service_start(m.platform, "NoSuchService", c.start));
    }
}

TEST(WinUpdateBlock, BackupThenBlockThenRestoreRoundTrip) {
    Machine m;
    m.registry.set(kPolicyKey, RegValue::string("WUStatusServer", "http://wsus.local"));
    m.registry.set(kPolicyAuKey, RegValue::dword_value("NoAutoUpdate", 0));
    m.registry.set(kPolicyAuKey, RegValue::qword_value("UseWUServer", 1));

    auto blocked = apply_winupdate(m.platform, false);
    ASSERT_TRUE(blocked.ok());
    EXPECT_EQ(*blocked, (WinUpdateStatus{false, true, true}));
    EXPECT_EQ(m.start_of(kUsoSvc), 4u);
    EXPECT_EQ(m.start_of(kMedic), 4u);
    EXPECT_EQ(m.registry.value_count(kPolicyKey), 10u);
    EXPECT_EQ(m.registry.value_count(kPolicyAuKey), 2u);
    auto stops = std::count_if(m.runner.calls.begin(), m.runner.calls.end(),
                               [](const std::string& c) { return c.rfind("sc stop", 0) == 0; });
    EXPECT_EQ(stops, 2);

    std::string backup = *m.fs.read_file(kBackupPath);
    EXPECT_EQ(backup.rfind("{", 0), 0u);
    EXPECT_EQ(backup.substr(0, backup.find("WUServer") + 11),
              "{\n  \"values\": [\n    [\n      \"SOFTWARE\\\\Policies\\\\Microsoft\\\\Windows\\\\WindowsUpdate\",\n"
              "      \"WUServer\",\n");
    EXPECT_NE(backup.find("\"WUStatusServer\",\n      \"http://wsus.local\"\n"), std::string::npos);
    EXPECT_NE(backup.find("\"UseWUServer\",\n      null\n"), std::string::npos) << "a QWORD is recorded as null";
    EXPECT_NE(backup.find("  \"services\": [\n    [\n      \"wuauserv\",\n      3,\n      0\n    ],"), std::string::npos);
    EXPECT_EQ(backup.back(), '}');

    // A second block keeps the first backup.
    ASSERT_TRUE(apply_winupdate(m.platform, false).ok());
    EXPECT_EQ(*m.fs.read_file(kBackupPath), backup);

    auto restored = apply_winupdate(m.platform, true);
    ASSERT_TRUE(restored.ok());
    EXPECT_EQ(*restored, (WinUpdateStatus{true, false, false}));
    EXPECT_FALSE(m.registry.get(kPolicyKey, "WUServer"));
    EXPECT_EQ(m.registry.get(kPolicyKey, "WUStatusServer")->text(), "http://wsus.local");
    EXPECT_EQ(*m.registry.get(kPolicyAuKey, "NoAutoUpdate")->dword(), 0u);
    EXPECT_FALSE(m.registry.get(kPolicyAuKey, "UseWUServer"));
    EXPECT_EQ(m.start_of(kWuauserv), 3u);
    EXPECT_EQ(m.start_of(kUsoSvc), 2u);
    EXPECT_EQ(*m.registry.get(kUsoSvc, "DelayedAutostart")->dword(), 1u);
    EXPECT_FALSE(m.fs.has(kBackupPath));
}

TEST(WinUpdateBlock, FailuresReplyFailed) {
    Machine unwritable;
    unwritable.fs.fail_writes = true;
    auto result = apply_winupdate(unwritable.platform, false);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "failed");
    EXPECT_EQ(unwritable.registry.value_count(kPolicyKey), 0u) << "nothing changed without a backup";

    Machine refusing;
    refusing.registry.fail_set_names = {"SetDisableUXWUAccess"};
    result = apply_winupdate(refusing.platform, false);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "failed");
    EXPECT_EQ(refusing.registry.value_count(kPolicyKey), 4u);
    EXPECT_EQ(refusing.start_of(kWuauserv), 3u) << "services untouched";
    EXPECT_TRUE(refusing.fs.has(kBackupPath));
}

TEST(WinUpdateRestore, HandEditedBackupWritesOnlyWhatBlockingNames) {
    Machine m;
    m.registry.set(kPolicyKey, RegValue::string("WUServer", "http://127.0.0.1:65535"));
    m.registry.set("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", RegValue::string("Keep", "x"));
    std::string file = R"({
      "services": [["wuauserv", 4, 0], ["UsoSvc", 3, 0], ["UsoSvc", 2, 0], ["Spooler", 4, 0]],
      "values": [
        ["SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "Evil", "C:\\evil.exe"],
        ["SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "Keep", null],
        ["software\\policies\\microsoft\\windows\\windowsupdate", "wuserver", null],
        ["SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate\\AU", "NoAutoUpdate", -5],
        ["SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate", "NoAutoUpdate", 1]
      ],
      "note": {"written": "by hand"}
    })";
    ASSERT_TRUE(m.fs.write_file(kBackupPath, file, platform::Flush::No).ok());
    m.registry.set("SYSTEM\\CurrentControlSet\\Services\\Spooler", RegValue::dword_value("Start", 2));

    auto restored = apply_winupdate(m.platform, true);
    ASSERT_TRUE(restored.ok());
    EXPECT_EQ(*restored, (WinUpdateStatus{true, false, false}));
    const std::string run = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    EXPECT_FALSE(m.registry.get(run, "Evil"));
    EXPECT_EQ(m.registry.get(run, "Keep")->text(), "x");
    EXPECT_FALSE(m.registry.get(kPolicyKey, "WUServer"));
    EXPECT_FALSE(m.registry.get(kPolicyKey, "NoAutoUpdate")) << "not a value blocking writes there";
    EXPECT_EQ(*m.registry.get(kPolicyAuKey, "NoAutoUpdate")->dword(), 0u);
    EXPECT_EQ(m.start_of(kWuauserv), 3u) << "a recorded disabled start is not put back";
    EXPECT_EQ(m.start_of(kUsoSvc), 3u) << "the first triple of a name counts";
    EXPECT_EQ(m.start_of(kMedic), 3u);
    EXPECT_EQ(m.start_of("SYSTEM\\CurrentControlSet\\Services\\Spooler"), 2u);
    for (const auto& call : m.runner.calls) EXPECT_EQ(call.find("Spooler"), std::string::npos) << call;
    EXPECT_FALSE(m.fs.has(kBackupPath));
}

TEST(WinUpdateRestore, WithoutBackup) {
    // Never blocked, wuauserv disabled by hand: only the services are set.
    Machine m;
    m.registry.set(kWuauserv, RegValue::dword_value("Start", 4));
    m.registry.set(kUsoSvc, RegValue::dword_value("Start", 4));
    m.registry.set(kPolicyAuKey, RegValue::dword_value("NoAutoUpdate", 1));
    auto restored = apply_winupdate(m.platform, true);
    ASSERT_TRUE(restored.ok());
    EXPECT_EQ(*restored, (WinUpdateStatus{true, false, false}));
    EXPECT_TRUE(m.registry.get(kPolicyAuKey, "NoAutoUpdate"));
    EXPECT_EQ(m.start_of(kUsoSvc), 2u);
    EXPECT_EQ(*m.registry.get(kUsoSvc, "DelayedAutostart")->dword(), 1u);

    // Blocked with a rejected backup file: the values go, the file goes too.
    Machine b;
    ASSERT_TRUE(apply_winupdate(b.platform, false).ok());
    ASSERT_TRUE(b.fs.write_file(kBackupPath, "\xEF\xBB\xBF{\"values\":[],\"services\":[]}", platform::Flush::No).ok());
    restored = apply_winupdate(b.platform, true);
    ASSERT_TRUE(restored.ok());
    EXPECT_TRUE(restored->enabled);
    EXPECT_EQ(b.registry.value_count(kPolicyKey), 0u);
    EXPECT_TRUE(b.registry.key_exists(platform::RegRoot::LocalMachine, kPolicyKey, platform::RegView::Native64));
    EXPECT_FALSE(b.fs.has(kBackupPath));

    // wuauserv that neither sc nor its key accepts fails the restore and keeps the file.
    Machine f;
    ASSERT_TRUE(f.fs.write_file(kBackupPath, "[[], []]", platform::Flush::No).ok());
    f.sc_fails = true;
    f.registry.fail_set_names = {"Start"};
    auto failed = apply_winupdate(f.platform, true);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text(), "failed");
    EXPECT_TRUE(f.fs.has(kBackupPath));
}

TEST(WinUpdateBackupFile, AcceptedForms) {
    struct Case {
        std::string text;
        bool accepted;
    };
    std::string deep127 = std::string(124, '[') + std::string(124, ']');
    std::string deep128 = std::string(125, '[') + std::string(125, ']');
    const Case cases[] = {
        {R"({"values": [], "services": []})", true},
        {"\t\r\n {\"services\": [], \"values\": []} \n", true},
        {R"({"values": [["k", "n", {"any": [1]}]], "services": [["s", 4294967295, 0]], "x": 1})", true},
        {R"([[["k", "n", null]], [["s", 2, 1]]])", true},
        {R"({"values": [["k", "n", )" + deep127 + R"(]], "services": []})", true},
        {R"({"values": [["k", "n", )" + deep128 + R"(]], "services": []})", false},
        {R"({"values": [], "values": [], "services": []})", false},
        {R"({"values": []})", false},
        {R"([[], [], []])", false},
        {R"({"values": [["k", "n"]], "services": []})", false},
        {R"({"values": [["k", "n", 1, 2]], "services": []})", false},
        {R"({"values": [[1, "n", 1]], "services": []})", false},
        {R"({"values": [], "services": [["s", 4294967296, 0]]})", false},
        {R"({"values": [], "services": [["s", -1, 0]]})", false},
        {R"({"values": [], "services": [["s", 2.0, 0]]})", false},
        {R"({"values": [], "services": [["s", 2e0, 0]]})", false},
        {R"({"values": {}, "services": []})", false},
        {"\xEF\xBB\xBF{\"values\": [], \"services\": []}", false},
        {"", false},
        {R"({"values": [], "services": []} x)", false},
        {"{\"values\": [], \"services\": []}\f", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        EXPECT_EQ(parse_backup(c.text).has_value(), c.accepted);
    }
    Backup backup{{{"K\\k", "n", Json("t")}, {"K", "m", nullptr}}, {}};
    std::string written = backup_file_text(backup);
    EXPECT_EQ(written,
              "{\n  \"values\": [\n    [\n      \"K\\\\k\",\n      \"n\",\n      \"t\"\n    ],\n    [\n      \"K\",\n"
              "      \"m\",\n      null\n    ]\n  ],\n  \"services\": []\n}");
    auto back = parse_backup(written);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->values.size(), 2u);
}

}  // namespace
}  // namespace orvik::winupdate
