#include "cleaner/records.h"

#include <gtest/gtest.h>

namespace orvik::cleaner {
namespace {

TEST(ScanRecords, PathsCompareAsPaths) {
    ItemResult result;
    EXPECT_TRUE(result.add_file("C:\\Temp\\a.log", 10));
    EXPECT_FALSE(result.add_file("C:/Temp//a.log", 10));
    EXPECT_FALSE(result.add_file("C:\\Temp\\a.log\\", 10));
    EXPECT_TRUE(result.add_file("C:\\Temp\\A.log", 5));
    EXPECT_TRUE(result.contains("C:/Temp/a.log"));
    EXPECT_FALSE(result.contains("C:\\Temp\\b.log"));
    EXPECT_EQ(result.files.size(), 2u);
    EXPECT_EQ(result.size, 15u);
    EXPECT_EQ(path_key("\\\\server\\share//x"), "\\\\server\\share\\x");
    EXPECT_NE(path_key("\\\\server\\x"), path_key("server\\x"));
}

TEST(ScanRecords, CleanItemCountsAndJsonOrder) {
    ScanItem item{"rule::Foo", "Foo", {}, "apps", false, true, true, std::nullopt};
    ItemResult result;
    result.add_file("C:\\a", 1);
    result.add_file("C:\\b", 2);
    result.add_file("C:\\c", 3);
    result.registry_entries.push_back({"HKCU\\X", std::nullopt, platform::RegView::Native64});
    result.registry_entries.push_back({"HKCU\\X", std::string(""), platform::RegView::Wow64_32});
    CleanItem clean = make_clean_item(item, result);
    EXPECT_EQ(clean.count, 5u);
    EXPECT_EQ(to_json(clean).dump(),
              R"({"id":"rule::Foo","group":"apps","name":"Foo","builtin":false,"size":6,"count":5,"checked":true,"warning":true})");

    // A special item keeps its own size without files.
    ScanItem bin{"sys_recycle_bin", "sys_recycle_bin", {}, "system", true, true, false, SpecialAction::EmptyRecycleBin};
    ItemResult bin_result;
    bin_result.specials.push_back(SpecialAction::EmptyRecycleBin);
    bin_result.size = 4096;
    CleanItem bin_item = make_clean_item(bin, bin_result);
    EXPECT_EQ(bin_item.size, 4096u);
    EXPECT_EQ(bin_item.count, 1u);
}

}  // namespace
}  // namespace orvik::cleaner
