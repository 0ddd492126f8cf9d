/*
 * Looks up icons for file and folder names in a small tree of MIME tables and theme pictures, and
 * checks which picture comes back. The fixture builds the tree anew before each test and deletes
 * it afterwards. Each picture is a real PNG with its own mark from 1 to 6, so a case holds only if
 * type lookup, choice of icon and decoding together lead to the expected file.
 */
#include "platform/posix/icon_theme.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "icons/icons.h"

namespace orvik::platform::posix {
namespace {

class IconThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side apart. The folder is cleared
        // first, since a run that was cut short may have left files under the same id.
        m_root = ::testing::TempDir() + "icon-theme-" + std::to_string(::getpid());
        std::filesystem::remove_all(m_root);
        // A row holds weight, type, pattern and optional flags. backup.tar.gz fits both *.gz and
        // *.tar.gz at weight 50, so only the suffix length can decide between them.
        write("mime/globs2",
              "# generated\n"
              "50:application/pdf:*.pdf\n"
              "50:application/vnd.openxmlformats-officedocument.wordprocessingml.document:*.docx\n"
              "50:application/gzip:*.gz\n"
              "50:application/x-compressed-tar:*.tar.gz\n"
              "10:text/x-makefile:makefile:cs\n"
              "50:text/x-c:*.[ch]\n");
        write("mime/generic-icons",
              "application/vnd.openxmlformats-officedocument.wordprocessingml.document:x-office-document\n");
        picture("icons/Adwaita/32x32/mimetypes/application-pdf.png", 32, 1);
        picture("icons/Adwaita/32x32/mimetypes/x-office-document.png", 32, 2);
        picture("icons/Adwaita/32x32/mimetypes/application-x-compressed-tar.png", 32, 3);
        picture("icons/Adwaita/32x32/mimetypes/text-x-makefile.png", 32, 4);
        picture("icons/Adwaita/32x32/mimetypes/application-x-generic.png", 32, 5);
        picture("icons/hicolor/places/48x48/folder.png", 48, 6);
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    void write(const std::string& relative, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(m_root + "/" + relative).parent_path());
        std::ofstream(m_root + "/" + relative, std::ios::binary) << text;
    }
    // A square picture whose first pixel's red value tells which file it came from.
    void picture(const std::string& relative, uint32_t size, uint8_t mark) {
        IconImage image{size, size, std::vector<uint8_t>(size_t{size} * size * 4, 255)};
        image.rgba[0] = mark;
        write(relative, *icons::encode_png(image));
    }

    std::string m_root;
};

TEST_F(IconThemeTest, NamesTypeIconsFromTheMimeDatabase) {
    // The first root does not exist and must be passed over without ending the search.
    IconTheme theme({m_root + "/missing", m_root}, {"Adwaita", "hicolor"});
    struct Case {
        const char* name;
        bool folder;
        uint32_t size;
        uint8_t mark;
    };
    const Case cases[] = {
        {"Report.PDF", false, 32, 1},       // suffixes match without regard to case
        {"Letter.docx", false, 32, 2},      // the type's generic icon
        {"backup.tar.gz", false, 32, 3},    // the longest suffix wins
        {"Makefile", false, 32, 4},         // a whole name
        {"main.c", false, 32, 5},           // patterns other than suffixes are left out
        {"README", false, 32, 5},           // no type: the unknown-type icon
        {"photos.gz", false, 32, 5},        // a type without a picture
        {"Pictures", true, 48, 6},          // folders; the next theme, a larger size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto icon = theme.icon_for(c.name, c.folder);
        ASSERT_TRUE(icon.has_value());
        EXPECT_EQ(icon->width, c.size);
        EXPECT_EQ(icon->height, c.size);
        // Stops here on a wrong size, so that the mark is not read from an empty buffer.
        ASSERT_EQ(icon->rgba.size(), size_t{c.size} * c.size * 4);
        EXPECT_EQ(icon->rgba[0], c.mark);
    }
}

TEST_F(IconThemeTest, NoThemeGivesNoIcon) {
    // The MIME tables are still there and Report.pdf has a type. Only the theme is absent, and the
    // pictures of Adwaita and hicolor must not stand in for it.
    IconTheme theme({m_root}, {"Missing"});
    EXPECT_FALSE(theme.icon_for("Report.pdf", false).has_value());
    EXPECT_FALSE(theme.icon_for("Pictures", true).has_value());
}

}  // namespace
}  // namespace orvik::platform::posix
