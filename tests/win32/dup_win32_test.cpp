// The duplicate finder over the Win32 layer: digests of the MinGW build of BLAKE3 (its
// windows_gnu assembly), file identity of hard links, a scan and deletions.
#include "win32_test_util.h"

#include "duplicates/deletion.h"
#include "duplicates/digest.h"
#include "duplicates/passes.h"
#include "duplicates/scan.h"

namespace orvik::dup {
namespace {

using Win32Dup = orvik::testing::Win32TempDir;

bridge::Pools& pools() {
    static bridge::Pools shared;
    return shared;
}

TEST(Win32Blake3, SameDigestsAsTheLinuxBuild) {
    EXPECT_EQ(to_hex(Blake3::of("abc")), "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
    std::string vector(1024, '\0');
    for (size_t i = 0; i < vector.size(); ++i) vector[i] = static_cast<char>(i % 251);
    EXPECT_EQ(to_hex(Blake3::of(vector)), "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7");
    // Large enough for the widest SIMD path; the value is the Linux build's.
    std::string large(3'000'001, '\0');
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 251 + 7) % 256);
    EXPECT_EQ(to_hex(Blake3::of(large)), "f2ed4abe63d7e611bc82ccb747fb07cbfabcea12f1b9f66671dc0111b7ca4396");
}

TEST_F(Win32Dup, HardLinksShareAnIdentityAndCountOnce) {
    ASSERT_TRUE(fs.write_file(path("one"), "twin content", platform::Flush::No).ok());
    ASSERT_TRUE(CreateHardLinkW(platform::win32::native_path(path("two")).c_str(), platform::win32::native_path(path("one")).c_str(), nullptr));
    ASSERT_TRUE(fs.write_file(path("copy"), "twin content", platform::Flush::No).ok());

    auto one = file_identity(fs, path("one"));
    auto two = file_identity(fs, path("two"));
    auto copy = file_identity(fs, path("copy"));
    ASSERT_TRUE(one && two && copy);
    EXPECT_TRUE(*one == *two);
    EXPECT_FALSE(*one == *copy);

    auto groups = drop_hard_links(fs, pools(), {{12, {path("one"), path("two"), path("copy")}}});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].files, (std::vector<std::string>{path("one"), path("copy")}));
}

TEST_F(Win32Dup, ScanFindsCopiesAndDeletesPermanently) {
    std::string big(3 * kBlockBytes + 17, 'b');
    ASSERT_TRUE(fs.create_directory(path("sub")).ok());
    ASSERT_TRUE(fs.write_file(path("a.jpg"), big, platform::Flush::No).ok());
    ASSERT_TRUE(fs.write_file(path("sub\\b.jpg"), big, platform::Flush::No).ok());
    big.back() = 'c';
    ASSERT_TRUE(fs.write_file(path("late.jpg"), big, platform::Flush::No).ok());
    // A link of the copy that stays: the read-only copy deleted below has no other name, which
    // under Wine it needs to go (ReadOnlyCopiesAndTheirOtherHardLinks).
    ASSERT_TRUE(CreateHardLinkW(platform::win32::native_path(path("sub\\link.jpg")).c_str(),
                                platform::win32::native_path(path("sub\\b.jpg")).c_str(), nullptr));

    ScanServices services{fs, platform.env, pools(), [] { return false; }, [](std::string_view, double, uint64_t) {}};
    auto groups = find_duplicates(DupOptions{{root}, 0, {}, false}, services);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].files.size(), 2u);
    EXPECT_EQ(groups[0].size, big.size());
    EXPECT_EQ(groups[0].kind, "image");

    app::AppState state;
    for (const auto& group : groups) {
        ScannedGroup stored{group.size, {}};
        for (const auto& file : group.files)
            stored.files.emplace_back(file.path, file.modified, file.identity, scan_root_of({root}, file.path));
        state.dup_groups.value.push_back(stored);
    }
    // A read-only copy is removed too.
    std::string doomed = groups[0].files[0].path;
    auto st = fs.stat(doomed);
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE(fs.set_attributes(doomed, st->attributes | platform::attr::kReadOnly).ok());
    std::vector<std::string> request{groups[0].files[0].path, groups[0].files[1].path};
    auto report = delete_duplicates(fs, platform.shell, state, request, true);
    EXPECT_EQ(report.deleted, 1u);
    EXPECT_EQ(report.failed, std::vector<std::string>{groups[0].files[1].path});
    EXPECT_FALSE(fs.stat(doomed).ok());
    EXPECT_TRUE(fs.stat(groups[0].files[1].path).ok());
}

// A read-only copy goes. Where the system cannot delete it as it is (Wine knows no
// FileDispositionInfoEx), its attribute is cleared through the handle deleted, but only while it
// has no other hard link: they share the attribute, so such a copy stays, refused.
TEST_F(Win32Dup, ReadOnlyCopiesAndTheirOtherHardLinks) {
    for (bool hard_link : {false, true}) {
        SCOPED_TRACE(hard_link ? "with another hard link" : "its only name");
        const std::string tag = hard_link ? "linked" : "alone";
        const std::string keep = path(tag + " keep.docx"), copy = path(tag + " copy.docx"), other = path(tag + " other.docx");
        ASSERT_TRUE(fs.write_file(keep, "report", platform::Flush::No).ok());
        ASSERT_TRUE(fs.write_file(copy, "report", platform::Flush::No).ok());
        ASSERT_TRUE(fs.set_attributes(copy, platform::attr::kArchive | platform::attr::kReadOnly).ok());
        if (hard_link) {
            ASSERT_TRUE(CreateHardLinkW(platform::win32::native_path(other).c_str(),
                                        platform::win32::native_path(copy).c_str(), nullptr));
        }
        app::AppState state;
        ScannedGroup group{6, {}};
        for (const auto& file : {keep, copy}) {
            auto st = fs.stat(file);
            ASSERT_TRUE(st.ok());
            group.files.emplace_back(file, floor_ms(st->modified_ns), file_identity(fs, file));
        }
        state.dup_groups.value.push_back(group);

        auto report = delete_duplicates(fs, platform.shell, state, {copy}, true);
        const bool refused = hard_link && orvik::testing::running_under_wine();
        EXPECT_EQ(report.deleted, refused ? 0u : 1u);
        EXPECT_EQ(report.denied, refused ? 1u : 0u);
        EXPECT_EQ(fs.stat(copy).ok(), refused);
        for (const auto& stays : hard_link ? std::vector<std::string>{keep, other} : std::vector<std::string>{keep}) {
            auto st = fs.stat(stays);
            ASSERT_TRUE(st.ok()) << stays;
            EXPECT_EQ(st->attributes & platform::attr::kReadOnly, stays == other ? platform::attr::kReadOnly : 0u) << stays;
        }
    }
}

TEST(Win32DupNoRecycle, FixedDriveAndOtherPaths) {
    auto services = platform::make_platform();
    auto listed = paths_without_recycle_bin(services->platform().shell,
                                            {"C:\\x.txt", "\\\\?\\C:\\x.txt", "\\\\server\\share\\x", "relative", ""});
    EXPECT_EQ(listed, (std::vector<std::string>{"\\\\server\\share\\x", "relative", ""}));
}

}  // namespace
}  // namespace orvik::dup
