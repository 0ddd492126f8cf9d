#include "optimizer/startup.h"

#include <gtest/gtest.h>

#include "platform/posix/services_posix.h"
#include "platform/reg_file.h"
#include "support/test_machine.h"

namespace orvik::optimizer {
namespace {

using platform::RegRoot;
using platform::RegType;
using platform::RegValue;
using platform::RegView;
using testing::TestMachine;

const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kApproved = std::string(kApprovedKey);
const std::string kUserStartup = "C:\\Users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";

TEST(ExeFromCommand, TakesTheProgramOfACommandLine) {
    struct Case {
        const char* command;
        const char* exe;
    };
    const Case cases[] = {
        {"\"C:\\Program Files\\App\\app.exe\" --hidden", "C:\\Program Files\\App\\app.exe"},
        {"C:\\Tools\\RUN.EXE /quiet", "C:\\Tools\\RUN.EXE"},
        {"ctfmon.exe -n", "ctfmon.exe"},
        {"\"C:\\No end\\x.exe -a", "C:\\No end\\x.exe -a"},
        {" \t\u3000 ", ""},
        {"C:\\a\\tool.exec --x", "C:\\a\\tool.exe"},
        {"rundll32 shell32.dll,Control_RunDLL", "rundll32"},
        {"%windir%\\system32\\SecurityHealthSystray.exe", "%windir%\\system32\\SecurityHealthSystray.exe"},
        {"C:\\x\\tab\there", "C:\\x\\tab\there"},
        {"  \"C:\\q.exe\"  ", "C:\\q.exe"},
    };
    for (const auto& c : cases) EXPECT_EQ(exe_from_command(c.command), c.exe) << c.command;
}

TEST(StartupId, SplitsAtTheFirstSeparatorAndKnowsFiveSources) {
    auto target = parse_startup_id("user::a::b");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->entry, "a::b");
    EXPECT_EQ(target->place.root, RegRoot::CurrentUser);
    EXPECT_EQ(target->place.key, kApproved + "\\Run");
    EXPECT_EQ(parse_startup_id("machine32::Steam")->place.key, kApproved + "\\Run32");
    EXPECT_EQ(parse_startup_id("common_folder::x.lnk")->place.root, RegRoot::LocalMachine);
    EXPECT_EQ(parse_startup_id("user_folder::")->entry, "");
    for (const char* bad : {"User::x", "nothing", "system::x", "", ":user:x", "user:x"})
        EXPECT_FALSE(parse_startup_id(bad)) << bad;
}

TEST(ApprovalValue, IsTwelveBytesWithTheSwitchOffTime) {
    EXPECT_EQ(approval_value(true, 1'700'000'000), std::string("\x02\0\0\0\0\0\0\0\0\0\0\0", 12));
    // 1,700,000,000 s after 1970 is 133,444,736,000,000,000 in FILETIME units.
    std::string off = approval_value(false, 1'700'000'000);
    ASSERT_EQ(off.size(), 12u);
    uint64_t time = 0;
    for (int i = 11; i >= 4; --i) time = time << 8 | static_cast<unsigned char>(off[i]);
    EXPECT_EQ(off.substr(0, 4), std::string("\x03\0\0\0", 4));
    EXPECT_EQ(time, 133'444'736'000'000'000ull);
}

TEST(ApprovalValue, OffExactlyWhenBitZeroOfTheFirstByteIsSet) {
    EXPECT_TRUE(approval_is_off("\x03"));
    EXPECT_TRUE(approval_is_off(std::string("\x07\0\0", 3)));
    EXPECT_FALSE(approval_is_off("\x02"));
    EXPECT_FALSE(approval_is_off("\x06"));
    EXPECT_FALSE(approval_is_off(""));
}

TEST(RegistryValueText, ByType) {
    struct Case {
        const char* name;
        RegValue value;
        const char* text;
    };
    const Case cases[] = {
        {"expand string stays unexpanded", RegValue::string("", "%ProgramFiles%\\a.exe", RegType::ExpandSz),
         "%ProgramFiles%\\a.exe"},
        {"multi string", RegValue::multi_string("", {"a", "b"}), "a\nb"},
        {"odd byte ignored", RegValue{"", RegType::Sz, std::string("a\0b\0c", 5)}, "ab"},
        {"dword", RegValue::dword_value("", 4000000000u), "4000000000"},
        {"qword", RegValue::qword_value("", 1ull << 40), "1099511627776"},
        {"short dword", RegValue{"", RegType::Dword, std::string("\x01\x02", 2)}, "[1, 2]"},
        {"binary", RegValue::binary("", std::string("\x00\xff\x10", 3)), "[0, 255, 16]"},
        {"empty binary", RegValue::binary("", ""), "[]"},
        {"big endian dword", RegValue{"", RegType::DwordBigEndian, std::string("\0\0\0\x01", 4)}, "[0, 0, 0, 1]"},
    };
    for (const auto& c : cases) EXPECT_EQ(registry_value_text(c.value), c.text) << c.name;
}

TEST(SortByLowercaseLabel, IsStableAndByteOrdered) {
    std::vector<std::string> rows{"beta", "Alpha", "alpha", "", "Ärger", "zeta"};
    sort_by_lowercase_label(rows, [](const std::string& row) -> const std::string& { return row; });
    EXPECT_EQ(rows, (std::vector<std::string>{"", "Alpha", "alpha", "beta", "zeta", "Ärger"}));
}

class StartupList : public ::testing::Test {
protected:
    const StartupItem* find(const std::vector<StartupItem>& items, std::string_view id) {
        for (const auto& item : items)
            if (item.id == id) return &item;
        return nullptr;
    }
    TestMachine m;
};

TEST_F(StartupList, ReadsTheRunKeysAndFoldersWithTheirApproval) {
    m.set_reg(RegRoot::CurrentUser, kRun, RegValue::string("Zed", "\"C:\\z.exe\" -a"));
    m.set_reg(RegRoot::CurrentUser, kRun, RegValue::string("", "C:\\default.exe"));
    m.set_reg(RegRoot::CurrentUser, kRun, RegValue{"odd type", static_cast<RegType>(12), "xx"});
    m.set_reg(RegRoot::LocalMachine, kRun, RegValue::string("Tray", "tray.exe /s"));
    m.set_reg(RegRoot::LocalMachine, kRun, RegValue::string("tray", "Tray2.exe"), RegView::Wow64_32);
    m.set_reg(RegRoot::CurrentUser, kApproved + "\\Run", RegValue::binary("Zed", std::string("\x07", 1)));
    m.set_reg(RegRoot::LocalMachine, kApproved + "\\Run", RegValue::binary("Tray", std::string("\x06\0", 2)));
    m.set_reg(RegRoot::LocalMachine, kApproved + "\\Run32", RegValue::binary("tray", ""));
    m.add_file(kUserStartup + "\\Notes.lnk");
    m.add_file(kUserStartup + "\\backup.tar.gz");
    m.add_file(kUserStartup + "\\.hidden");
    m.add_file(kUserStartup + "\\DESKTOP.INI");
    m.add_dir(kUserStartup + "\\Sub Folder");
    m.set_reg(RegRoot::CurrentUser, kApproved + "\\StartupFolder", RegValue::binary("Notes.lnk", std::string("\x03", 1)));
    m.add_file("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp\\VPN.lnk");

    auto items = list_startup_items(m.platform());
    std::vector<std::string> ids;
    for (const auto& item : items) ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"user::", "user_folder::.hidden", "user_folder::backup.tar.gz",
                                             "user_folder::Notes.lnk", "user_folder::Sub Folder", "machine::Tray",
                                             "machine32::tray", "common_folder::VPN.lnk", "user::Zed"}));
    EXPECT_EQ(find(items, "user::Zed")->exe, "C:\\z.exe");
    EXPECT_FALSE(find(items, "user::Zed")->enabled);
    EXPECT_TRUE(find(items, "machine::Tray")->enabled);
    EXPECT_TRUE(find(items, "machine32::tray")->enabled);
    EXPECT_EQ(find(items, "machine32::tray")->command, "Tray2.exe");
    const StartupItem* notes = find(items, "user_folder::Notes.lnk");
    EXPECT_EQ(notes->name, "Notes");
    EXPECT_EQ(notes->command, kUserStartup + "\\Notes.lnk");
    EXPECT_EQ(notes->exe, notes->command);
    EXPECT_FALSE(notes->enabled);
    EXPECT_EQ(find(items, "user_folder::backup.tar.gz")->name, "backup.tar");
    EXPECT_EQ(find(items, "user_folder::.hidden")->name, "");
    EXPECT_EQ(find(items, "user_folder::Sub Folder")->name, "Sub Folder");
    std::vector<std::string> keys;
    Json json = startup_item_json(*notes);
    for (auto& [key, _] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "command", "exe", "source", "enabled"}));
}

