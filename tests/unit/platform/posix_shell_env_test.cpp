#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_machine.h"
#include "util/text.h"

namespace orvik::testing {
namespace {

using platform::KnownFolder;

TEST(PosixShell, RecycleBinWritesTheRecordBeforeMovingTheItem) {
    // Each case fails one of the two steps; neither may leave an item without its record
    // (which nothing could list or restore) nor a record without its item.
    TestMachine m;
    auto& shell = m.platform().shell;
    std::string bin = "C:\\$Recycle.Bin\\" + m.machine().config()["user_sid"].get<std::string>();
    // "$R" + 6 + "." + 246 = 255 bytes, the longest name: the record's temporary name is longer.
    const std::string long_name = "C:\\Users\\me\\a." + std::string(246, 'x');
    m.add_file(long_name, "kept");
    m.add_file("C:\\Users\\me\\b.txt", "b");
    m.add_file("C:\\Users\\me\\c.txt", "c");
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"the record cannot be written", long_name},
        {"the move fails (a folder into its own bin)", "C:\\$Recycle.Bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(shell.send_to_recycle_bin(c.path).ok());
        EXPECT_TRUE(m.exists(c.path));
        auto entries = m.fs().list(bin);
        EXPECT_TRUE(!entries.ok() || entries->empty());
    }
    EXPECT_EQ(m.read(long_name), "kept");

    // A record left by a process ended before the move is not listed, and its id is not reused.
    ASSERT_TRUE(shell.send_to_recycle_bin("C:\\Users\\me\\b.txt").ok());
    auto entries = m.fs().list(bin);
    ASSERT_TRUE(entries.ok());
    ASSERT_EQ(entries->size(), 2u);
    std::string item = (*entries)[0].name.rfind("$R", 0) == 0 ? (*entries)[0].name : (*entries)[1].name;
    ASSERT_TRUE(m.fs().remove_file(bin + "\\" + item).ok());
    EXPECT_TRUE(shell.recycle_bin_items().empty());
    ASSERT_TRUE(shell.send_to_recycle_bin("C:\\Users\\me\\c.txt").ok());
    auto items = shell.recycle_bin_items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].original_path, "C:\\Users\\me\\c.txt");
}

TEST(PosixShell, RecycleBinKeepsTheOriginalPathAndEmpties) {
    TestMachine m;
    m.add_drive("E:", "USB", /*removable=*/true);
    m.add_file("C:\\Users\\me\\Documents\\a.txt", std::string(1000, 'a'));
    m.add_file("D:\\data\\b.bin", std::string(500, 'b'));
    m.add_file("E:\\c.txt", "c");
    auto& shell = m.platform().shell;
    EXPECT_TRUE(shell.has_recycle_bin("C:\\x"));
    EXPECT_FALSE(shell.has_recycle_bin("E:\\c.txt"));
    EXPECT_EQ(shell.recycle_bin_info()->items, 0u);

    ASSERT_TRUE(shell.send_to_recycle_bin("C:\\Users\\me\\Documents\\a.txt").ok());
    ASSERT_TRUE(shell.send_to_recycle_bin("d:\\DATA\\b.bin").ok());
    ASSERT_TRUE(shell.send_to_recycle_bin("E:\\c.txt").ok());  // no bin: deleted
    EXPECT_TRUE(shell.send_to_recycle_bin("C:\\missing").error().is(ErrorCode::NotFound));
    EXPECT_FALSE(m.exists("C:\\Users\\me\\Documents\\a.txt"));
    EXPECT_FALSE(m.exists("E:\\c.txt"));
    auto info = shell.recycle_bin_info();
    EXPECT_EQ(info->items, 2u);
    EXPECT_EQ(info->bytes, 1500u);
    // The bin's items by the paths they were deleted from.
    auto items = shell.recycle_bin_items();
    std::vector<std::pair<std::string, uint64_t>> listed;
    for (const auto& item : items) listed.emplace_back(item.original_path, item.size);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, uint64_t>>{{"C:\\Users\\me\\Documents\\a.txt", 1000},
                                                                   {"d:\\DATA\\b.bin", 500}}));

    // The $I record names the original path (UTF-16LE after a 28-byte header).
    std::string bin = "C:\\$Recycle.Bin\\" + m.machine().config()["user_sid"].get<std::string>();
    auto entries = m.fs().list(bin);
    ASSERT_TRUE(entries.ok());
    ASSERT_EQ(entries->size(), 2u);
    const auto& record_entry = (*entries)[0].name.rfind("$I", 0) == 0 ? (*entries)[0] : (*entries)[1];
    std::string record = m.read(bin + "\\" + record_entry.name);
    std::u16string original;
    for (size_t i = 28; i + 1 < record.size(); i += 2)
        original.push_back(static_cast<char16_t>(static_cast<unsigned char>(record[i]) |
                                                 (static_cast<unsigned char>(record[i + 1]) << 8)));
    EXPECT_EQ(text::utf8_from_utf16(original), std::string("C:\\Users\\me\\Documents\\a.txt") + '\0');
    EXPECT_EQ(record_entry.name.substr(record_entry.name.size() - 4), ".txt");

    // Behind a junction the item goes to the bin of the drive it lies on.
    m.add_file("D:\\moved\\c.txt", "cc");
    m.add_junction("C:\\Users\\me\\Moved", "D:\\moved");
    ASSERT_TRUE(shell.send_to_recycle_bin("C:\\Users\\me\\Moved\\c.txt").ok());
    std::string d_bin = "D:\\$Recycle.Bin\\" + m.machine().config()["user_sid"].get<std::string>();
    EXPECT_EQ(m.fs().list(d_bin)->size(), 4u);
    EXPECT_EQ(m.fs().list(bin)->size(), 2u);

    ASSERT_TRUE(shell.empty_recycle_bin().ok());
    EXPECT_EQ(shell.recycle_bin_info()->items, 0u);
    EXPECT_TRUE(m.exists(bin));

    m.set_clipboard("secret");
    ASSERT_TRUE(shell.clear_clipboard().ok());
    EXPECT_TRUE(m.state()["clipboard"].is_null());
}

