/*
 * Tests the path from a platform icon to a PNG data URL, and the cached batch lookup built on it.
 * The encoding tests feed small in-memory images through the encoder, then undo the base64 and PNG
 * steps with a separate decoder so that actual pixels are compared. The lookup tests run against a
 * fake machine whose file system decides which paths exist and whose shell records each icon
 * request, so caching is checked by counting those requests as well as by reading the reply.
 */
#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

#include "../cleaner/memory_machine.h"
#include "icons/icons.h"

namespace orvik::icons {
namespace {

// Two RGBA pixels in one row. The second is fully transparent, so passing alpha 0 gives an image
// with no alpha at all, while any other value gives one that really uses transparency.
platform::IconImage image_2x1(uint8_t alpha) {
    return {2, 1, {10, 20, 30, alpha, 40, 50, 60, 0}};
}

// Returns RGBA bytes and writes the size to w and h. Failures are recorded with EXPECT, so the
// function carries on and returns an empty vector if the PNG cannot be decoded.
std::vector<uint8_t> decode_data_url(const std::string& url, int& w, int& h) {
    const std::string prefix = "data:image/png;base64,";
    EXPECT_EQ(url.rfind(prefix, 0), 0u);
    std::string b64 = url.substr(prefix.size());
    std::string bytes;
    // Anything outside the letters, digits and '+' becomes 63, including '=', so padding has to be
    // tested before this is called.
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        return c == '+' ? 62 : 63;
    };
    // Each group of four characters yields up to three bytes. For "Zg==", Z is 25 and g is 32, so
    // n is 0x660000 and its top byte is 'f'; the two '=' signs suppress the other bytes. Writing
    // the bound as i + 3 avoids unsigned wraparound on empty input.
    for (size_t i = 0; i + 3 < b64.size(); i += 4) {
        uint32_t n = (value(b64[i]) << 18) | (value(b64[i + 1]) << 12);
        bytes.push_back(char(n >> 16));
        if (b64[i + 2] != '=') { n |= value(b64[i + 2]) << 6; bytes.push_back(char((n >> 8) & 255)); }
        if (b64[i + 3] != '=') { n |= value(b64[i + 3]); bytes.push_back(char(n & 255)); }
    }
    int channels = 0;
    // Asking for 4 channels makes the result RGBA whatever the PNG stores, which the w * h * 4
    // size below relies on.
    unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                  int(bytes.size()), &w, &h, &channels, 4);
    EXPECT_NE(pixels, nullptr);
    std::vector<uint8_t> out(pixels, pixels + (pixels ? w * h * 4 : 0));
    stbi_image_free(pixels);
    return out;
}

