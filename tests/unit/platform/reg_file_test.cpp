#include "platform/reg_file.h"

#include <gtest/gtest.h>

namespace orvik::platform::regfile {
namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

TEST(RegFile, FormatsEachTypeAsRegExportDoes) {
    struct Case {
        const char* label;
        RegValue value;
        const char* line;
    };
    const Case cases[] = {
        {"sz", RegValue::string("Path", "C:\\a \"b\""), "\"Path\"=\"C:\\\\a \\\"b\\\"\""},
        {"default", RegValue::string("", "x"), "@=\"x\""},
        {"empty sz", RegValue::string("e", ""), "\"e\"=\"\""},
        {"dword", RegValue::dword_value("n", 0x1a), "\"n\"=dword:0000001a"},
        {"qword", RegValue::qword_value("q", 0x0102030405060708ull), "\"q\"=hex(b):08,07,06,05,04,03,02,01"},
        {"binary", RegValue::binary("b", bytes({0, 0xff, 0x10})), "\"b\"=hex:00,ff,10"},
        {"empty binary", RegValue::binary("b", ""), "\"b\"=hex:"},
        {"expand", RegValue::string("x", "%A%", RegType::ExpandSz), "\"x\"=hex(2):25,00,41,00,25,00,00,00"},
        {"multi", RegValue::multi_string("m", {"a", "b"}), "\"m\"=hex(7):61,00,00,00,62,00,00,00,00,00"},
        {"none", RegValue{"z", RegType::None, ""}, "\"z\"=hex(0):"},
        {"big endian", RegValue{"be", RegType::DwordBigEndian, bytes({0, 0, 0, 1})}, "\"be\"=hex(5):00,00,00,01"},
        {"resource list", RegValue{"r", RegType::ResourceList, bytes({1})}, "\"r\"=hex(8):01"},
        {"short dword", RegValue{"d", RegType::Dword, bytes({1, 2})}, "\"d\"=hex(4):01,02"},
        {"sz without NUL", RegValue{"s", RegType::Sz, bytes({'a', 0})}, "\"s\"=hex(1):61,00"},
        {"sz with line break", RegValue::string("s", "a\nb"), "\"s\"=hex(1):61,00,0a,00,62,00,00,00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(format_value(c.value), c.line);
    }
}

TEST(RegFile, WrapsLongHexAfterEightyColumns) {
    std::string data(40, '\x11');
    std::string text = format_value(RegValue::binary("Data", data));
    // regedit's layout: 22 bytes on the first line after `"Data"=hex:`, 25 per indented line.
    size_t line_end = text.find("\r\n");
    ASSERT_NE(line_end, std::string::npos);
    std::string line1 = text.substr(0, line_end);
    EXPECT_EQ(line1.back(), '\\');
    EXPECT_LE(line1.size(), 80u);
    EXPECT_EQ(line1, "\"Data\"=hex:" + [] {
        std::string s;
        for (int i = 0; i < 22; ++i) s += "11,";
        return s;
    }() + "\\");
    std::string rest = text.substr(line_end + 2);
    EXPECT_EQ(rest.substr(0, 2), "  ");
    EXPECT_EQ(rest.find("\r\n"), std::string::npos);  // 18 bytes remain: one more line
}

TEST(RegFile, RoundTripsEveryTypeThroughUtf16File) {
    std::vector<Block> blocks(2);
    blocks[0].key = "HKEY_CURRENT_USER\\Software\\Orvik";
    blocks[0].values = {RegValue::string("", "default"),
                        RegValue::string("quote\"and\\slash", "v\\\"x"),
                        RegValue::string("uyghur", "\xd8\xa6\xdb\x87\xd9\x8a\xd8\xba\xdb\x87\xd8\xb1"),
                        RegValue::dword_value("dw", 0xdeadbeef),
                        RegValue::qword_value("qw", 1),
                        RegValue::binary("bin", std::string(300, '\x7f')),
                        RegValue::string("exp", "%TEMP%\\x", RegType::ExpandSz),
                        RegValue::multi_string("multi", {"one", "two"}),
                        RegValue{"none", RegType::None, bytes({1, 2})},
                        RegValue{"odd sz", RegType::Sz, bytes({'a', 0, 'b'})},
                        RegValue{"link", RegType::Link, bytes({'x', 0})}};
    blocks[1].key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Empty";
    std::string file = encode_file(format_text(blocks));
    ASSERT_EQ(file.substr(0, 2), "\xFF\xFE");
    auto parsed = parse(file);
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_EQ((*parsed)[0].key, blocks[0].key);
    ASSERT_EQ((*parsed)[0].values.size(), blocks[0].values.size());
    for (size_t i = 0; i < blocks[0].values.size(); ++i) {
        SCOPED_TRACE(blocks[0].values[i].name);
        EXPECT_EQ((*parsed)[0].values[i].name, blocks[0].values[i].name);
        EXPECT_EQ((*parsed)[0].values[i].type, blocks[0].values[i].type);
        EXPECT_EQ((*parsed)[0].values[i].data, blocks[0].values[i].data);
    }
    EXPECT_TRUE((*parsed)[1].values.empty());
}

TEST(RegFile, ReadsDeletionsCommentsAndUtf8) {
    std::string text =
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n\n; a comment\n[-HKEY_CURRENT_USER\\Gone]\n\n"
        "[HKEY_CURRENT_USER\\Kept]\n\"old\"=-\n\"v\"=hex(2):41,00,\\\n  00,00\n";
    auto parsed = parse(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_TRUE((*parsed)[0].delete_key);
    EXPECT_EQ((*parsed)[1].deleted_values, std::vector<std::string>{"old"});
    ASSERT_EQ((*parsed)[1].values.size(), 1u);
    EXPECT_EQ((*parsed)[1].values[0].text(), "A");
}

TEST(RegFile, RejectsMalformedText) {
    const char* bad[] = {"", "not a reg file\n", "Windows Registry Editor Version 5.00\n\"v\"=\"outside\"\n",
                         "Windows Registry Editor Version 5.00\n[HKCU\\x]\n\"v\"=dword:xyz\n",
                         "Windows Registry Editor Version 5.00\n[HKCU\\x]\n\"v\"=hex:1,2,300\n",
                         "Windows Registry Editor Version 5.00\n[HKCU\\x\n"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse(text).ok());
    }
}

// The bytes of `text` as UTF-16LE, with `between` (raw bytes, a lone surrogate) after `before`.
std::string utf16_with(std::string_view before, std::string_view between, std::string_view after) {
    return encode_file(before) + std::string(between) + encode_file(after).substr(2);
}

// Names and text are decoded strictly: what held an unpaired surrogate or bytes that are not
// UTF-8 is refused, since it would be written back as U+FFFD. A real U+FFFD is kept, and a
// comment (never written back) may hold anything.
TEST(RegFile, NamesAndTextMustDecodeStrictly) {
    using namespace std::string_literals;
    const std::string head = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\";
    struct Case {
        const char* name;
        std::string bytes;
        bool readable;
    };
    const Case cases[] = {
        {"high surrogate alone in a key name", utf16_with(head + "a", "\x00\xD8"s, "b]\r\n"), false},
        {"low surrogate alone at a key name's end", utf16_with(head + "a", "\x00\xDC"s, "]\r\n"), false},
        {"surrogate alone in a deleted key", utf16_with("Windows Registry Editor Version 5.00\r\n[-HKEY_CURRENT_USER\\a", "\x01\xD8"s, "]\r\n"), false},
        {"surrogate alone in a value name", utf16_with(head + "x]\r\n\"n", "\x00\xD8"s, "\"=dword:00000001\r\n"), false},
        {"surrogate alone in a text value", utf16_with(head + "x]\r\n\"n\"=\"t", "\x00\xDC"s, "\"\r\n"), false},
        {"invalid UTF-8 in a key name", head + "a\xFF]\r\n", false},
        {"invalid UTF-8 in a value name", head + "x]\r\n\"\xC3\x28\"=dword:00000001\r\n", false},
        {"a surrogate pair in a key name", utf16_with(head + "a", "\x3D\xD8\x00\xDE"s, "]\r\n"), true},
        {"a real U+FFFD in a key name", utf16_with(head + "a", "\xFD\xFF", "]\r\n"), true},
        {"a surrogate alone in a comment", utf16_with(head + "x]\r\n; a", "\x00\xD8"s, "\r\n\"v\"=dword:00000001\r\n"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse(c.bytes);
        EXPECT_EQ(parsed.ok(), c.readable) << (parsed.ok() ? "" : parsed.error().text());
        if (!parsed.ok()) continue;
        // What was read is written back as it came.
        auto again = parse(encode_file(format_text(*parsed)));
        ASSERT_TRUE(again.ok());
        EXPECT_EQ((*again)[0].key, (*parsed)[0].key);
    }
    EXPECT_EQ((*parse(utf16_with(head + "a", "\xFD\xFF", "]\r\n")))[0].key, "HKEY_CURRENT_USER\\Software\\a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace orvik::platform::regfile
