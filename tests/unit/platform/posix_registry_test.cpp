#include <cstdlib>
#include <filesystem>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "platform/reg_file.h"
#include "support/test_machine.h"

namespace orvik::testing {
namespace {

using platform::RegRoot;
using platform::RegType;
using platform::RegValue;
using platform::RegView;

std::vector<RegValue> every_type() {
    return {RegValue::string("", "default"),
            RegValue::string("sz", "C:\\Program Files\\x.exe \"%1\""),
            RegValue::string("expand", "%SystemRoot%\\x", RegType::ExpandSz),
            RegValue::multi_string("multi", {"a", "b"}),
            RegValue::dword_value("dword", 7),
            RegValue::qword_value("qword", 1ull << 40),
            RegValue::binary("binary", std::string(100, '\x01')),
            RegValue{"none", RegType::None, ""},
            RegValue{"be", RegType::DwordBigEndian, std::string("\0\0\0\1", 4)},
            RegValue{"broken sz", RegType::Sz, "x"}};
}

TEST(PosixRegistry, RoundTripsEveryTypeInBothViewsThroughTheFile) {
    TestMachine m;
    struct Place {
        RegRoot root;
        const char* key;
        RegView view;
    };
    const Place places[] = {{RegRoot::CurrentUser, "Software\\Orvik\\Test", RegView::Native64},
                            {RegRoot::LocalMachine, "SOFTWARE\\Orvik", RegView::Native64},
                            {RegRoot::LocalMachine, "SOFTWARE\\Orvik", RegView::Wow64_32},
                            {RegRoot::ClassesRoot, "CLSID\\{1}", RegView::Wow64_32}};
    for (const auto& p : places)
        for (const auto& v : every_type()) m.set_reg(p.root, p.key, v, p.view);
    m.set_reg(RegRoot::LocalMachine, "SOFTWARE\\Orvik", RegValue::dword_value("which", 64), RegView::Native64);
    m.set_reg(RegRoot::LocalMachine, "SOFTWARE\\Orvik", RegValue::dword_value("which", 32), RegView::Wow64_32);

    // A second registry over the same machine folder reads everything back from the file.
    auto machine = platform::posix::Machine::open(m.folder());
    ASSERT_TRUE(machine.ok());
    platform::posix::PosixRegistry fresh(**machine);
    for (const auto& p : places) {
        SCOPED_TRACE(p.key);
        auto values = fresh.values(p.root, p.key, p.view);
        ASSERT_TRUE(values.ok());
        auto expected = every_type();
        ASSERT_GE(values->size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ((*values)[i].name, expected[i].name);
            EXPECT_EQ((*values)[i].type, expected[i].type);
            EXPECT_EQ((*values)[i].data, expected[i].data);
        }
    }
    EXPECT_EQ(fresh.value(RegRoot::LocalMachine, "software\\orvik", "WHICH", RegView::Native64)->dword(), 64u);
    EXPECT_EQ(fresh.value(RegRoot::LocalMachine, "Software\\Orvik", "which", RegView::Wow64_32)->dword(), 32u);
    EXPECT_EQ(fresh.value(RegRoot::LocalMachine, "Software\\WOW6432Node\\Orvik", "which", RegView::Native64)->dword(), 32u);
    EXPECT_TRUE(fresh.key_exists(RegRoot::ClassesRoot, "WOW6432Node\\CLSID\\{1}", RegView::Native64));
    // HKCU\Software is shared by both views.
    EXPECT_TRUE(fresh.key_exists(RegRoot::CurrentUser, "Software\\Orvik\\Test", RegView::Wow64_32));
}

TEST(PosixRegistry, KeysValuesAndDeletion) {
    TestMachine m;
    auto& r = m.registry();
    m.set_reg(RegRoot::CurrentUser, "Software\\B", RegValue::dword_value("x", 1));
    m.set_reg(RegRoot::CurrentUser, "Software\\a\\deep", RegValue::dword_value("x", 1));
    m.add_reg_key(RegRoot::CurrentUser, "Software\\C");
    auto names = r.subkeys(RegRoot::CurrentUser, "Software", RegView::Native64);
    EXPECT_EQ(*names, (std::vector<std::string>{"a", "B", "C"}));
    EXPECT_TRUE(r.value(RegRoot::CurrentUser, "Software\\B", "y", RegView::Native64).error().is(ErrorCode::NotFound));
    EXPECT_TRUE(r.values(RegRoot::CurrentUser, "Software\\Nope", RegView::Native64).error().is(ErrorCode::NotFound));
    EXPECT_TRUE(r.delete_value(RegRoot::CurrentUser, "Software\\B", "y", RegView::Native64).error().is(ErrorCode::NotFound));
    EXPECT_TRUE(r.delete_value(RegRoot::CurrentUser, "Software\\B", "X", RegView::Native64).ok());
    EXPECT_TRUE(r.values(RegRoot::CurrentUser, "Software\\B", RegView::Native64)->empty());
    EXPECT_TRUE(r.delete_tree(RegRoot::CurrentUser, "SOFTWARE\\A", RegView::Native64).ok());
    EXPECT_FALSE(r.key_exists(RegRoot::CurrentUser, "Software\\a\\deep", RegView::Native64));
    EXPECT_TRUE(r.delete_tree(RegRoot::CurrentUser, "Software\\a", RegView::Native64).error().is(ErrorCode::NotFound));
    EXPECT_FALSE(r.delete_tree(RegRoot::CurrentUser, "", RegView::Native64).ok());
    // The file on disk is a .reg file as regedit writes it.
    auto bytes = platform::posix::read_host_file(m.machine().registry_file());
    ASSERT_TRUE(bytes.ok());
    auto blocks = platform::regfile::parse(*bytes);
    ASSERT_TRUE(blocks.ok());
    bool has_c = false;
    for (const auto& b : *blocks) has_c |= b.key == "HKEY_CURRENT_USER\\Software\\C";
    EXPECT_TRUE(has_c);
}

}  // namespace
}  // namespace orvik::testing