TEST(Base64, StandardAlphabetWithPadding) {
    // The inputs cover each remainder modulo 3, hence both padding lengths. The last row has bytes
    // above 127 and reaches index 63, '/'.
    const std::pair<const char*, const char*> rows[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="}};
    for (auto [in, out] : rows) {
        SCOPED_TRACE(in);
        EXPECT_EQ(base64_encode(in), out);
    }
}

TEST(IconPng, KeepsPixelsAndMakesAlphalessIconsOpaque) {
    testing::cleaner_fakes::MemoryShell shell;
    for (uint8_t alpha : {uint8_t(0), uint8_t(128)}) {
        SCOPED_TRACE(int(alpha));
        // Captures the loop variable by reference, so this callback is valid only within its
        // iteration; it is replaced after the loop before the shell is used again.
        shell.icon = [&](const std::string&) { return image_2x1(alpha); };
        auto url = icon_to_data_url(shell, "C:\\a.txt", false);
        ASSERT_TRUE(url);
        int w = 0, h = 0;
        auto pixels = decode_data_url(*url, w, h);
        EXPECT_EQ(w, 2);
        EXPECT_EQ(h, 1);
        // With alpha 0 both pixels are transparent, so both are expected to become 255. With 128
        // one pixel has alpha, so 128 and 0 must survive unchanged.
        uint8_t a0 = alpha == 0 ? 255 : 128, a1 = alpha == 0 ? 255 : 0;
        EXPECT_EQ(pixels, (std::vector<uint8_t>{10, 20, 30, a0, 40, 50, 60, a1}));
    }
    shell.icon = [](const std::string&) { return platform::IconImage{0, 0, {}}; };
    EXPECT_FALSE(icon_to_data_url(shell, "C:\\a.txt", false));
}

// Members initialise in declaration order, so sources comes last: it is built from machine and
// cache, and its callback uses machine and expanded through this.
struct IconsFixture : ::testing::Test {
    testing::cleaner_fakes::MemoryMachine machine;
    IconCache cache;
    std::vector<std::string> expanded;
    IconSources sources{machine.fs, machine.shell,
                        [this](std::string_view rule_path) -> std::vector<std::string> {
                            expanded.emplace_back(rule_path);
                            std::string path(rule_path);
                            auto replace = [&](const std::string& var, const std::string& value) {
                                if (path.rfind(var, 0) == 0) path = value + path.substr(var.size());
                            };
                            // The variable name is 14 characters long, so substr(14) keeps the
                            // rest of the path. The first base folder that holds the file wins,
                            // which is how Edge is found under the x86 folder.
                            if (path.rfind("%ProgramFiles%", 0) == 0) {
                                for (const char* base : {"C:\\Program Files", "C:\\Program Files (x86)"}) {
                                    std::string p = base + path.substr(14);
                                    if (machine.fs.has(p)) return {p};
                                }
                                return {};
                            }
                            replace("%LocalAppData%", "C:\\Users\\me\\AppData\\Local");
                            if (machine.fs.has(path)) return {path};
                            return {};
                        },
                        cache};
    void SetUp() override {
        machine.shell.icon = [](const std::string&) { return image_2x1(255); };
    }
};

TEST_F(IconsFixture, BrowserKeysFindTheExecutable) {
    machine.fs.add_file("C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe", 1);
    machine.fs.add_file("C:\\Users\\me\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe", 1);
    auto reply = lookup_file_icons(sources, {"browser:Google Chrome", "browser:google chrome", "browser:Chrome",
                                             "browser:Microsoft Edge", "browser:Opera"});
    EXPECT_TRUE(reply["browser:Google Chrome"].is_string());
    EXPECT_EQ(reply["browser:Google Chrome"], reply["browser:google chrome"]);
    // Chrome is installed here, yet the short name finds nothing: letter case may differ, but the
    // rest of the name must match.
    EXPECT_TRUE(reply["browser:Chrome"].is_null());
    EXPECT_TRUE(reply["browser:Microsoft Edge"].is_string());
    EXPECT_TRUE(reply["browser:Opera"].is_null());
    // Chrome drawn once, under the executable's own key; Edge once.
    EXPECT_EQ(machine.shell.icon_requests.size(), 2u);
}

TEST_F(IconsFixture, MissingFilesShareOneEntryPerType) {
    auto reply = lookup_file_icons(sources, {"C:\\Old\\Report.PDF", "C:\\Gone\\other.pdf", "C:\\Gone\\README",
                                             "C:\\Gone\\.gitignore", "", "C:\\Old\\Report.PDF"});
    EXPECT_EQ(reply.size(), 5u);  // the repeated text appears once
    // Missing files are requested by a made-up name carrying just the lowercased extension. Both
    // PDFs share "x.pdf"; README and .gitignore count as having no extension and share "x.". The
    // empty path gets a reply entry without adding a third request.
    EXPECT_EQ(machine.shell.icon_requests, (std::vector<std::string>{"x.pdf", "x."}));
}

TEST_F(IconsFixture, ExistingPathsAreCachedAndNoneIsCachedToo) {
    machine.fs.add_folder("C:\\Stuff");
    lookup_file_icons(sources, {"C:\\Stuff"});
    lookup_file_icons(sources, {"C:\\Stuff"});
    EXPECT_EQ(machine.shell.icon_requests, (std::vector<std::string>{"C:\\Stuff"}));

    machine.shell.icon = [](const std::string&) { return std::nullopt; };
    machine.fs.add_file("C:\\Stuff\\blank.bin", 1);
    auto reply = lookup_file_icons(sources, {"C:\\Stuff\\blank.bin"});
    EXPECT_TRUE(reply["C:\\Stuff\\blank.bin"].is_null());
    // The shell can supply an icon again, but the lookup still returns null because the earlier
    // failure was cached. The failing lookup must therefore run before this line.
    machine.shell.icon = [](const std::string&) { return image_2x1(255); };
    reply = lookup_file_icons(sources, {"C:\\Stuff\\blank.bin"});
    EXPECT_TRUE(reply["C:\\Stuff\\blank.bin"].is_null());
}

}  // namespace
}  // namespace orvik::icons
