#include "win32_test_util.h"

#include "util/text.h"

namespace orvik::platform {
namespace {

using orvik::testing::running_under_wine;
using Win32Files = orvik::testing::Win32TempDir;

TEST_F(Win32Files, StatAndListDescribeFilesAndFolders) {
    ASSERT_TRUE(fs.write_file(path("a.txt"), "hello", Flush::Yes).ok());
    ASSERT_TRUE(fs.create_directory(path("sub")).ok());

    auto file = fs.stat(path("a.txt"));
    ASSERT_TRUE(file.ok()) << file.error().text();
    EXPECT_EQ(file->kind, FileKind::File);
    EXPECT_EQ(file->size, 5u);
    EXPECT_EQ(file->link_count, 1u);
    EXPECT_NE(file->file_id, 0u);
    // Written just now: within a day of the clock.
    int64_t now_ns = services->platform().clock.unix_ms() * 1'000'000;
    EXPECT_LT(std::llabs(file->modified_ns - now_ns), 86'400'000'000'000LL);

    auto folder = fs.stat(path("sub"));
    ASSERT_TRUE(folder.ok());
    EXPECT_TRUE(folder->is_directory());
    EXPECT_EQ(folder->size, 0u);

    auto entries = fs.list(root);
    ASSERT_TRUE(entries.ok());
    ASSERT_EQ(entries->size(), 2u);
    for (const auto& entry : *entries) {
        SCOPED_TRACE(entry.name);
        if (entry.name == "a.txt") {
            EXPECT_EQ(entry.stat.kind, FileKind::File);
            EXPECT_EQ(entry.stat.size, 5u);
        } else {
            EXPECT_EQ(entry.name, "sub");
            EXPECT_EQ(entry.stat.kind, FileKind::Directory);
        }
    }
    EXPECT_TRUE(fs.list(path("sub"))->empty());

    auto missing = fs.stat(path("nope"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), ErrorCode::NotFound);
    EXPECT_FALSE(fs.list(path("nope")).ok());
}

TEST_F(Win32Files, ReadWriteAndReader) {
    std::string bytes(200'000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(fs.write_file(path("blob"), bytes, Flush::No).ok());
    EXPECT_EQ(*fs.read_file(path("blob")), bytes);

    auto reader = fs.open_read(path("blob"));
    ASSERT_TRUE(reader.ok());
    std::string streamed;
    char buffer[4096];
    for (;;) {
        auto got = (*reader)->read(buffer, sizeof(buffer));
        ASSERT_TRUE(got.ok());
        if (*got == 0) break;
        streamed.append(buffer, *got);
    }
    EXPECT_EQ(streamed, bytes);

    // Rewriting truncates.
    ASSERT_TRUE(fs.write_file(path("blob"), "short", Flush::Yes).ok());
    EXPECT_EQ(*fs.read_file(path("blob")), "short");
}

TEST_F(Win32Files, HardLinksShareTheirIdentity) {
    ASSERT_TRUE(fs.write_file(path("one"), "same", Flush::No).ok());
    ASSERT_TRUE(CreateHardLinkW(win32::native_path(path("two")).c_str(), win32::native_path(path("one")).c_str(), nullptr));
    ASSERT_TRUE(fs.write_file(path("other"), "same", Flush::No).ok());
    auto one = fs.stat(path("one")), two = fs.stat(path("two")), other = fs.stat(path("other"));
    ASSERT_TRUE(one.ok() && two.ok() && other.ok());
    EXPECT_EQ(one->volume_id, two->volume_id);
    EXPECT_EQ(one->file_id, two->file_id);
    EXPECT_EQ(one->link_count, 2u);
    EXPECT_NE(one->file_id, other->file_id);

    // An open reader tells the same identity and size without a second lookup of the path.
    auto reader = fs.open_read(path("two"));
    ASSERT_TRUE(reader.ok());
    auto opened = (*reader)->stat();
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened->volume_id, one->volume_id);
    EXPECT_EQ(opened->file_id, one->file_id);
    EXPECT_EQ(opened->link_count, 2u);
    EXPECT_EQ(opened->size, 4u);
    EXPECT_EQ(opened->kind, platform::FileKind::File);
}

TEST_F(Win32Files, RenameReplacesOnlyWhenAsked) {
    ASSERT_TRUE(fs.write_file(path("from"), "new", Flush::No).ok());
    ASSERT_TRUE(fs.write_file(path("to"), "old", Flush::No).ok());
    auto refused = fs.rename(path("from"), path("to"), Replace::No);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), ErrorCode::AlreadyExists);
    ASSERT_TRUE(fs.rename(path("from"), path("to"), Replace::Yes).ok());
    EXPECT_EQ(*fs.read_file(path("to")), "new");
    EXPECT_FALSE(exists(fs, path("from")));
}