namespace orvik::testing {
namespace {

TEST(PosixRegistry, NeverOverwritesAFileItCannotRead) {
    using namespace std::string_literals;
    // Also a file whose names the writer could not carry: read, they would be lost at the next write.
    const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"not a registry file", "garbage"},
        {"NUL in a key name (UTF-16)",
         platform::regfile::encode_file(header + "[HKEY_CURRENT_USER\\Software\\a\0b]\r\n\"v\"=dword:00000001\r\n"s)},
        {"lone CR in a value name", header + "[HKEY_CURRENT_USER\\Software\\Y]\r\n\"lone\rcr\"=\"x\"\r\n"},
        {"NUL in a deleted value name", header + "[HKEY_CURRENT_USER\\Software\\Y]\r\n\"n\0ul\"=-\r\n"s},
        // Read with U+FFFD in its place, an unpaired surrogate would be written back changed.
        {"lone surrogate in a key name (UTF-16)",
         platform::regfile::encode_file(header + "[HKEY_CURRENT_USER\\Software\\a") + "\x00\xD8"s +
             platform::regfile::encode_file("b]\r\n\"v\"=dword:00000001\r\n").substr(2)},
        {"lone surrogate in a value name (UTF-16)",
         platform::regfile::encode_file(header + "[HKEY_CURRENT_USER\\Software\\Y]\r\n\"n") + "\x00\xDC"s +
             platform::regfile::encode_file("\"=dword:00000001\r\n").substr(2)},
        {"invalid UTF-8 in a key name", header + "[HKEY_CURRENT_USER\\Software\\a\xC3\x28]\r\n\"v\"=dword:00000001\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine m;
        const std::string file = m.machine().registry_file();
        ASSERT_TRUE(platform::posix::write_host_file_atomic(file, c.bytes).ok());
        auto& r = m.registry();
        EXPECT_FALSE(r.key_exists(RegRoot::LocalMachine, "SOFTWARE\\Microsoft", RegView::Native64));
        EXPECT_FALSE(r.set_value(RegRoot::CurrentUser, "Software\\X", RegValue::dword_value("v", 1), RegView::Native64).ok());
        EXPECT_EQ(*platform::posix::read_host_file(file), c.bytes);
        EXPECT_FALSE(r.key_exists(RegRoot::CurrentUser, "Software\\X", RegView::Native64));
    }
}

TEST(PosixRegistry, RefusesNamesItsFileCannotHoldAndStaysReadable) {
    TestMachine m;
    auto& r = m.registry();
    struct Case {
        const char* name;
        std::string key;
        std::string value;
    };
    const Case cases[] = {
        {"line feed in a value name", "Software\\X", "evil\nname"},
        {"carriage return in a value name", "Software\\X", "cr\r"},
        {"NUL in a value name", "Software\\X", std::string("n\0ul", 4)},
        {"invalid UTF-8 in a value name", "Software\\X", "\xC3\x28"},
        {"line feed in a key name", "Software\\a\nb", "v"},
        {"carriage return in a key name", "Software\\a\rb", "v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto set = r.set_value(RegRoot::CurrentUser, c.key, RegValue::dword_value(c.value, 1), RegView::Native64);
        ASSERT_FALSE(set.ok());
        EXPECT_TRUE(set.error().is(ErrorCode::InvalidArgument));
        if (c.key != "Software\\X") {
            EXPECT_FALSE(r.create_key(RegRoot::CurrentUser, c.key, RegView::Native64).ok());
        }
    }
    // The file still reads back whole, and writes still work.
    auto blocks = platform::regfile::parse(*platform::posix::read_host_file(m.machine().registry_file()));
    ASSERT_TRUE(blocks.ok()) << blocks.error().text();
    EXPECT_TRUE(r.key_exists(RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services", RegView::Native64));
    EXPECT_TRUE(r.set_value(RegRoot::CurrentUser, "Software\\X", RegValue::dword_value("fine", 1), RegView::Native64).ok());
}

TEST(PosixPlatform, MakePlatformCreatesTheNamedMachine) {
    std::string folder = ::testing::TempDir() + "orvik-make-platform-XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);  // an empty folder: the machine is made in it
    ::setenv("ORVIK_MACHINE", folder.c_str(), 1);
    {
        auto services = platform::make_platform();
        auto& p = services->platform();
        EXPECT_TRUE(platform::is_directory(p.fs, "C:\\Windows"));
        EXPECT_TRUE(p.env.get("APPDATA").has_value());
        EXPECT_TRUE(p.registry.key_exists(RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\wuauserv",
                                          RegView::Native64));
    }
    ::unsetenv("ORVIK_MACHINE");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace orvik::testing
