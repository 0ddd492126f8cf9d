#include "util/json.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

// Written piece by piece, a value reads as the same text as its tree dumped for a reply:
// escapes, control characters, text that is not UTF-8 and the extremes of numbers.
TEST(JsonTextWriter, WritesWhatTheTreeDumps) {
    const std::string strings[] = {"",
                                   "plain",
                                   "C:\\Users\\me\\\"quoted\".txt",
                                   std::string("tab\tnew\nline\x01 nul\0 end", 22),
                                   "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
                                   "bad \xFF byte",
                                   "cut \xE2\x82",
                                   std::string(600, 'x') + "\xC3"};
    Json tree = Json::array();
    std::string text;
    JsonTextWriter writer(text);
    writer.raw("[");
    for (const auto& s : strings) {
        tree.push_back(s);
        writer.string(s);
        writer.raw(",");
    }
    tree.push_back(INT64_MIN);
    tree.push_back(UINT64_MAX);
    writer.number(INT64_MIN);
    writer.raw(",");
    writer.number(UINT64_MAX);
    writer.raw("]");
    EXPECT_EQ(text, to_reply_json(tree));
}

}  // namespace
}  // namespace orvik
