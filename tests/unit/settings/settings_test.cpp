#include "settings/settings.h"

#include <gtest/gtest.h>

#include "unit/app_support/call.h"
#include "unit/app_support/memory_platform.h"
#include "app/command_registration.h"
#include "support/test_machine.h"
#include "util/files.h"
#include "util/winpath.h"

namespace orvik::settings {
namespace {

using testing::MemoryPlatform;

constexpr const char* kSettingsPath = "C:\\Users\\me\\AppData\\Roaming\\OrvikCleaner\\settings.json";

Settings defaults_ug() {
    Settings s;
    s.language = "ug";
    return s;
}

TEST(SettingsFile, ReadingTable) {
    const Settings d = defaults_ug();
    auto with = [&](auto change) {
        Settings s = d;
        change(s);
        return s;
    };
    struct Case {
        std::string text;
        Settings expected;
    };
    const Case cases[] = {
        {R"({"language": "ar"})", with([](Settings& s) { s.language = "ar"; })},
        {"\xEF\xBB\xBF{\"language\": \"ar\"}", with([](Settings& s) { s.language = "ar"; })},
        {R"({"language": "tr", "theme": "dark"})", with([](Settings& s) { s.language = "tr"; })},
        {R"({"theme": {"nested": [1, {"a": null}]}, "closeAction": "exit"})",
         with([](Settings& s) { s.close_action = "exit"; })},
        {R"(["en", "exit", true])", with([](Settings& s) {
             s.language = "en";
             s.close_action = "exit";
             s.launch_startup = true;
         })},
        {R"([])", d},
        {R"(["en","tray",false,true,1,false,null,2,3])", d},  // nine values
        {R"({"language": "en", "language": "tr"})", d},
        {R"({"dupMinSize": -1})", d},
        {R"({"dupMinSize": 1.5})", d},
        {R"({"dupMinSize": 1e3})", d},
        {R"({"dupMinSize": null})", d},
        {R"({"dupMinSize": 18446744073709551615})", with([](Settings& s) { s.dup_min_size = UINT64_MAX; })},
        {R"({"widgetPos": [100, 200]})", with([](Settings& s) { s.widget_pos = WidgetPos{100, 200}; })},
        {R"({"widgetPos": [-5, 0]})", with([](Settings& s) { s.widget_pos = WidgetPos{-5, 0}; })},
        {R"({"widgetPos": null, "networkWidget": true})", with([](Settings& s) { s.network_widget = true; })},
        {R"({"widgetPos": [100]})", d},
        {R"({"widgetPos": [1, 2, 3]})", d},
        {R"({"widgetPos": [3000000000, 0]})", d},
        {R"({"widgetPos": {"x": 1, "y": 2}})", d},
        {R"({"launchStartup": "yes"})", d},
        {R"({"language": 5})", d},
        {R"({"language": "en"} x)", d},
        {R"("en")", d},
        {"", d},
        {"\xEF\xBB\xBF\xEF\xBB\xBF{}", d},
        {"  {\"autoUpdate\": false}\n\n", with([](Settings& s) { s.auto_update = false; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_settings_file(c.text, d);
        Settings got = parsed.ok() ? *parsed : d;
        EXPECT_EQ(got, c.expected);
    }
}

TEST(SettingsFile, DeepNestingInAnUnknownKeyIsAnError) {
    std::string deep = "{\"x\": " + std::string(200, '[') + std::string(200, ']') + "}";
    EXPECT_FALSE(parse_settings_file(deep, defaults_ug()).ok());
}

TEST(SettingsFile, WrittenFormIsExact) {
    Settings s = defaults_ug();
    EXPECT_EQ(settings_file_text(s),
              "{\n"
              "  \"language\": \"ug\",\n"
              "  \"closeAction\": \"tray\",\n"
              "  \"launchStartup\": false,\n"
              "  \"autoUpdate\": true,\n"
              "  \"dupMinSize\": 1048576,\n"
              "  \"networkWidget\": false,\n"
              "  \"widgetPos\": null,\n"
              "  \"migrateMinSize\": 209715200\n"
              "}");
    s.widget_pos = WidgetPos{100, -20};
    s.language = "ئۇ\"\\\n";
    EXPECT_EQ(settings_file_text(s),
              "{\n"
              "  \"language\": \"ئۇ\\\"\\\\\\n\",\n"
              "  \"closeAction\": \"tray\",\n"
              "  \"launchStartup\": false,\n"
              "  \"autoUpdate\": true,\n"
              "  \"dupMinSize\": 1048576,\n"
              "  \"networkWidget\": false,\n"
              "  \"widgetPos\": [\n"
              "    100,\n"
              "    -20\n"
              "  ],\n"
              "  \"migrateMinSize\": 209715200\n"
              "}");
    EXPECT_EQ(serialize_settings(s),
              "{\"language\":\"ئۇ\\\"\\\\\\n\",\"closeAction\":\"tray\",\"launchStartup\":false,"
              "\"autoUpdate\":true,\"dupMinSize\":1048576,\"networkWidget\":false,\"widgetPos\":[100,-20],"
              "\"migrateMinSize\":209715200}");
    // What is written reads back the same.
    auto back = parse_settings_file(settings_file_text(s), defaults_ug());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, s);
}

TEST(SettingsFile, ReadAndWriteThroughTheDataFolder) {
    MemoryPlatform m;
    Settings first = read_settings(m.platform);
    EXPECT_EQ(first.language, "ug");
    EXPECT_FALSE(m.fs.has(kSettingsPath)) << "reading never creates the file";

    first.close_action = "exit";
    ASSERT_TRUE(write_settings(m.platform, first).ok());
    EXPECT_FALSE(m.fs.has(std::string(kSettingsPath) + ".tmp"));
    EXPECT_EQ(read_settings(m.platform), first);

    // A damaged file gives the defaults and stays as it is.
    ASSERT_TRUE(m.fs.write_file(kSettingsPath, "{\"closeAction\": ", platform::Flush::No).ok());
    EXPECT_EQ(read_settings(m.platform), defaults_ug());
    EXPECT_EQ(*m.fs.read_file(kSettingsPath), "{\"closeAction\": ");

    // A failing rename keeps the old file and leaves no temporary one.
    m.fs.fail_renames = true;
    EXPECT_FALSE(write_settings(m.platform, defaults_ug()).ok());
    EXPECT_EQ(*m.fs.read_file(kSettingsPath), "{\"closeAction\": ");
    EXPECT_FALSE(m.fs.has(std::string(kSettingsPath) + ".tmp"));
}

// A write ended by a kill leaves its temporary file (settings.json.tmp, migrations.json.tmp);
// the next start removes them, unless one was written in the last minute (the write of another
// start that is running). Nothing else in the data folder is touched.
TEST(SettingsFile, AStartRemovesTheTemporaryFilesOfUnfinishedWrites) {
    testing::TestMachine m;
    platform::Platform& platform = m.platform();
    std::string folder = util::data_dir(platform);
    std::string file = winpath::join(folder, "settings.json");
    std::string records = winpath::join(folder, "migrations.json");
    int64_t now_ns = m.clock().unix_ms() * 1'000'000;
    m.add_file(file, R"({"closeAction":"exit"})");
    m.add_file(file + ".tmp", R"({"closeAc)", {.modified_ns = now_ns});
    m.add_file(records + ".tmp", "[", {.modified_ns = now_ns});
    m.add_file(records + ".tmpx", "kept", {.modified_ns = now_ns});
    util::remove_unfinished_writes(platform);
    EXPECT_TRUE(m.exists(file + ".tmp"));
    EXPECT_TRUE(m.exists(records + ".tmp"));
    m.clock().advance(std::chrono::seconds(61));
    util::remove_unfinished_writes(platform);
    EXPECT_FALSE(m.exists(file + ".tmp"));
    EXPECT_FALSE(m.exists(records + ".tmp"));
    EXPECT_TRUE(m.exists(records + ".tmpx"));
    EXPECT_EQ(m.read(file), R"({"closeAction":"exit"})");
    EXPECT_EQ(read_settings(platform).close_action, "exit");
}

TEST(DefaultLanguage, InstallerValueThenInterfaceLanguage) {
    struct Case {
        std::optional<platform::RegValue> installer;
        uint16_t ui_language;
        std::string expected;
    };
    using platform::RegValue;
    const Case cases[] = {
        {RegValue::string("Installer Language", "1033"), 0x0480, "en"},
        {RegValue::string("Installer Language", "  1055 \t"), 0x0480, "tr"},
        {RegValue::string("Installer Language", "1025"), 0x0409, "ar"},
        {RegValue::string("Installer Language", "1152"), 0x0409, "ug"},
        {RegValue::string("Installer Language", "2052"), 0x0409, "ug"},
        {RegValue::string("Installer Language", "+1033"), 0x0480, "en"},
        {RegValue::string("Installer Language", "1033", platform::RegType::ExpandSz), 0x0480, "en"},
        {RegValue::multi_string("Installer Language", {"1025"}), 0x0480, "ar"},
        {RegValue::string("Installer Language", "English"), 0x0409, "ug"},
        {RegValue::string("Installer Language", "English"), 0x041F, "tr"},
        {RegValue::string("Installer Language", "+"), 0x0401, "ar"},
        {RegValue::string("Installer Language", ""), 0x0401, "ar"},
        {RegValue::string("Installer Language", "-1033"), 0x0480, "ug"},
        {RegValue::string("Installer Language", "65536"), 0x0409, "ug"},
        {RegValue::string("Installer Language", "65535"), 0x0409, "ug"},
        {RegValue::dword_value("Installer Language", 1033), 0x0409, "ug"},
        {std::nullopt, 0x0409, "ug"},  // English Windows without the installer's choice
        {std::nullopt, 0x0C01, "ar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installer ? c.installer->text() + " type " + std::to_string(int(c.installer->type)) : "none");
        MemoryPlatform m;
        m.env.ui_language = c.ui_language;
        if (c.installer) {
            ASSERT_TRUE(m.registry
                            .set_value(platform::RegRoot::CurrentUser, "Software\\Orvik\\Orvik Cleaner", *c.installer,
                                       platform::RegView::Native64)
                            .ok());
        }
        EXPECT_EQ(default_settings(m.platform).language, c.expected);
    }
}

std::string rejection(const Json& value) {
    Json args{{"value", value}};
    bridge::CallArgs call(args, "save_settings");
    try {
        (void)call.get<SettingsFields>("value");
    } catch (const bridge::ArgumentRejected& rejected) {
        return rejected.what();
    }
    return "accepted";
}

TEST(SaveSettingsArgument, RejectionTexts) {
    const std::string p = "invalid args `value` for command `save_settings`: ";
    struct Case {
        const char* value;
        std::string expected;
    };
    const Case cases[] = {
        {R"({"language": "tr"})", "accepted"},
        {R"(["en", "exit"])", "accepted"},
        {R"({"language": "tr", "unknown": [1, 2]})", "accepted"},
        {R"("en")", p + "invalid type: string \"en\", expected struct Settings"},
        {R"(null)", p + "invalid type: null, expected struct Settings"},
        {R"(7)", p + "invalid type: integer `7`, expected struct Settings"},
        {R"({"language": 5})", p + "invalid type: integer `5`, expected a string"},
        {R"({"closeAction": null})", p + "invalid type: null, expected a string"},
        {R"({"launchStartup": "yes"})", p + "invalid type: string \"yes\", expected a boolean"},
        {R"({"dupMinSize": -1})", p + "invalid value: integer `-1`, expected u64"},
        {R"({"migrateMinSize": 1.5})", p + "invalid type: floating point `1.5`, expected u64"},
        {R"({"widgetPos": [100]})", p + "invalid length 1, expected a tuple of size 2"},
        {R"({"widgetPos": []})", p + "invalid length 0, expected a tuple of size 2"},
        {R"({"widgetPos": [1, 2, 3]})", p + "invalid length 3, expected fewer elements in array"},
        {R"({"widgetPos": [3000000000, 0]})", p + "invalid value: integer `3000000000`, expected i32"},
        {R"({"widgetPos": [0, "a"]})", p + "invalid type: string \"a\", expected i32"},
        {R"({"widgetPos": {"x": 1}})", p + "invalid type: map, expected a tuple of size 2"},
        {R"({"widgetPos": "1,2"})", p + "invalid type: string \"1,2\", expected a tuple of size 2"},
        {R"({"language": "en", "language": "tr"})", p + "duplicate field `language`"},
        {R"(["en","tray",false,true,1,false,null,2,3])", p + "invalid length 9, expected fewer elements in array"},
        {R"([5])", p + "invalid type: integer `5`, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto value = parse_json_keeping_duplicates(c.value);
        ASSERT_TRUE(value.ok());
        EXPECT_EQ(rejection(*value), c.expected);
    }
    Json missing = Json::object();
    bridge::CallArgs call(missing, "save_settings");
    EXPECT_THROW((void)call.get<SettingsFields>("value"), bridge::ArgumentRejected);
}

// save_settings and get_settings through the command table.
class SettingsCommands : public ::testing::Test {
protected:
    SettingsCommands() {
        m.env.vars["USERNAME"] = "me";
        m.env.session = platform::SessionUser{"PC-01\\me", false, "S-1-5-21-7-1001", std::nullopt};
        std::lock_guard<std::mutex> guard(state.settings.lock);
        state.settings.value = defaults_ug();
    }
    bridge::Outcome call(std::string_view name, const Json& args = Json::object()) {
        return testing::call_command(table, app, name, args);
    }

    MemoryPlatform m;
    testing::RecordingHost host;
    app::AppState state;
    bridge::Pools pools;
    app::App app{m.platform, host, state, pools};
    bridge::CommandTable table = app::make_command_table();
};

TEST_F(SettingsCommands, SaveKeepsTheStoredWidgetPositionAndFillsDefaults) {
    {
        std::lock_guard<std::mutex> guard(state.settings.lock);
        state.settings.value.widget_pos = WidgetPos{10, 20};
        state.settings.value.close_action = "exit";
    }
    m.runner.respond = [](const std::string& line) {
        return platform::RunOutput{line.find("/Query") == std::string::npos, ""};  // no task
    };
    auto reply = call("save_settings", Json{{"value", Json{{"language", "tr"}, {"widgetPos", {1, 2}}}}});
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.value().dump(),
              "{\"language\":\"tr\",\"closeAction\":\"tray\",\"launchStartup\":false,\"autoUpdate\":true,"
              "\"dupMinSize\":1048576,\"networkWidget\":false,\"widgetPos\":[10,20],\"migrateMinSize\":209715200}");
    EXPECT_EQ(app::settings_snapshot(state).widget_pos, (WidgetPos{10, 20}));
    auto stored = parse_settings_file(*m.fs.read_file(kSettingsPath), defaults_ug());
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored->language, "tr");
    EXPECT_EQ(host.events_named("settings-changed").size(), 1u);
    EXPECT_EQ(host.events_named("settings-changed")[0].payload, "null");
    // Only the question whether the task exists, the user's own or the shared one of earlier
    // versions: launch at sign-in did not change.
    EXPECT_EQ(m.runner.calls, (std::vector<std::string>{"schtasks /Query /TN Orvik Cleaner (S-1-5-21-7-1001)", "schtasks /Query /TN Orvik Cleaner /XML"}));
}

TEST_F(SettingsCommands, LaunchAtSignInFollowsWhatSchtasksDid) {
    const auto no_task_yet = [](const std::string& line) {
        return platform::RunOutput{line.find("/Query") == std::string::npos, ""};
    };
    // No right to create the task: both attempts fail, the setting stays off.
    m.runner.respond = [](const std::string&) { return platform::RunOutput{false, ""}; };
    auto on = call("save_settings", Json{{"value", Json{{"language", "ug"}, {"launchStartup", true}}}});
    ASSERT_TRUE(on.ok());
    EXPECT_EQ(on.value()["launchStartup"], false);
    ASSERT_EQ(m.runner.calls.size(), 4u);
    EXPECT_EQ(m.runner.calls[0], "schtasks /Query /TN Orvik Cleaner (S-1-5-21-7-1001)");
    EXPECT_EQ(m.runner.calls[1], "schtasks /Query /TN Orvik Cleaner /XML");
    EXPECT_EQ(m.runner.calls[2], "register_task Orvik Cleaner (S-1-5-21-7-1001)");
    EXPECT_EQ(m.runner.calls[3],
              "schtasks /Create /TN Orvik Cleaner (S-1-5-21-7-1001) /TR \"C:\\Program Files\\Orvik Cleaner\\orvik-cleaner.exe\" "
              "--autostart /SC ONLOGON /RL HIGHEST /F");
    EXPECT_FALSE(m.fs.has("C:\\Users\\me\\AppData\\Roaming\\OrvikCleaner\\autostart-task.xml"));

    // Allowed now: the definition is registered.
    m.runner.calls.clear();
    m.runner.respond = no_task_yet;
    on = call("save_settings", Json{{"value", Json{{"language", "ug"}, {"launchStartup", true}}}});
    EXPECT_EQ(on.value()["launchStartup"], true);
    EXPECT_EQ(m.runner.calls, (std::vector<std::string>{"schtasks /Query /TN Orvik Cleaner (S-1-5-21-7-1001)", "schtasks /Query /TN Orvik Cleaner /XML",
                                                        "register_task Orvik Cleaner (S-1-5-21-7-1001)"}));

    // Turned off while the delete fails but the task is still there: it stays on.
    m.runner.calls.clear();
    m.runner.respond = [](const std::string& line) {
        return platform::RunOutput{line.find("/Query") != std::string::npos, ""};
    };
    auto off = call("save_settings", Json{{"value", Json{{"language", "ug"}, {"launchStartup", false}}}});
    EXPECT_EQ(off.value()["launchStartup"], true);
    EXPECT_EQ(m.runner.calls, (std::vector<std::string>{"schtasks /Query /TN Orvik Cleaner (S-1-5-21-7-1001)", "schtasks /Query /TN Orvik Cleaner /XML",
                                                        "schtasks /Delete /TN Orvik Cleaner (S-1-5-21-7-1001) /F", "schtasks /Query /TN Orvik Cleaner (S-1-5-21-7-1001)"}));

    // get_settings reports whether the task exists, without storing it; it asks again once what
    // it last knew is old enough.
    m.runner.respond = [](const std::string&) { return platform::RunOutput{false, ""}; };
    m.clock.advance(autostart::TaskPresence::kFreshness);
    auto got = call("get_settings");
    EXPECT_EQ(got.value()["launchStartup"], false);
    EXPECT_TRUE(app::settings_snapshot(state).launch_startup);
}

// A task left by a crash while turning it on (or a settings file moved aside) while the stored
// setting says off: saving "off" removes it all the same.
TEST_F(SettingsCommands, SavingOffRemovesATaskTheStoredSettingDoesNotKnow) {
    ASSERT_TRUE(m.fs.write_file("C:\\Program Files\\Orvik Cleaner\\orvik-cleaner.exe", "copy", platform::Flush::No).ok());
    m.env.exe = "C:\\Users\\me\\Downloads\\orvik-cleaner.exe";
    bool task = true;
    m.runner.respond = [&task](const std::string& line) {
        if (line.find("/Delete") != std::string::npos) task = false;
        // The list of every task (before the copy goes) names none of ours.
        bool listing = line.find("/FO CSV") != std::string::npos;
        return platform::RunOutput{line.find("/Query") == std::string::npos || task || listing, ""};
    };
    ASSERT_FALSE(app::settings_snapshot(state).launch_startup);
    EXPECT_EQ(call("get_settings").value()["launchStartup"], true);
    auto off = call("save_settings", Json{{"value", Json{{"language", "ug"}, {"launchStartup", false}}}});
    EXPECT_EQ(off.value()["launchStartup"], false);
    EXPECT_FALSE(task);
    EXPECT_FALSE(m.fs.has("C:\\Program Files\\Orvik Cleaner\\orvik-cleaner.exe"));
    EXPECT_EQ(call("get_settings").value()["launchStartup"], false);
}

// A folder that could not be left to administrators is taken back, so nothing on disk tells why
// the switch stayed off: app_info gives the try's reason until the next try to turn it on.
TEST_F(SettingsCommands, ARefusedSwitchSaysWhyAfterItsFolderIsGone) {
    // The memory file system cannot tell who may change a folder: the one made is refused.
    ASSERT_TRUE(m.fs.write_file("C:\\Users\\me\\Downloads\\orvik-cleaner.exe", "program", platform::Flush::No).ok());
    m.env.exe = "C:\\Users\\me\\Downloads\\orvik-cleaner.exe";
    m.runner.respond = [](const std::string& line) {
        return platform::RunOutput{line.find("/Query") == std::string::npos, ""};  // no task
    };
    EXPECT_FALSE(call("app_info").value().contains("startupBlocked"));
    auto on = call("save_settings", Json{{"value", Json{{"language", "ug"}, {"launchStartup", true}}}});
    EXPECT_EQ(on.value()["launchStartup"], false);
    EXPECT_FALSE(platform::exists(m.fs, "C:\\Program Files\\Orvik Cleaner"));
    EXPECT_EQ(call("app_info").value()["startupBlocked"], "cannotProtect");
    // Other settings saved with the switch off keep the reason.
    (void)call("save_settings", Json{{"value", Json{{"language", "tr"}, {"launchStartup", false}}}});
    EXPECT_EQ(call("app_info").value()["startupBlocked"], "cannotProtect");
    // A try that is refused for another reason says that one.
    m.env.session.reset();
    (void)call("save_settings", Json{{"value", Json{{"language", "tr"}, {"launchStartup", true}}}});
    EXPECT_EQ(call("app_info").value()["startupBlocked"], "unknownUser");
}

// The settings page asks often: the Task Scheduler is asked at most once per freshness period.
TEST_F(SettingsCommands, GetSettingsDoesNotAskForTheTaskEveryTime) {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(call("get_settings").value()["launchStartup"], true);
    EXPECT_EQ(m.runner.calls.size(), 1u);
    m.clock.advance(autostart::TaskPresence::kFreshness - std::chrono::seconds(1));
    (void)call("get_settings");
    EXPECT_EQ(m.runner.calls.size(), 1u);
    m.clock.advance(std::chrono::seconds(1));
    (void)call("get_settings");
    EXPECT_EQ(m.runner.calls.size(), 2u);
    // Our own change is known without asking.
    auto off = call("save_settings", Json{{"value", Json{{"language", "ug"}, {"launchStartup", false}}}});
    m.runner.calls.clear();
    EXPECT_EQ(call("get_settings").value()["launchStartup"], off.value()["launchStartup"]);
    EXPECT_TRUE(m.runner.calls.empty());
}

TEST_F(SettingsCommands, MalformedArgumentChangesNothing) {
    auto reply = call("save_settings", Json{{"value", Json{{"dupMinSize", -1}}}});
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "invalid args `value` for command `save_settings`: invalid value: integer `-1`, expected u64");
    EXPECT_FALSE(m.fs.has(kSettingsPath));
    EXPECT_TRUE(host.events().empty());
    reply = call("save_settings", Json::object());
    EXPECT_EQ(reply.error(),
              "invalid args `value` for command `save_settings`: command save_settings missing required key value");
}

}  // namespace
}  // namespace orvik::settings
