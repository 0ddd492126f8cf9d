#include "bridge/args.h"

#include <gtest/gtest.h>

namespace orvik::bridge {
namespace {

std::string rejection_of(const Json& args, const char* key, auto decode) {
    CallArgs call(args, "save_widget_pos");
    try {
        decode(call, key);
    } catch (const ArgumentRejected& rejected) {
        return rejected.what();
    }
    return "accepted";
}

TEST(CallArgs, RejectionTexts) {
    auto as_i32 = [](CallArgs& c, const char* k) { (void)c.get<int32_t>(k); };
    auto as_u64 = [](CallArgs& c, const char* k) { (void)c.get<uint64_t>(k); };
    auto as_text = [](CallArgs& c, const char* k) { (void)c.get<std::string>(k); };
    auto as_list = [](CallArgs& c, const char* k) { (void)c.get<std::vector<std::string>>(k); };
    struct Case {
        Json args;
        std::function<void(CallArgs&, const char*)> decode;
        std::string expected;
    };
    const std::string prefix = "invalid args `x` for command `save_widget_pos`: ";
    const Case cases[] = {
        {Json::object(), as_i32, prefix + "command save_widget_pos missing required key x"},
        {Json{{"x", 3000000000LL}}, as_i32, prefix + "invalid value: integer `3000000000`, expected i32"},
        {Json{{"x", -1}}, as_u64, prefix + "invalid value: integer `-1`, expected u64"},
        {Json{{"x", 1.5}}, as_u64, prefix + "invalid type: floating point `1.5`, expected u64"},
        {Json{{"x", nullptr}}, as_text, prefix + "invalid type: null, expected a string"},
        {Json{{"x", Json::array({"a", 1})}}, as_list, prefix + "invalid type: integer `1`, expected a string"},
        {Json{{"x", -7}}, as_i32, "accepted"},
        {Json{{"x", "t"}, {"extra", 1}}, as_text, "accepted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        EXPECT_EQ(rejection_of(c.args, "x", c.decode), c.expected);
    }
}

}  // namespace
}  // namespace orvik::bridge
