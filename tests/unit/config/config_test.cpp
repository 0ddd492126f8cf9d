#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "config/asset_protocol.h"
#include "config/assets.h"
#include "config/configuration.h"
#include "config/permissions.h"
#include "host/shared/asset_bytes.h"

namespace orvik::config {
namespace {

TEST(Configuration, MainWindowAndIdentity) {
    auto built = build_configuration();
    ASSERT_TRUE(built.ok());
    const AppConfig& app = built->app;
    EXPECT_EQ(app.product_name, "Orvik Cleaner");
    EXPECT_EQ(app.version, "1.1.1");
    EXPECT_EQ(app.identifier, "com.orvik.cleaner");
    ASSERT_EQ(app.windows.size(), 1u);
    const WindowConfig& w = app.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.width, 1100);
    EXPECT_EQ(w.height, 780);
    EXPECT_EQ(w.min_width, 1100);
    EXPECT_FALSE(w.visible);
    EXPECT_FALSE(w.decorations);
    EXPECT_FALSE(w.resizable);
    EXPECT_FALSE(w.maximizable);
    EXPECT_TRUE(w.center);
    EXPECT_EQ(app.asset_scope, std::vector<std::string>{"**"});
    EXPECT_EQ(app.updater.install_mode, "passive");
    EXPECT_EQ(app.updater.pubkey.size(), 152u);
}

TEST(Configuration, ContentSecurityPolicy) {
    std::string csp = content_security_policy();
    EXPECT_EQ(csp.size(), 127u);
    EXPECT_EQ(csp.find("default-src 'self'; img-src 'self' data: asset: "), 0u);
    EXPECT_NE(csp.find("; style-src 'self' 'unsafe-inline'; font-src 'self' data:"), std::string::npos);
}

// Sets or (with null) removes a variable; this test also runs in the Windows build.
void set_environment(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
#endif
}

TEST(Configuration, UpdateEndpointFollowsTheEnvironment) {
    set_environment(kUpdateEndpointEnv, "http://127.0.0.1:9/latest.json");
    auto built = build_configuration();
    set_environment(kUpdateEndpointEnv, nullptr);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built->app.updater.endpoints, std::vector<std::string>{"http://127.0.0.1:9/latest.json"});
    auto plain = build_configuration();
    ASSERT_EQ(plain->app.updater.endpoints.size(), 1u);
    EXPECT_EQ(plain->app.updater.endpoints[0].rfind("https://", 0), 0u);
    EXPECT_NE(plain->app.updater.endpoints[0].find("/orvik-cleaner/latest.json"), std::string::npos);
}

TEST(Configuration, SemanticVersions) {
    struct Row {
        const char* text;
        bool ok;
    } rows[] = {{"1.1.1", true},  {"0.0.0", true},       {"1.2.3-beta.1", true}, {"1.2.3+build.5", true},
                {"1.1", false},   {"1.1.1.0", false},    {"01.1.1", false},      {"1.1.1-", false},
                {"", false},      {"1.1.x", false},      {"1.2.3-01", false},    {"v1.1.1", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(is_semver(row.text), row.ok);
    }
}

TEST(Permissions, GrantsOneHundredAndSevenCallsToBothWindows) {
    Capability c = app_capability();
    EXPECT_EQ(c.framework_calls.size(), 107u);
    EXPECT_EQ(std::set<std::string>(c.framework_calls.begin(), c.framework_calls.end()).size(), 107u);
    EXPECT_EQ(c.windows, (std::vector<std::string>{"main", "widget"}));
}

TEST(Permissions, AllowList) {
    Capability c = app_capability();
    struct Row {
        const char* label;
        const char* call;
        bool allowed;
    } rows[] = {
        {"main", "plugin:window|minimize", true},
        {"main", "plugin:window|close", true},
        {"main", "plugin:window|start_dragging", true},
        {"widget", "plugin:window|scale_factor", true},
        {"widget", "plugin:menu|popup", true},
        {"widget", "plugin:menu|new", true},
        {"main", "plugin:dialog|open", true},
        {"main", "plugin:opener|reveal_item_in_dir", true},
        {"main", "plugin:path|resolve_directory", true},
        {"main", "plugin:updater|check", true},
        {"main", "plugin:updater|download_and_install", true},
        {"main", "plugin:event|listen", true},
        // Resizing, moving, retitling, creating windows: refused.
        {"main", "plugin:window|set_size", false},
        {"widget", "plugin:window|set_position", false},
        {"main", "plugin:window|set_title", false},
        {"main", "plugin:window|set_decorations", false},
        {"main", "plugin:window|set_always_on_top", false},
        {"main", "plugin:webview|create_webview_window", false},
        {"main", "plugin:webview|close", false},
        {"main", "plugin:shell|execute", false},
        {"main", "plugin:window|", false},
        {"main", "plugin:window|minimize ", false},
        // A page in any other window gets nothing.
        {"settings", "plugin:window|minimize", false},
        {"Main", "plugin:window|minimize", false},
        {"", "plugin:window|minimize", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.label) + " " + row.call);
        Status s = check_framework_call(c, row.label, row.call, Json::object());
        EXPECT_EQ(s.ok(), row.allowed);
        if (!s.ok()) {
            EXPECT_FALSE(s.error().text().empty());
        }
    }
}