TEST_F(Win32Files, CopyReportsProgressAndKeepsTheWriteTime) {
    std::string bytes(3 * 1024 * 1024 + 17, 'z');
    ASSERT_TRUE(fs.write_file(path("big"), bytes, Flush::No).ok());
    std::vector<uint64_t> seen;
    ASSERT_TRUE(fs.copy_file(path("big"), path("copy"), [&](uint64_t done) { seen.push_back(done); }).ok());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), bytes.size());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(fs.stat(path("copy"))->modified_ns, fs.stat(path("big"))->modified_ns);
    EXPECT_EQ(*fs.read_file(path("copy")), bytes);

    auto again = fs.copy_file(path("big"), path("copy"));
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code(), ErrorCode::AlreadyExists);
}

TEST_F(Win32Files, RemovalReportsWhyItFails) {
    ASSERT_TRUE(fs.create_directory(path("full")).ok());
    ASSERT_TRUE(fs.write_file(path("full\\f"), "x", Flush::No).ok());
    EXPECT_EQ(fs.remove_directory(path("full")).error().code(), ErrorCode::NotEmpty);
    EXPECT_EQ(fs.remove_file(path("full")).error().code(), ErrorCode::IsADirectory);
    EXPECT_EQ(fs.remove_directory(path("full\\f")).error().code(), ErrorCode::NotADirectory);
    EXPECT_EQ(fs.remove_file(path("missing")).error().code(), ErrorCode::NotFound);

    // Read-only files stay until the caller clears the attribute.
    ASSERT_TRUE(fs.set_attributes(path("full\\f"), attr::kReadOnly | attr::kHidden).ok());
    EXPECT_EQ(fs.stat(path("full\\f"))->attributes & (attr::kReadOnly | attr::kHidden), attr::kReadOnly | attr::kHidden);
    EXPECT_EQ(fs.remove_file(path("full\\f")).error().code(), ErrorCode::AccessDenied);
    ASSERT_TRUE(fs.set_attributes(path("full\\f"), 0).ok());
    EXPECT_TRUE(fs.remove_file(path("full\\f")).ok());
    EXPECT_TRUE(fs.remove_directory(path("full")).ok());
}

// Removal by name inside an open folder keeps remove_file's rules: links go themselves, never
// what they point to; folders and read-only files are refused; names match regardless of case.
TEST_F(Win32Files, RemovesByNameInsideAnOpenFolder) {
    ASSERT_TRUE(fs.create_directory(path("keep")).ok());
    ASSERT_TRUE(fs.write_file(path("keep\\a.txt"), "a", Flush::No).ok());
    ASSERT_TRUE(fs.create_directory(path("tmp")).ok());
    for (const char* name : {"plain.tmp", "Mixed.TMP", "locked.tmp"})
        ASSERT_TRUE(fs.write_file(path("tmp\\" + std::string(name)), "x", Flush::No).ok());
    ASSERT_TRUE(fs.set_attributes(path("tmp\\locked.tmp"), attr::kReadOnly).ok());
    ASSERT_TRUE(fs.create_directory(path("tmp\\Sub")).ok());
    // Wine implements no junctions: their cases run on Windows only.
    const bool junctions = !running_under_wine();
    if (junctions) {
        ASSERT_TRUE(fs.create_junction(path("tmp\\Jn"), path("keep")).ok());
    }
    auto folder = fs.open_folder(path("TMP"));
    ASSERT_TRUE(folder.ok()) << folder.error().text();
    struct Case {
        const char* name;
        bool removed;
        const char* entry;  // gone when removed, else still there (unless it never was)
    };
    const Case cases[] = {
        {"plain.tmp", true, "plain.tmp"}, {"mixed.tmp", true, "Mixed.TMP"}, {"locked.tmp", false, "locked.tmp"},
        {"Sub", false, "Sub"},            {"Jn", true, "Jn"},               {"missing", false, "missing"},
        {"..\\tmp\\Sub", false, "Sub"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!junctions && std::string(c.name) == "Jn") continue;
        EXPECT_EQ((*folder)->remove_file(c.name).ok(), c.removed);
        EXPECT_EQ(exists(fs, path("tmp\\" + std::string(c.entry))), !c.removed && std::string(c.name) != "missing");
    }
    EXPECT_EQ(*fs.read_file(path("keep\\a.txt")), "a");
    if (junctions) {
        ASSERT_TRUE(fs.create_junction(path("link"), path("keep")).ok());
        EXPECT_FALSE(fs.open_folder(path("link")).ok());
    }
    EXPECT_FALSE(fs.open_folder(path("keep\\a.txt")).ok());
}

