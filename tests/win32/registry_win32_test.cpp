#include "win32_test_util.h"

namespace orvik::platform {
namespace {

class Win32Registry : public ::testing::Test {
protected:
    void TearDown() override {
        for (RegView view : {RegView::Native64, RegView::Wow64_32}) (void)registry.delete_tree(RegRoot::LocalMachine, base, view);
    }
    // A key of this test's own: tests may run at once in one Wine prefix.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string base = "Software\\OrvikCleanerTest\\" + name;
    std::unique_ptr<PlatformServices> services = make_platform();
    Registry& registry = services->platform().registry;
};

TEST_F(Win32Registry, EveryTypeRoundTripsInBothViews) {
    const std::vector<RegValue> written = {
        RegValue::string("", "default text"),
        RegValue::string("sz", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93"),
        RegValue::string("expand", "%SystemRoot%\\x", RegType::ExpandSz),
        RegValue::multi_string("multi", {"one", "two words", "three"}),
        RegValue::dword_value("dword", 0xDEADBEEF),
        RegValue::qword_value("qword", 0x0123456789ABCDEFULL),
        RegValue::binary("binary", std::string("\x00\x01\xFE\xFF", 4)),
        RegValue::binary("empty", ""),
        {"none", RegType::None, std::string("\x01\x02", 2)},
        {"bigendian", RegType::DwordBigEndian, std::string("\x00\x00\x01\x02", 4)},
        {"resources", RegType::ResourceList, std::string("\x01\x00\x00\x00", 4)},
    };
    for (RegView view : {RegView::Native64, RegView::Wow64_32}) {
        SCOPED_TRACE(view == RegView::Native64 ? "64-bit view" : "32-bit view");
        std::string key = base + "\\Values";
        for (const auto& value : written) ASSERT_TRUE(registry.set_value(RegRoot::LocalMachine, key, value, view).ok()) << value.name;

        auto listed = registry.values(RegRoot::LocalMachine, key, view);
        ASSERT_TRUE(listed.ok()) << listed.error().text();
        ASSERT_EQ(listed->size(), written.size());
        for (const auto& value : written) {
            SCOPED_TRACE(value.name);
            auto read = registry.value(RegRoot::LocalMachine, key, value.name, view);
            ASSERT_TRUE(read.ok()) << read.error().text();
            EXPECT_EQ(read->type, value.type);
            EXPECT_EQ(read->data, value.data);
            bool found = false;
            for (const auto& entry : *listed)
                if (entry.name == value.name) {
                    found = true;
                    EXPECT_EQ(entry.type, value.type);
                    EXPECT_EQ(entry.data, value.data);
                }
            EXPECT_TRUE(found);
        }
        EXPECT_EQ(registry.value(RegRoot::LocalMachine, key, "sz", view)->text(), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93");
        EXPECT_EQ(registry.value(RegRoot::LocalMachine, key, "dword", view)->dword(), 0xDEADBEEFu);

        ASSERT_TRUE(registry.delete_value(RegRoot::LocalMachine, key, "sz", view).ok());
        auto gone = registry.value(RegRoot::LocalMachine, key, "sz", view);
        ASSERT_FALSE(gone.ok());
        EXPECT_EQ(gone.error().code(), ErrorCode::NotFound);
    }
}

TEST_F(Win32Registry, KeysEnumerateAndDeleteAsATree) {
    RegView view = RegView::Native64;
    for (const char* sub : {"b", "a", "c\\deeper"})
        ASSERT_TRUE(registry.create_key(RegRoot::LocalMachine, base + "\\Tree\\" + sub, view).ok());
    auto names = registry.subkeys(RegRoot::LocalMachine, base + "\\Tree", view);
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(names->size(), 3u);
    EXPECT_TRUE(registry.key_exists(RegRoot::LocalMachine, base + "\\Tree\\c\\deeper", view));

    ASSERT_TRUE(registry.delete_tree(RegRoot::LocalMachine, base + "\\Tree", view).ok());
    EXPECT_FALSE(registry.key_exists(RegRoot::LocalMachine, base + "\\Tree", view));
    EXPECT_TRUE(registry.key_exists(RegRoot::LocalMachine, base, view));  // the parent stays

    auto missing = registry.subkeys(RegRoot::LocalMachine, base + "\\Tree", view);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), ErrorCode::NotFound);
    EXPECT_FALSE(registry.delete_tree(RegRoot::LocalMachine, "", view).ok());  // never a whole hive
}

TEST_F(Win32Registry, ViewsAreSeparateTrees) {
    ASSERT_TRUE(registry.create_key(RegRoot::LocalMachine, base + "\\Only32", RegView::Wow64_32).ok());
    EXPECT_TRUE(registry.key_exists(RegRoot::LocalMachine, base + "\\Only32", RegView::Wow64_32));
    EXPECT_FALSE(registry.key_exists(RegRoot::LocalMachine, base + "\\Only32", RegView::Native64));
    // The 32-bit view lives under WOW6432Node of the 64-bit one.
    EXPECT_TRUE(registry.key_exists(RegRoot::LocalMachine, "Software\\WOW6432Node\\OrvikCleanerTest\\" + name + "\\Only32",
                                    RegView::Native64));
}

}  // namespace
}  // namespace orvik::platform