// As on Windows, a read-only item is not deleted: it stays with its record, and the emptying
// says access was denied.
TEST(PosixShell, EmptyingLeavesReadOnlyItemsAndSaysSo) {
    TestMachine m;
    m.add_file("C:\\Users\\me\\keep.txt", std::string(300, 'k'));
    m.add_file("C:\\Users\\me\\go.txt", std::string(200, 'g'));
    auto& shell = m.platform().shell;
    ASSERT_TRUE(m.platform().fs.set_attributes("C:\\Users\\me\\keep.txt", platform::attr::kReadOnly).ok());
    ASSERT_TRUE(shell.send_to_recycle_bin("C:\\Users\\me\\keep.txt").ok());
    ASSERT_TRUE(shell.send_to_recycle_bin("C:\\Users\\me\\go.txt").ok());
    auto emptied = shell.empty_recycle_bin();
    ASSERT_FALSE(emptied.ok());
    EXPECT_TRUE(emptied.error().is(ErrorCode::AccessDenied));
    EXPECT_EQ(shell.recycle_bin_info()->items, 1u);
    EXPECT_EQ(shell.recycle_bin_info()->bytes, 300u);
    auto left = shell.recycle_bin_items();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].original_path, "C:\\Users\\me\\keep.txt");
}

// A process ended during a delete to the bin leaves an unfinished record ("$I<id><ext>.tmp") or
// a record without its item; the first delete to that bin after the next start, or the
// emptying, removes them. Items and records of items stay, also an item whose own name ends in
// ".tmp".
TEST(PosixShell, LeftoversOfAnEndedDeleteGoAtTheNextOneAndAtEmptying) {
    TestMachine m;
    std::string bin = "C:\\$Recycle.Bin\\" + m.machine().config()["user_sid"].get<std::string>();
    m.add_file("C:\\Users\\me\\old.tmp", "kept");
    ASSERT_TRUE(m.platform().shell.send_to_recycle_bin("C:\\Users\\me\\old.tmp").ok());
    // The next start: the machine's services anew over the same folder.
    auto machine = platform::posix::Machine::open(m.folder());
    ASSERT_TRUE(machine.ok());
    platform::posix::MachineServices next(std::move(*machine), m.clock());
    auto& shell = next.platform().shell;
    auto names = [&] {
        std::vector<std::string> out;
        auto entries = m.fs().list(bin);
        EXPECT_TRUE(entries.ok());
        for (const auto& entry : entries.ok() ? *entries : std::vector<platform::DirEntry>()) out.push_back(entry.name);
        std::sort(out.begin(), out.end());
        return out;
    };
    auto pair = names();
    ASSERT_EQ(pair.size(), 2u);
    for (const auto& step : {"delete", "empty"}) {
        SCOPED_TRACE(step);
        m.add_file(bin + "\\$IAB12CD.bin.tmp", "half a record");
        m.add_file(bin + "\\$IEF34GH.txt", "a record whose item never came");
        m.add_file(bin + "\\" + pair[0] + ".tmp", "the unfinished record of a .tmp item");
        if (std::string_view(step) == "delete") {
            m.add_file("C:\\Users\\me\\new.txt", "n");
            ASSERT_TRUE(shell.send_to_recycle_bin("C:\\Users\\me\\new.txt").ok());
            auto left = names();
            EXPECT_EQ(left.size(), 4u);  // the two pairs
            for (const auto& name : pair) EXPECT_NE(std::find(left.begin(), left.end(), name), left.end());
            EXPECT_EQ(shell.recycle_bin_items().size(), 2u);
        } else {
            // A read-only item stays, with its record.
            ASSERT_TRUE(m.fs().set_attributes(bin + "\\" + pair[1], platform::attr::kReadOnly).ok());
            EXPECT_FALSE(shell.empty_recycle_bin().ok());
            EXPECT_EQ(names(), pair);
        }
    }
}