TEST(Permissions, OpenerUrlScope) {
    Capability c = app_capability();
    struct Row {
        const char* url;
        bool allowed;
    } rows[] = {
        {"https://example.org/about", true},
        {"http://example.org", true},
        {"mailto:someone@example.org", true},
        {"tel:+90123", true},
        {"https://", true},
        {"file:///C:/Windows/System32/cmd.exe", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org", false},
        {"C:\\Windows\\notepad.exe", false},
        {"HTTPS://example.org", false},
        {" https://example.org", false},
        {"httpx://example.org", false},
        {"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(url_in_opener_scope(c, row.url), row.allowed);
        Status s = check_framework_call(c, "main", "plugin:opener|open_url", Json{{"url", row.url}});
        EXPECT_EQ(s.ok(), row.allowed);
    }
    EXPECT_FALSE(check_framework_call(c, "main", "plugin:opener|open_url", Json::object()).ok());
    EXPECT_FALSE(check_framework_call(c, "main", "plugin:opener|open_url", Json{{"url", 5}}).ok());
}

TEST(Assets, KeysDropQueryAndFragment) {
    struct Row {
        const char* in;
        const char* key;
    } rows[] = {{"index.html", "/index.html"},           {"index.html?view=widget", "/index.html"},
                {"/index.html#top", "/index.html"},      {"/", "/index.html"},
                {"", "/index.html"},                     {"/assets/a-1.js", "/assets/a-1.js"},
                {"assets/a-1.js?x=1", "/assets/a-1.js"}, {"/../index.html", "/../index.html"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(asset_key(row.in), row.key);
    }
    EXPECT_EQ(find_asset("/assets/missing-00000000.js"), nullptr);
    EXPECT_EQ(find_asset("/../index.html"), nullptr);
}

// Every file the built page, its style sheet and its script name is in the table.
TEST(Assets, EverythingThePageReferencesResolves) {
    if (assets().empty()) GTEST_SKIP() << "the interface was not built (no dist/ at configure time)";
    const Asset* page = find_asset("index.html");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(find_asset("index.html?view=widget"), page);
    EXPECT_EQ(page->content_type.substr(0, 9), "text/html");

    std::set<std::string> referenced;
    std::regex attr(R"re((?:src|href)="([^"]+)")re");
    std::regex css_url(R"re(url\(\s*['"]?([^'")]+)['"]?\s*\))re");
    std::regex script_path(R"re(["'`](/assets/[^"'`?#]+))re");
    auto collect = [&](const std::string& text, const std::regex& re) {
        for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
            std::string ref = (*it)[1];
            if (ref.rfind("data:", 0) == 0 || ref.rfind("http", 0) == 0 || ref.rfind("#", 0) == 0) continue;
            if (ref.rfind("./", 0) == 0) ref = "/assets/" + ref.substr(2);
            else if (ref.front() != '/') ref = "/assets/" + ref;
            referenced.insert(ref);
        }
    };
    auto html = host::asset_bytes(*page);
    ASSERT_TRUE(html);
    collect(*html, attr);
    for (const Asset& a : assets()) {
        auto bytes = host::asset_bytes(a);
        ASSERT_TRUE(bytes) << a.path;
        if (a.path.ends_with(".css")) collect(*bytes, css_url);
        if (a.path.ends_with(".js")) collect(*bytes, script_path);
        EXPECT_NE(a.content_type, "application/octet-stream") << a.path;
    }
    EXPECT_FALSE(referenced.empty());
    for (const std::string& ref : referenced) {
        SCOPED_TRACE(ref);
        EXPECT_NE(find_asset(ref), nullptr);
    }
}

TEST(AssetProtocol, ContentTypesAndDecoding) {
    EXPECT_EQ(content_type_for("C:\\Pics\\A.JPG"), "image/jpeg");
    EXPECT_EQ(content_type_for("C:\\Pics\\a.png"), "image/png");
    EXPECT_EQ(content_type_for("C:\\dir.d\\noext"), "application/octet-stream");
    EXPECT_EQ(percent_decode("C%3A%5CUsers%5Cme%20x.png"), "C:\\Users\\me x.png");
    EXPECT_EQ(percent_decode("%E2%9C%93"), "\u2713");
    EXPECT_FALSE(percent_decode("%2"));
    EXPECT_FALSE(percent_decode("%zz"));
}

}  // namespace
}  // namespace orvik::config
