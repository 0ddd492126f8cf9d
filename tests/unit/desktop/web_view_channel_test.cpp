#include <gtest/gtest.h>

#include "config/assets.h"
#include "config/configuration.h"
#include "host/shared/web_channel.h"
#include "host/shared/web_resources.h"
#include "unit/app_support/memory_platform.h"

namespace orvik::host {
namespace {

TEST(WebChannel, ParsesCalls) {
    auto call = parse_page_call(R"({"id":7,"cmd":"clean_scan","args":{"module":"junk"}})");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->id, 7u);
    EXPECT_EQ(call->cmd, "clean_scan");
    EXPECT_EQ(call->args, Json({{"module", "junk"}}));
    auto bare = parse_page_call(R"({"id":1,"cmd":"app_info"})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->args, Json::object());

    for (const char* text : {"", "null", "[]", R"({"cmd":"x"})", R"({"id":-1,"cmd":"x"})", R"({"id":1.5,"cmd":"x"})",
                             R"({"id":"1","cmd":"x"})", R"({"id":1})", R"({"id":1,"cmd":3})",
                             R"({"id":1,"cmd":"x","args":[1]})", R"({"id":1,"id":2,"cmd":"x"})"})
        EXPECT_FALSE(parse_page_call(text)) << text;
}

TEST(WebChannel, RepliesAndEvents) {
    EXPECT_EQ(reply_message(3, bridge::Outcome::success(Json{{"b", 1}, {"a", 2}})),
              R"({"id":3,"ok":true,"value":{"b":1,"a":2}})");
    EXPECT_EQ(reply_message(4, bridge::Outcome::success()), R"({"id":4,"ok":true,"value":null})");
    EXPECT_EQ(reply_message(6, bridge::Outcome::success_text(R"(["a"])")), R"({"id":6,"ok":true,"value":["a"]})");
    EXPECT_EQ(reply_message(5, bridge::Outcome::failure("Access is denied.")),
              R"({"id":5,"ok":false,"error":"Access is denied."})");
    EXPECT_EQ(event_message("scan-progress", R"({"percent":0.5})"),
              R"({"event":"scan-progress","payload":{"percent":0.5}})");
    EXPECT_EQ(event_message("settings-changed", ""), R"({"event":"settings-changed","payload":null})");
    auto parsed = parse_json_strict(event_message("a\"b", "null"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["event"], "a\"b");
}

TEST(WebResources, PageCarriesThePolicyAndOtherFilesDoNot) {
    std::string csp = config::content_security_policy();
    WebResource missing = page_resource("/assets/nothing-here.js", csp);
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(missing.csp.empty());
    if (config::assets().empty()) GTEST_SKIP() << "the interface was not built into this binary";
    for (const char* path : {"/index.html", "index.html?view=widget", "/"}) {
        WebResource page = page_resource(path, csp);
        EXPECT_EQ(page.status, 200) << path;
        EXPECT_EQ(page.csp, csp) << path;
        EXPECT_NE(page.body.find("<div id=\"root\">"), std::string::npos) << path;
    }
    for (const config::Asset& asset : config::assets()) {
        if (asset.path == "/index.html") continue;
        WebResource file = page_resource(asset.path, csp);
        EXPECT_EQ(file.status, 200) << asset.path;
        EXPECT_EQ(file.content_type, asset.content_type);
        EXPECT_TRUE(file.csp.empty());
    }
}

TEST(WebResources, LocalFilesByEncodedPath) {
    testing::MemoryPlatform m;
    ASSERT_TRUE(m.fs.write_file("C:\\Pictures\\a b.PNG", "png bytes", platform::Flush::No).ok());
    WebResource found = local_file_resource(m.platform, "C%3A%5CPictures%5Ca%20b.PNG?v=1#x");
    EXPECT_EQ(found.status, 200);
    EXPECT_EQ(found.content_type, "image/png");
    EXPECT_EQ(found.body, "png bytes");
    EXPECT_TRUE(found.csp.empty());
    for (const char* path : {"C%3A%5CPictures%5Cmissing.png", "C%3A%5%", ""})
        EXPECT_EQ(local_file_resource(m.platform, path).status, 404) << path;
}

}  // namespace
}  // namespace orvik::host