// A read-only file goes as it is where the system deletes it so (Windows 10 1809 and later);
// elsewhere it is refused as remove_file refuses it, attribute and all left in place. A folder
// stays either way.
TEST_F(Win32Files, RemovesEvenReadOnlyFilesByNameInsideAnOpenFolder) {
    ASSERT_TRUE(fs.create_directory(path("ro")).ok());
    ASSERT_TRUE(fs.write_file(path("ro\\Locked.tmp"), "x", Flush::No).ok());
    ASSERT_TRUE(fs.set_attributes(path("ro\\Locked.tmp"), attr::kReadOnly).ok());
    ASSERT_TRUE(fs.write_file(path("ro\\plain.tmp"), "x", Flush::No).ok());
    ASSERT_TRUE(fs.create_directory(path("ro\\Sub")).ok());
    auto folder = fs.open_folder(path("ro"));
    ASSERT_TRUE(folder.ok()) << folder.error().text();
    EXPECT_TRUE((*folder)->remove_file_even_read_only("PLAIN.tmp").ok());
    EXPECT_FALSE(exists(fs, path("ro\\plain.tmp")));
    Status locked = (*folder)->remove_file_even_read_only("locked.TMP");
    if (locked.ok()) {
        EXPECT_FALSE(exists(fs, path("ro\\Locked.tmp")));
    } else {
        EXPECT_EQ(locked.error().code(), ErrorCode::AccessDenied);
        auto st = fs.stat(path("ro\\Locked.tmp"));
        ASSERT_TRUE(st.ok());
        EXPECT_TRUE(st->attributes & attr::kReadOnly);
    }
    EXPECT_FALSE((*folder)->remove_file_even_read_only("Sub").ok());
    EXPECT_TRUE(exists(fs, path("ro\\Sub")));
}

// The size and last write are read from the handle the deletion is set on: a file written
// again since it was seen stays, as does a folder in a file's place.
TEST_F(Win32Files, RemovesByNameOnlyTheVersionSeen) {
    ASSERT_TRUE(fs.create_directory(path("seen")).ok());
    ASSERT_TRUE(fs.write_file(path("seen\\same.log"), "seen", Flush::No).ok());
    ASSERT_TRUE(fs.write_file(path("seen\\Grown.log"), "seen", Flush::No).ok());
    ASSERT_TRUE(fs.create_directory(path("seen\\Sub")).ok());
    auto same = fs.stat(path("seen\\same.log"));
    ASSERT_TRUE(same.ok());
    const platform::FileVersion seen{same->size, same->modified_ns};
    ASSERT_TRUE(fs.write_file(path("seen\\Grown.log"), "seen, and more", Flush::No).ok());
    auto folder = fs.open_folder(path("seen"));
    ASSERT_TRUE(folder.ok()) << folder.error().text();
    auto by_name = (*folder)->stat("SAME.log");
    ASSERT_TRUE(by_name.ok()) << by_name.error().text();
    EXPECT_EQ(by_name->size, seen.size);
    EXPECT_EQ(by_name->modified_ns, seen.modified_ns);
    auto grown = (*folder)->remove_file_as_seen("grown.log", seen);
    ASSERT_TRUE(grown.ok()) << grown.error().text();
    EXPECT_FALSE(*grown);
    EXPECT_TRUE(exists(fs, path("seen\\Grown.log")));
    auto sub = (*folder)->remove_file_as_seen("Sub", {0, seen.modified_ns});
    EXPECT_TRUE(sub.ok() && !*sub);
    EXPECT_TRUE(exists(fs, path("seen\\Sub")));
    auto removed = (*folder)->remove_file_as_seen("same.LOG", seen);
    ASSERT_TRUE(removed.ok()) << removed.error().text();
    EXPECT_TRUE(*removed);
    EXPECT_FALSE(exists(fs, path("seen\\same.log")));
}

