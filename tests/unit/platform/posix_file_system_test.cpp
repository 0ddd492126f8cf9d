#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <optional>

#include <gtest/gtest.h>

#include "support/test_machine.h"

namespace orvik::testing {
namespace {

using platform::FileKind;
using platform::Flush;
using platform::Replace;
namespace attr = platform::attr;

TEST(PosixFileSystem, MapsPathsWithCaseFallback) {
    TestMachine m;
    m.add_file("C:\\Users\\me\\Documents\\Report.TXT", "x");
    m.add_file("C:\\Users\\me\\Documents\\Both", "upper");
    ::symlink("unused", (m.host_path("C:\\Users\\me\\Documents") + "/both").c_str());  // an exact name wins
    const std::string root = m.machine().drive("C:")->folder;
    struct Case {
        const char* path;
        std::string host;
    };
    const Case cases[] = {
        {"C:\\Users\\me\\Documents\\Report.TXT", root + "/Users/me/Documents/Report.TXT"},
        {"c:/users/ME/documents/report.txt", root + "/Users/me/Documents/Report.TXT"},
        {"C:\\Users\\me\\Documents\\both", root + "/Users/me/Documents/both"},
        {"C:\\USERS\\me\\Documents\\new\\file", root + "/Users/me/Documents/new/file"},
        {"C:\\Users\\..\\..\\..\\Windows", root + "/Windows"},
        {"C:\\", root},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(m.host_path(c.path), c.host);
    }
    EXPECT_EQ(m.read("C:\\USERS\\ME\\DOCUMENTS\\REPORT.txt"), "x");
    for (const char* bad : {"Users\\me", "\\Users", "Q:\\x"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(m.fs().stat(bad).ok());
    }
    EXPECT_EQ(*m.machine().to_windows(root + "/Users/me"), "C:\\Users\\me");
    EXPECT_FALSE(m.machine().to_windows("/etc").has_value());
}

// A path of many components maps in time proportional to its length; one longer than Windows'
// limit (32,767 UTF-16 units) is refused the way Windows refuses it.
TEST(PosixFileSystem, MapsDeepPathsAndRefusesOverlongOnes) {
    TestMachine m;
    std::string deep = "C:\\Deep";
    for (int i = 0; i < 40; ++i) deep += "\\Level";
    m.add_file(deep + "\\File.txt", "x");
    std::string respelled = deep + "\\FILE.TXT";
    for (char& c : respelled) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(m.read(respelled), "x");

    std::string many = "C:";
    while (many.size() < 32767 - 2) many += "\\a";
    auto near_limit = m.fs().stat(many);
    ASSERT_FALSE(near_limit.ok());
    EXPECT_EQ(near_limit.error().text().find("os error 206"), std::string::npos);
    // A character outside the basic plane counts two units: 16,383 of them are over the limit.
    std::string faces = "C:\\";
    for (int i = 0; i < 16383; ++i) faces += "\xF0\x9F\x98\x80";
    for (const std::string& over : {many + "\\abc", faces}) {
        auto refused = m.fs().stat(over);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().text(), "The filename or extension is too long. (os error 206)");
    }
}

TEST(PosixFileSystem, ReportsJunctionsAndSymlinks) {
    TestMachine m;
    m.add_file("D:\\Target\\inner.txt", "data");
    m.add_file("C:\\file.txt", "f");
    m.add_junction("C:\\Junction", "D:\\Target");
    m.add_symlink("C:\\Relative", "..\\..\\drives\\D\\Target");
    m.add_symlink("C:\\Outside", "/etc");
    ::symlink(m.host_path("C:\\file.txt").c_str(), m.host_path("C:\\ToFile").c_str());
    struct Case {
        const char* path;
        FileKind kind;
        uint32_t attributes;
    };
    const Case cases[] = {
        {"C:\\Junction", FileKind::Junction, attr::kDirectory | attr::kReparsePoint},
        {"C:\\Relative", FileKind::Symlink, attr::kDirectory | attr::kReparsePoint},
        {"C:\\Outside", FileKind::Symlink, attr::kDirectory | attr::kReparsePoint},
        {"C:\\ToFile", FileKind::Symlink, attr::kReparsePoint},
        {"C:\\file.txt", FileKind::File, attr::kArchive},
        {"D:\\Target", FileKind::Directory, attr::kDirectory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto st = m.fs().stat(c.path);
        ASSERT_TRUE(st.ok());
        EXPECT_EQ(st->kind, c.kind);
        EXPECT_EQ(st->attributes, c.attributes);
    }
    EXPECT_EQ(*m.fs().read_junction("C:\\Junction"), "D:\\Target");
    EXPECT_FALSE(m.fs().read_junction("C:\\Relative").ok());
    EXPECT_FALSE(m.fs().read_junction("D:\\Target").ok());
    EXPECT_EQ(*m.fs().final_path("C:\\junction\\INNER.txt"), "D:\\Target\\inner.txt");
    auto listed = m.fs().list("C:\\");
    ASSERT_TRUE(listed.ok());
    bool saw_junction = false;
    for (const auto& e : *listed)
        if (e.name == "Junction") saw_junction = e.stat.kind == FileKind::Junction;
    EXPECT_TRUE(saw_junction);
}

TEST(PosixFileSystem, RemoveNeverFollowsALink) {
    TestMachine m;
    m.add_file("D:\\Keep\\a.txt", "a");
    m.add_file("D:\\Keep\\b.txt", "b");
    m.add_junction("C:\\J1", "D:\\Keep");
    m.add_junction("C:\\J2", "D:\\Keep");
    m.add_symlink("C:\\S1", "..\\..\\drives\\D\\Keep\\a.txt");
    EXPECT_TRUE(m.fs().remove_directory("C:\\J1").ok());
    EXPECT_TRUE(m.fs().remove_file("C:\\J2").ok());
    EXPECT_TRUE(m.fs().remove_file("C:\\S1").ok());
    EXPECT_FALSE(m.exists("C:\\J1"));
    EXPECT_FALSE(m.exists("C:\\J2"));
    EXPECT_FALSE(m.exists("C:\\S1"));
    EXPECT_EQ(m.read("D:\\Keep\\a.txt"), "a");
    EXPECT_EQ(m.read("D:\\Keep\\b.txt"), "b");
    // A real folder is removed only when empty, and never by remove_file.
    EXPECT_TRUE(m.fs().remove_directory("D:\\Keep").error().is(ErrorCode::NotEmpty));
    EXPECT_TRUE(m.fs().remove_file("D:\\Keep").error().is(ErrorCode::AccessDenied));
    EXPECT_TRUE(m.fs().remove_file("D:\\missing").error().is(ErrorCode::NotFound));
}

// Beside the files of `folder` (one level below a drive): a subfolder, and a junction and a
// link that point at D:\\Keep and its file.
void add_folder_and_links(TestMachine& m, const std::string& folder) {
    m.add_dir(folder + "\\Sub");
    m.add_junction(folder + "\\Jn", "D:\\Keep");
    m.add_symlink(folder + "\\ToFile", "..\\..\\..\\drives\\D\\Keep\\a.txt");
}

// Removal finds the entry in another spelling, and an exact spelling always wins.
// Removal by name inside an open folder keeps remove_file's rules: links go themselves, never
// what they point to; folders and read-only files are refused; names are matched regardless
// of case; a folder opened is the folder itself, never a link in its place.
TEST(PosixFileSystem, RemovesByNameInsideAnOpenFolder) {
    TestMachine m;
    m.add_file("D:\\Keep\\a.txt", "a");
    m.add_file("C:\\Tmp\\plain.tmp", "x");
    m.add_file("C:\\Tmp\\Mixed.TMP", "x");
    m.add_file("C:\\Tmp\\locked.tmp", "x");
    m.set_attributes("C:\\Tmp\\locked.tmp", attr::kReadOnly);
    add_folder_and_links(m, "C:\\Tmp");
    auto folder = m.fs().open_folder("C:\\tmp");
    ASSERT_TRUE(folder.ok());
    struct Case {
        const char* name;
        bool removed;
        const char* gone;  // the entry that must be gone (or stay) afterwards
    };
    const Case cases[] = {
        {"plain.tmp", true, "C:\\Tmp\\plain.tmp"},    {"mixed.tmp", true, "C:\\Tmp\\Mixed.TMP"},
        {"locked.tmp", false, "C:\\Tmp\\locked.tmp"}, {"Sub", false, "C:\\Tmp\\Sub"},
        {"Jn", true, "C:\\Tmp\\Jn"},                  {"ToFile", true, "C:\\Tmp\\ToFile"},
        {"missing", false, "C:\\Tmp\\missing"},       {"..\\Tmp\\plain.tmp", false, "C:\\Tmp\\Sub"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((*folder)->remove_file(c.name).ok(), c.removed);
        EXPECT_EQ(m.exists(c.gone), !c.removed && std::string(c.name) != "missing");
    }
    EXPECT_EQ(m.read("D:\\Keep\\a.txt"), "a");
    m.add_junction("C:\\Link", "D:\\Keep");
    EXPECT_FALSE(m.fs().open_folder("C:\\Link").ok());
    EXPECT_FALSE(m.fs().open_folder("C:\\Tmp\\locked.tmp").ok());
}

// Removal that disregards read-only: the file goes with one unlink and nothing is looked at
// first, so the unlink's own refusals must keep the rest of remove_file's rules: a folder
// stays, links go themselves, names match regardless of case and never leave the folder.
TEST(PosixFileSystem, RemovesEvenReadOnlyFilesByNameInsideAnOpenFolder) {
    TestMachine m;
    m.add_file("D:\\Keep\\a.txt", "a");
    m.add_file("C:\\Tmp\\Locked.TMP", "x");
    m.set_attributes("C:\\Tmp\\Locked.TMP", attr::kReadOnly);
    m.add_file("C:\\Tmp\\plain.tmp", "x");
    add_folder_and_links(m, "C:\\Tmp");
    auto folder = m.fs().open_folder("C:\\tmp");
    ASSERT_TRUE(folder.ok());
    struct Case {
        const char* name;
        std::optional<ErrorCode> refused;
        const char* entry;  // gone when removed, else as it was
    };
    const Case cases[] = {
        {"locked.tmp", std::nullopt, "C:\\Tmp\\Locked.TMP"},
        {"plain.tmp", std::nullopt, "C:\\Tmp\\plain.tmp"},
        {"Sub", ErrorCode::AccessDenied, "C:\\Tmp\\Sub"},
        {"Jn", std::nullopt, "C:\\Tmp\\Jn"},
        {"ToFile", std::nullopt, "C:\\Tmp\\ToFile"},
        {"missing", ErrorCode::NotFound, nullptr},
        {"..\\Tmp\\plain.tmp", ErrorCode::InvalidArgument, nullptr},
        {"..", ErrorCode::InvalidArgument, "C:\\Tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Status removed = (*folder)->remove_file_even_read_only(c.name);
        ASSERT_EQ(removed.ok(), !c.refused);
        if (c.refused) {
            EXPECT_EQ(removed.error().code(), *c.refused);
        }
        if (c.entry) {
            EXPECT_EQ(m.exists(c.entry), c.refused.has_value());
        }
    }
    EXPECT_EQ(m.read("D:\\Keep\\a.txt"), "a");
    EXPECT_TRUE(m.exists("D:\\Keep"));
}

// A removal of the version seen: the entry is looked at on the open folder and goes only while
// it is still a plain file of that size and last write; a changed file, a link or a folder in
// its place stays.
TEST(PosixFileSystem, RemovesByNameOnlyTheVersionSeen) {
    TestMachine m;
    m.add_file("D:\\Keep\\a.txt", "a");
    for (const char* name : {"same.log", "Grown.log", "touched.log", "ro.log"}) m.add_file(std::string("C:\\Tmp\\") + name, "seen");
    m.set_attributes("C:\\Tmp\\ro.log", attr::kReadOnly);
    add_folder_and_links(m, "C:\\Tmp");
    auto seen_of = [&](const std::string& path) {
        auto st = m.fs().stat(path);
        EXPECT_TRUE(st.ok());
        return platform::FileVersion{st.ok() ? st->size : 0, st.ok() ? st->modified_ns : 0};
    };
    const platform::FileVersion seen = seen_of("C:\\Tmp\\same.log");
    m.add_file("C:\\Tmp\\Grown.log", "seen, and more");
    auto touched = seen_of("C:\\Tmp\\touched.log");
    ASSERT_EQ(touched.size, seen.size);
    auto folder = m.fs().open_folder("C:\\tmp");
    ASSERT_TRUE(folder.ok());
    auto by_name = (*folder)->stat("SAME.log");
    ASSERT_TRUE(by_name.ok());
    EXPECT_EQ(by_name->size, seen.size);
    EXPECT_EQ(by_name->modified_ns, seen.modified_ns);
    struct Case {
        const char* name;
        platform::FileVersion version;
        bool removed;
        const char* entry;
    };
    const Case cases[] = {
        {"same.log", seen, true, "C:\\Tmp\\same.log"},
        {"ro.log", seen_of("C:\\Tmp\\ro.log"), true, "C:\\Tmp\\ro.log"},
        {"grown.log", seen, false, "C:\\Tmp\\Grown.log"},
        {"touched.log", {touched.size, touched.modified_ns + 1}, false, "C:\\Tmp\\touched.log"},
        {"Sub", {0, seen_of("C:\\Tmp\\Sub").modified_ns}, false, "C:\\Tmp\\Sub"},
        {"Jn", {0, seen_of("C:\\Tmp\\Jn").modified_ns}, false, "C:\\Tmp\\Jn"},
        {"ToFile", seen_of("C:\\Tmp\\ToFile"), false, "C:\\Tmp\\ToFile"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto removed = (*folder)->remove_file_as_seen(c.name, c.version);
        ASSERT_TRUE(removed.ok()) << removed.error().text();
        EXPECT_EQ(*removed, c.removed);
        EXPECT_EQ(m.exists(c.entry), !c.removed);
    }
    auto missing = (*folder)->remove_file_as_seen("missing", seen);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), ErrorCode::NotFound);
    EXPECT_EQ(m.read("D:\\Keep\\a.txt"), "a");
}

// Reading by name inside an open folder: the file in any case, never through a link in its
// place, never a folder or a name that leaves the folder; the handle gives the file's identity.
TEST(PosixFileSystem, OpensForReadingByNameInsideAnOpenFolder) {
    TestMachine m;
    m.add_file("D:\\Keep\\a.txt", "elsewhere");
    m.add_file("C:\\Data\\Plain.txt", "plain");
    add_folder_and_links(m, "C:\\Data");
    auto folder = m.fs().open_folder("C:\\Data");
    ASSERT_TRUE(folder.ok());
    struct Case {
        const char* name;
        const char* content;  // nullptr: refused
    };
    const Case cases[] = {{"Plain.txt", "plain"}, {"plain.TXT", "plain"}, {"ToFile", nullptr}, {"Jn", nullptr},
                          {"Sub", nullptr},       {"missing", nullptr},   {"..\\Data\\Plain.txt", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = (*folder)->open_read(c.name);
        ASSERT_EQ(reader.ok(), c.content != nullptr);
        if (!c.content) continue;
        char buffer[16];
        auto got = (*reader)->read(buffer, sizeof buffer);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(std::string(buffer, *got), c.content);
        auto by_handle = (*reader)->stat();
        auto by_path = m.fs().stat("C:\\Data\\Plain.txt");
        ASSERT_TRUE(by_handle.ok() && by_path.ok());
        EXPECT_EQ(by_handle->file_id, by_path->file_id);
        EXPECT_EQ(by_handle->volume_id, by_path->volume_id);
    }
}

TEST(PosixFileSystem, RemovesAFileSpelledInAnotherCase) {
    TestMachine m;
    m.add_file("C:\\Data\\Old.TXT", "x");
    m.add_file("C:\\Data\\RO.txt", "r", {.attributes = attr::kReadOnly});
    {
        int fd = ::open((m.host_path("C:\\Data") + "/ro.TXT").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    EXPECT_TRUE(m.fs().remove_file("C:\\data\\old.txt").ok());
    EXPECT_FALSE(m.exists("C:\\Data\\Old.TXT"));
    EXPECT_TRUE(m.fs().remove_file("C:\\Data\\RO.txt").error().is(ErrorCode::AccessDenied));
    EXPECT_TRUE(m.exists("C:\\Data\\ro.TXT"));
    EXPECT_TRUE(m.fs().remove_file("C:\\data\\gone.txt").error().is(ErrorCode::NotFound));
}

TEST(PosixFileSystem, AttributesReadOnlyAndIdentity) {
    TestMachine m;
    m.add_file("C:\\ro.txt", "r", {.attributes = attr::kReadOnly | attr::kHidden});
    m.add_file("C:\\cloud.txt", "c", {.attributes = attr::kOffline | attr::kRecallOnDataAccess});
    EXPECT_EQ(m.fs().stat("C:\\ro.txt")->attributes, attr::kReadOnly | attr::kHidden);
    EXPECT_EQ(m.fs().stat("C:\\cloud.txt")->attributes, attr::kOffline | attr::kRecallOnDataAccess);
    EXPECT_TRUE(m.fs().remove_file("C:\\ro.txt").error().is(ErrorCode::AccessDenied));
    EXPECT_TRUE(m.fs().write_file("C:\\ro.txt", "x", Flush::No).error().is(ErrorCode::AccessDenied));
    m.set_attributes("C:\\ro.txt", attr::kNormal);
    EXPECT_EQ(m.fs().stat("C:\\ro.txt")->attributes, attr::kNormal);
    EXPECT_TRUE(m.fs().remove_file("C:\\ro.txt").ok());

    m.add_file("C:\\one", "1");
    ASSERT_EQ(::link(m.host_path("C:\\one").c_str(), (m.host_path("C:\\") + "/two").c_str()), 0);
    auto one = m.fs().stat("C:\\one");
    auto two = m.fs().stat("C:\\two");
    EXPECT_EQ(one->link_count, 2u);
    EXPECT_EQ(one->file_id, two->file_id);
    EXPECT_EQ(one->volume_id, two->volume_id);

    // A listing carries each entry's identity, as stat tells it; a folder put in another's
    // place is another folder.
    m.add_dir("C:\\Dir");
    auto listed_identity = [&](const std::string& name) {
        std::optional<platform::FileIdentity> found;
        auto listed = m.fs().list("C:\\");
        EXPECT_TRUE(listed.ok());
        if (listed.ok())
            for (const auto& entry : *listed)
                if (entry.name == name) found = platform::identity_of(entry.stat);
        return found;
    };
    auto dir = platform::identity_of(*m.fs().stat("C:\\Dir"));
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(listed_identity("Dir"), dir);
    EXPECT_EQ(listed_identity("one"), platform::identity_of(*one));
    ASSERT_TRUE(m.fs().rename("C:\\Dir", "C:\\Dir.aside", Replace::No).ok());
    m.add_dir("C:\\Dir");
    EXPECT_NE(platform::identity_of(*m.fs().stat("C:\\Dir")), dir);
}

TEST(PosixFileSystem, CopyKeepsTimeAttributesAndSparseness) {
    TestMachine m;
    const int64_t mtime = 1'600'000'000'123'456'789;
    m.add_sparse_file("C:\\big.bin", 64 << 20, {.modified_ns = mtime, .attributes = attr::kHidden});
    m.add_file("C:\\small.txt", "hello", {.modified_ns = mtime});
    uint64_t last = 0;
    ASSERT_TRUE(m.fs().copy_file("C:\\big.bin", "D:\\big.bin", [&](uint64_t n) { last = n; }).ok());
    EXPECT_EQ(last, uint64_t{64} << 20);
    auto st = m.fs().stat("D:\\big.bin");
    EXPECT_EQ(st->size, uint64_t{64} << 20);
    EXPECT_EQ(st->modified_ns, mtime);
    EXPECT_EQ(st->attributes, attr::kHidden);
    struct stat host {};
    ::stat(m.host_path("D:\\big.bin").c_str(), &host);
    EXPECT_LT(host.st_blocks * 512, 1 << 20);
    ASSERT_TRUE(m.fs().copy_file("C:\\small.txt", "D:\\small.txt").ok());
    EXPECT_EQ(m.read("D:\\small.txt"), "hello");
    EXPECT_EQ(m.fs().stat("D:\\small.txt")->modified_ns, mtime);
    EXPECT_TRUE(m.fs().copy_file("C:\\small.txt", "D:\\small.txt").error().is(ErrorCode::AlreadyExists));
}

TEST(PosixFileSystem, RenameFollowsWindowsRules) {
    TestMachine m;
    m.add_file("C:\\a.txt", "a");
    m.add_file("C:\\b.txt", "b");
    m.add_dir("C:\\dir");
    EXPECT_TRUE(m.fs().rename("C:\\a.txt", "C:\\b.txt", Replace::No).error().is(ErrorCode::AlreadyExists));
    EXPECT_FALSE(m.fs().rename("C:\\a.txt", "D:\\a.txt", Replace::Yes).ok());  // another drive
    EXPECT_TRUE(m.fs().rename("C:\\a.txt", "C:\\dir", Replace::Yes).error().is(ErrorCode::AccessDenied));
    EXPECT_TRUE(m.fs().rename("C:\\a.txt", "C:\\b.txt", Replace::Yes).ok());
    EXPECT_EQ(m.read("C:\\b.txt"), "a");
    EXPECT_TRUE(m.fs().rename("C:\\b.txt", "C:\\B.TXT", Replace::No).ok());
    auto listed = m.fs().list("C:\\");
    bool renamed = false;
    for (const auto& e : *listed) renamed |= e.name == "B.TXT";
    EXPECT_TRUE(renamed);
}

TEST(PosixFileSystem, AnOpenReaderTellsIdentityAndSize) {
    TestMachine m;
    m.add_file("C:\\one", "12345");
    ASSERT_EQ(::link(m.host_path("C:\\one").c_str(), (m.host_path("C:\\") + "/two").c_str()), 0);
    ::symlink(m.host_path("C:\\one").c_str(), (m.host_path("C:\\") + "/to-one").c_str());
    auto one = m.fs().stat("C:\\one");
    ASSERT_TRUE(one.ok());
    for (const char* path : {"C:\\one", "C:\\TWO", "C:\\to-one"}) {
        SCOPED_TRACE(path);
        auto reader = m.fs().open_read(path);
        ASSERT_TRUE(reader.ok());
        auto opened = (*reader)->stat();
        ASSERT_TRUE(opened.ok());
        EXPECT_EQ(opened->volume_id, one->volume_id);
        EXPECT_EQ(opened->file_id, one->file_id);
        EXPECT_EQ(opened->link_count, 2u);
        EXPECT_EQ(opened->size, 5u);
        EXPECT_EQ(opened->kind, FileKind::File);
    }
}

// Opening for the asset protocol: only a regular file, without waiting for a pipe and without
// following a link at the end; the kind comes from the open descriptor.
TEST(PosixFileSystem, OpenRegularFileRefusesPipesLinksAndFoldersAtOnce) {
    TestMachine m;
    m.add_file("C:\\pics\\photo.jpg", "jpeg");
    ASSERT_EQ(::mkfifo(m.host_path("C:\\pics\\pipe.jpg").c_str(), 0644), 0);
    m.add_symlink("C:\\pics\\zero.jpg", "/dev/zero");
    m.add_symlink("C:\\pics\\to-photo.jpg", "photo.jpg");
    m.add_dir("C:\\pics\\album.jpg");
    struct Case {
        const char* path;
        std::optional<ErrorCode> refused;  // none: opened
    };
    const Case cases[] = {
        {"C:\\pics\\photo.jpg", std::nullopt},
        {"C:\\PICS\\PHOTO.JPG", std::nullopt},
        {"C:\\pics\\pipe.jpg", ErrorCode::AccessDenied},
        {"C:\\pics\\zero.jpg", ErrorCode::AccessDenied},
        {"C:\\pics\\to-photo.jpg", ErrorCode::AccessDenied},
        {"C:\\pics\\album.jpg", ErrorCode::AccessDenied},
        {"C:\\pics\\missing.jpg", ErrorCode::NotFound},
    };
    // An open that waits on the pipe is let go by a writer's open, so that a failing run ends.
    auto release_pipe = [&] {
        int writer = ::open(m.host_path("C:\\pics\\pipe.jpg").c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A pipe without a writer would hold a blocking open for good: the open runs apart and
        // must end by itself within a moment.
        auto opened = std::async(std::launch::async, [&] { return m.fs().open_regular_file(c.path); });
        if (opened.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
            release_pipe();
            FAIL() << "the open waited";
        }
        auto reader = opened.get();
        if (c.refused) {
            ASSERT_FALSE(reader.ok());
            EXPECT_EQ(reader.error().code(), *c.refused) << reader.error().text();
            continue;
        }
        ASSERT_TRUE(reader.ok()) << reader.error().text();
        char bytes[8] = {};
        auto got = (*reader)->read(bytes, sizeof bytes);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(std::string(bytes, *got), "jpeg");
    }
}

}  // namespace
}  // namespace orvik::testing
