#include "duplicates/file_kind.h"

#include <gtest/gtest.h>

namespace orvik::dup {
namespace {

TEST(FileKind, ByExtensionOfTheLastComponent) {
    struct Case {
        const char* path;
        const char* kind;
    } cases[] = {
        {"Holiday.JPG", "image"},
        {"Holiday.Jpg", "image"},
        {"C:\\Music\\SONG.FLAC", "audio"},
        {"backup.tar.gz", "archive"},
        {".md", "other"},
        {"..md", "document"},
        {"README", "other"},
        {"name.", "other"},
        {"clip.ts", "video"},
        {"talk.key", "document"},
        {"book.pages", "document"},
        {"sheet.numbers", "document"},
        {"C:\\Music.mp3\\readme", "other"},
        {"app.msixbundle", "other"},
        {"photo.jpeg2", "other"},
        {"photo.jpe", "other"},
        {"x.JPĞ", "other"},
        {"C:\\Photos\\x.PNG\\", "image"},
        {"C:\\Photos\\x.png\\.", "image"},
        {"C:\\Photos\\x.png\\..", "other"},
        {"C:\\", "other"},
        {"C:", "other"},
        {"", "other"},
        {".", "other"},
        {"\\\\server\\share", "other"},
        {"\\\\server\\share\\film.MKV", "video"},
        {"\\\\?\\C:\\a\\b.7Z", "archive"},
        {"C:/forward/slash.Mp4", "video"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(file_kind(c.path), c.kind);
    }
}

TEST(FileKind, NameAndParentOfAPath) {
    struct Case {
        const char* path;
        const char* name;
        const char* parent;
    } cases[] = {
        {"C:\\Photos\\a.jpg", "a.jpg", "C:\\Photos"},
        {"C:\\a.jpg", "a.jpg", "C:\\"},
        {"C:\\", "", ""},
        {"a.jpg", "a.jpg", ""},
        {"\\\\srv\\share\\x.txt", "x.txt", "\\\\srv\\share\\"},
        {"C:\\Photos\\sub\\", "sub", "C:\\Photos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(path_file_name(c.path), c.name);
        EXPECT_EQ(path_parent(c.path), c.parent);
    }
}

}  // namespace
}  // namespace orvik::dup