// Emptying removes an item's record only once its data is gone: an item that could not be
// removed stays listed and restorable.
TEST(PosixShell, EmptyingKeepsTheRecordOfAnItemThatStays) {
    TestMachine m;
    auto& shell = m.platform().shell;
    m.add_file("C:\\Users\\me\\Folder\\Inner\\stuck.txt", "s");
    m.add_file("C:\\Users\\me\\go.txt", "g");
    ASSERT_TRUE(shell.send_to_recycle_bin("C:\\Users\\me\\Folder").ok());
    ASSERT_TRUE(shell.send_to_recycle_bin("C:\\Users\\me\\go.txt").ok());
    std::string item;
    auto entries = m.fs().list("C:\\$Recycle.Bin\\" + m.machine().config()["user_sid"].get<std::string>());
    ASSERT_TRUE(entries.ok());
    for (const auto& entry : *entries)
        if (entry.name.rfind("$R", 0) == 0 && entry.stat.kind == platform::FileKind::Directory) item = entry.name;
    ASSERT_FALSE(item.empty());
    std::string inner = *m.machine().to_host("C:\\$Recycle.Bin\\" +
                                              m.machine().config()["user_sid"].get<std::string>() + "\\" + item + "\\Inner");
    // A file that cannot be removed: immutable where we may set that, else in a folder we may not
    // change. Released again however the test ends, so that the fixture can go.
    struct Stuck {
        std::string folder;
        ImmutableFile file;
        bool locked = false;
        void release() {
            file.release();
            if (locked) locked = ::chmod(folder.c_str(), 0700) != 0;
        }
        ~Stuck() { release(); }
    } stuck{inner, ImmutableFile(inner + "/stuck.txt")};
    stuck.locked = !stuck.file.made() && ::geteuid() != 0 && ::chmod(inner.c_str(), 0500) == 0;
    if (!stuck.file.made() && !stuck.locked) GTEST_SKIP() << "no way to make a file stay here";

    EXPECT_FALSE(shell.empty_recycle_bin().ok());
    auto left = shell.recycle_bin_items();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].original_path, "C:\\Users\\me\\Folder");

    stuck.release();
    EXPECT_TRUE(shell.empty_recycle_bin().ok());
    EXPECT_TRUE(shell.recycle_bin_items().empty());
}

TEST(PosixEnv, AnswersFromTheMachine) {
    TestMachine m;
    auto& env = m.platform().env;
    m.set_indirect_string("@shell32.dll,-8506", "Open in Terminal");
    struct Case {
        const char* name;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"APPDATA", "C:\\Users\\me\\AppData\\Roaming"},
        {"appdata", "C:\\Users\\me\\AppData\\Roaming"},
        {"WINDIR", "C:\\Windows"},
        {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
        {"NOT_SET", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(env.get(c.name), c.value);
    }
    EXPECT_EQ(env.known_folder(KnownFolder::Startup).value_or(""),
              "C:\\Users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup");
    EXPECT_EQ(env.temp_dir(), "C:\\Users\\me\\AppData\\Local\\Temp");
    m.set_env("TEMP", "D:\\Tmp\\");
    EXPECT_EQ(env.temp_dir(), "D:\\Tmp");
    m.set_known_folder(KnownFolder::SkyDrive, "");
    EXPECT_FALSE(env.known_folder(KnownFolder::SkyDrive).has_value());
    EXPECT_EQ(env.user_name(), "me");
    EXPECT_EQ(env.user_ui_language(), 1033);
    m.set_config("ui_language", 1055);
    EXPECT_EQ(env.user_ui_language(), 1055);
    EXPECT_EQ(env.resolve_indirect_string("@SHELL32.dll,-8506"), "Open in Terminal");
    EXPECT_EQ(env.resolve_indirect_string("@shell32.dll,-1"), "");
    EXPECT_EQ(env.resolve_indirect_string("Plain"), "Plain");
}

TEST(PosixVolumes, ListsDrivesInLetterOrder) {
    TestMachine m;
    m.add_drive("F:", "Stick", true);
    ASSERT_TRUE(m.machine()
                    .update_config([](Json& c) {
                        c["drives"]["D:"]["free"] = 1000;
                        c["drives"]["D:"]["total"] = 5000;
                    })
                    .ok());
    auto list = m.platform().volumes.list();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].mount, "C:\\");
    EXPECT_EQ(list[1].free, 1000u);
    EXPECT_EQ(list[1].total, 5000u);
    EXPECT_EQ(list[2].mount, "F:\\");
    EXPECT_TRUE(list[2].removable);
    EXPECT_EQ(list[2].file_system, "FAT32");
    EXPECT_EQ(*m.platform().volumes.free_space("d:\\x"), 1000u);
    EXPECT_GT(*m.platform().volumes.free_space("C:\\"), 0u);
    EXPECT_FALSE(m.platform().volumes.free_space("Q:\\").ok());
}

}  // namespace
}  // namespace orvik::testing