TEST_F(Win32Files, LongPathsAndExactNames) {
    // Far beyond the classic 260-character limit.
    std::string deep = root;
    while (deep.size() < 400) deep += "\\" + std::string(40, 'd');
    ASSERT_TRUE(create_directories(fs, deep).ok());
    std::string file = deep + "\\file.txt";
    ASSERT_TRUE(fs.write_file(file, "deep", Flush::No).ok());
    EXPECT_EQ(fs.stat(file)->size, 4u);
    EXPECT_EQ(fs.list(deep)->size(), 1u);
    ASSERT_TRUE(fs.copy_file(file, file + ".copy").ok());
    ASSERT_TRUE(fs.rename(file + ".copy", file + ".moved", Replace::No).ok());
    EXPECT_TRUE(fs.remove_file(file + ".moved").ok());

    // Slashes, "." and ".." in the text reach the same file.
    EXPECT_EQ(*fs.read_file(root + "/" + std::string(40, 'd') + "/./../" + deep.substr(root.size() + 1) + "\\file.txt"),
              "deep");

    // A name with a trailing dot is only reachable through the verbatim form; it is listed and
    // removed under its exact name.
    ASSERT_TRUE(fs.write_file(path("dotted."), "x", Flush::No).ok());
    bool listed = false;
    auto entries = fs.list(root);
    ASSERT_TRUE(entries.ok());
    for (const auto& entry : *entries) listed |= entry.name == "dotted.";
    EXPECT_TRUE(listed);
    EXPECT_TRUE(fs.remove_file(path("dotted.")).ok());
    EXPECT_FALSE(exists(fs, path("dotted.")));
}

TEST_F(Win32Files, FinalPathHasNoVerbatimPrefix) {
    ASSERT_TRUE(fs.create_directory(path("Final")).ok());
    auto final_path = fs.final_path(path("Final"));
    ASSERT_TRUE(final_path.ok()) << final_path.error().text();
    EXPECT_TRUE(text::iequals_ascii(*final_path, path("Final"))) << *final_path;
}

TEST_F(Win32Files, JunctionsAreCreatedReadAndRemovedAsThemselves) {
    if (running_under_wine()) GTEST_SKIP() << "Wine implements no junctions (FSCTL_SET_REPARSE_POINT fails)";
    ASSERT_TRUE(fs.create_directory(path("target")).ok());
    ASSERT_TRUE(fs.write_file(path("target\\keep.txt"), "x", Flush::No).ok());
    ASSERT_TRUE(fs.create_junction(path("link"), path("target") + "\\").ok());
    EXPECT_FALSE(fs.create_junction(path("link"), path("target")).ok());

    auto st = fs.stat(path("link"));
    ASSERT_TRUE(st.ok());
    EXPECT_EQ(st->kind, FileKind::Junction);
    EXPECT_EQ(*fs.read_junction(path("link")), path("target"));
    EXPECT_FALSE(fs.read_junction(path("target")).ok());
    EXPECT_TRUE(text::iequals_ascii(*fs.final_path(path("link")), path("target")));
    auto entries = fs.list(root);
    ASSERT_TRUE(entries.ok());
    for (const auto& entry : *entries) {
        if (entry.name == "link") {
            EXPECT_EQ(entry.stat.kind, FileKind::Junction);
        }
    }

    // Removing the junction leaves the target's content alone.
    ASSERT_TRUE(fs.remove_file(path("link")).ok());
    EXPECT_TRUE(exists(fs, path("target\\keep.txt")));
}

}  // namespace
}  // namespace orvik::platform

namespace orvik::platform::win32 {
namespace {

TEST(Win32Paths, NativeFormKeepsNamesAndFoldsDots) {
    struct Case {
        const char* path;
        const wchar_t* native;
    };
    const Case cases[] = {
        {"C:\\Users\\me", L"\\\\?\\C:\\Users\\me"},
        {"c:/Users//me/", L"\\\\?\\c:\\Users\\me"},
        {"C:\\", L"\\\\?\\C:\\"},
        {"C:\\a\\.\\b\\..\\c", L"\\\\?\\C:\\a\\c"},
        {"C:\\..\\..\\x", L"\\\\?\\C:\\x"},                  // never above the root
        {"C:\\dir\\name. ", L"\\\\?\\C:\\dir\\name. "},       // trailing dot and space kept
        {"\\\\server\\share\\a\\..\\b", L"\\\\?\\UNC\\server\\share\\b"},
        {"\\\\server\\share", L"\\\\?\\UNC\\server\\share"},
        {"\\\\?\\C:\\as\\is\\..", L"\\\\?\\C:\\as\\is\\.."},  // verbatim passes unchanged
        {"\\\\.\\PhysicalDrive0", L"\\\\.\\PhysicalDrive0"},
        {"relative/x", L"relative\\x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(native_path(c.path), c.native);
    }
    EXPECT_EQ(plain_path("C:/a/b"), L"C:\\a\\b");
    EXPECT_EQ(plain_path("\\\\?\\UNC\\server\\share\\x"), L"\\\\server\\share\\x");
}

}  // namespace
}  // namespace orvik::platform::win32
