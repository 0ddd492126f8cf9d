#include "migrator/records.h"

#include <gtest/gtest.h>

#include "migrator/folder_ops.h"
#include "migrator/move.h"

namespace orvik::mig {
namespace {

TEST(MigrationRecords, ParsesOnlyWholeValidLists) {
    struct Case {
        const char* text;
        int expected_count;  // -1: unusable
    };
    const Case cases[] = {
        {"[]", 0},
        {"  [ ]\n", 0},
        {"[{\"source\":\"C:\\\\A\",\"target\":\"D:\\\\OrvikMigrated\\\\C\\\\A\",\"time\":5}]", 1},
        {"[{\"source\":\"a\",\"target\":\"b\",\"time\":-5,\"note\":{\"x\":[1]}}]", 1},
        {"[[\"a\",\"b\",7]]", 1},
        {"", -1},
        {"   ", -1},
        {"\xEF\xBB\xBF[]", -1},
        {"{}", -1},
        {"[] x", -1},
        {"[{\"source\":\"a\",\"target\":\"b\",\"time\":1},{\"source\":\"a\",\"target\":\"b\"}]", -1},
        {"[{\"source\":\"a\",\"target\":\"b\",\"time\":1.7e12}]", -1},
        {"[{\"source\":\"a\",\"target\":\"b\",\"time\":1.5}]", -1},
        {"[{\"source\":\"a\",\"target\":\"b\",\"time\":18446744073709551615}]", -1},
        {"[{\"source\":\"a\",\"source\":\"c\",\"target\":\"b\",\"time\":1}]", -1},
        {"[{\"source\":1,\"target\":\"b\",\"time\":1}]", -1},
        {"[{\"source\":\"\xFF\",\"target\":\"b\",\"time\":1}]", -1},
        {"[{\"source\":\"a\",\"target\":\"b\",\"time\":1,\"identity\":{\"volume\":7,\"file\":9}}]", 1},
        {"[{\"source\":\"a\",\"target\":\"b\",\"time\":1,\"identity\":{\"volume\":7}}]", -1},
        {"[{\"source\":\"a\",\"target\":\"b\",\"time\":1,\"identity\":{\"volume\":-7,\"file\":9}}]", -1},
        {"[{\"source\":\"a\",\"target\":\"b\",\"time\":1,\"identity\":{\"volume\":7,\"file\":9,\"file\":8}}]", -1},
        {"[{\"source\":\"a\",\"target\":\"b\",\"time\":1,\"identity\":null}]", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_migrations(c.text);
        EXPECT_EQ(parsed ? static_cast<int>(parsed->size()) : -1, c.expected_count);
    }
}

TEST(MigrationRecords, RejectsDeepNesting) {
    std::string deep = "[{\"source\":\"a\",\"target\":\"b\",\"time\":1,\"x\":" + std::string(200, '[') +
                       std::string(200, ']') + "}]";
    EXPECT_FALSE(parse_migrations(deep).has_value());
}

TEST(MigrationRecords, FileFormRoundTrips) {
    EXPECT_EQ(serialize_migrations({}), "[]");
    std::vector<Record> records{{"C:\\Data\\Photos", "D:\\OrvikMigrated\\C\\Data\\Photos", 1700000000000},
                                {"C:\\\"q\"", "D:\\x", -5},
                                {"C:\\Data\\Music", "D:\\OrvikMigrated\\C\\Data\\Music", 1, platform::FileIdentity{2049, UINT64_MAX}}};
    std::string text = serialize_migrations(records);
    EXPECT_EQ(text.substr(0, 62), "[\n  {\n    \"source\": \"C:\\\\Data\\\\Photos\",\n    \"target\": \"D:\\\\Orv");
    EXPECT_EQ(text.back(), ']');
    EXPECT_EQ(parse_migrations(text), records);
}

TEST(MigrationRecords, RemoveIgnoresOnlyAsciiCase) {
    std::vector<Record> records{{"C:\\Data\\Photos", "t", 1}, {"C:\\Data\\Photos\\", "t", 2}, {"C:\\Ärger", "t", 3}};
    remove_records_for(records, "C:\\DATA\\PHOTOS");
    remove_records_for(records, "C:\\ärger");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].time, 2);
    EXPECT_EQ(records[1].time, 3);
}

TEST(MigrationPaths, NormaliseAndTarget) {
    EXPECT_EQ(normalize_path("C:\\Data\\"), "c:\\data");
    EXPECT_EQ(normalize_path("C:\\"), "c:");
    EXPECT_EQ(normalize_path("C:/Data/"), "c:/data");
    EXPECT_EQ(migration_target("D:", "C:\\Data\\Photos"), "D:\\OrvikMigrated\\C\\Data\\Photos");
    EXPECT_EQ(migration_target("D:\\", "C:\\Data"), "D:\\OrvikMigrated\\C\\Data");
    EXPECT_TRUE(is_same_or_inside("c:\\data\\x", "c:\\data"));
    EXPECT_FALSE(is_same_or_inside("c:\\database", "c:\\data"));
}

}  // namespace
}  // namespace orvik::mig