TEST_F(StartupList, WithoutTheFolderVariablesTheFoldersGiveNothing) {
    m.add_file(kUserStartup + "\\Notes.lnk");
    m.unset_env("APPDATA");
    m.unset_env("PROGRAMDATA");
    EXPECT_TRUE(list_startup_items(m.platform()).empty());
}

TEST_F(StartupList, SwitchingWritesTheApprovalValueWithTheClockTime) {
    m.clock().set_unix_ms(1'700'000'000'999);
    m.set_reg(RegRoot::LocalMachine, kRun, RegValue::string("Not::There", "x.exe"), RegView::Wow64_32);
    ASSERT_TRUE(startup_set(m.platform(), "machine32::Not::There", false).ok());
    auto value = m.registry().value(RegRoot::LocalMachine, kApproved + "\\Run32", "Not::There", RegView::Native64);
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(value->type, RegType::Binary);
    EXPECT_EQ(value->data, approval_value(false, 1'700'000'000));

    ASSERT_TRUE(startup_set(m.platform(), "machine32::Not::There", true).ok());
    EXPECT_EQ(m.registry().value(RegRoot::LocalMachine, kApproved + "\\Run32", "Not::There", RegView::Native64)->data,
              std::string(12, '\0').replace(0, 1, "\x02"));
    // The Run key itself is never touched.
    auto run = m.registry().values(RegRoot::LocalMachine, kRun, RegView::Wow64_32);
    ASSERT_TRUE(run.ok());
    ASSERT_EQ(run->size(), 1u);
    EXPECT_EQ((*run)[0].text(), "x.exe");

    auto bad = startup_set(m.platform(), "User::x", false);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text(), "bad id");
}

TEST_F(StartupList, SwitchesOnlyListedEntriesAndNeverBreaksTheRegistryFile) {
    // A Startup-folder file whose name holds a line feed is listed, but its approval value
    // cannot be stored: the switch fails and the registry stays whole.
    m.add_file(kUserStartup + "\\evil\nname.lnk");
    auto items = list_startup_items(m.platform());
    ASSERT_NE(find(items, "user_folder::evil\nname.lnk"), nullptr);
    EXPECT_FALSE(startup_set(m.platform(), "user_folder::evil\nname.lnk", false).ok());
    // Ids the list does not show, of any name.
    for (const char* id : {"user::evil\nname", "user::Nothing", "user_folder::missing.lnk", "machine::"}) {
        auto result = startup_set(m.platform(), id, false);
        ASSERT_FALSE(result.ok()) << id;
        EXPECT_EQ(result.error().text(), "bad id") << id;
    }
    EXPECT_FALSE(m.registry().key_exists(RegRoot::CurrentUser, std::string(kApprovedKey) + "\\Run", RegView::Native64));
    auto blocks = platform::regfile::parse(*platform::posix::read_host_file(m.machine().registry_file()));
    ASSERT_TRUE(blocks.ok()) << blocks.error().text();
    EXPECT_TRUE(m.registry().key_exists(RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services", RegView::Native64));
}

}  // namespace
}  // namespace orvik::optimizer
