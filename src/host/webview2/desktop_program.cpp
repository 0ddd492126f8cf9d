#include "host/webview2/desktop_program.h"

#include <windows.h>

#include <cstdio>
#include <thread>

#include "app/desktop_texts.h"
#include "app/main_window.h"
#include "app/second_instance.h"
#include "autostart/autostart.h"
#include "config/configuration.h"
#include "host/webview2/native_dialogs.h"
#include "host/webview2/webview2_host.h"
#include "platform/win32/win32_util.h"
#include "util/startup_trace.h"

namespace orvik::host::webview2 {
namespace {

constexpr const wchar_t* kProgramKey = L"SOFTWARE\\OrvikCleaner";
constexpr const wchar_t* kNoticeValue = L"RuntimeNoticeShown";
// How long a launch that the running instance ended for waits to take its place.
constexpr DWORD kTakeOverMs = 5000;

std::string working_dir() {
    wchar_t buffer[MAX_PATH * 2] = {};
    DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(std::size(buffer)), buffer);
    return length > 0 && length < std::size(buffer) ? platform::win32::narrow(buffer) : std::string();
}

}  // namespace

NoticeMemory machine_notice_memory() {
    NoticeMemory memory;
    memory.was_shown = [] {
        DWORD value = 0, size = sizeof value;
        return RegGetValueW(HKEY_LOCAL_MACHINE, kProgramKey, kNoticeValue, RRF_RT_REG_DWORD, nullptr, &value, &size) ==
                   ERROR_SUCCESS &&
               value != 0;
    };
    memory.remember = [] {
        // The program runs elevated, so the machine's key is writable.
        DWORD one = 1;
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, kProgramKey, kNoticeValue, REG_DWORD, &one, sizeof one);
    };
    return memory;
}

bool tell_runtime_unavailable(const std::string& reason, bool started_hidden, const std::string& language,
                              const NoticeMemory& memory) {
    std::fprintf(stderr, "orvik-cleaner: %s. Orvik Cleaner opens in your web browser instead.\n", reason.c_str());
    if (started_hidden || (memory.was_shown && memory.was_shown())) return false;
    if (memory.remember) memory.remember();
    // Topmost, so that the browser window opening meanwhile does not cover it.
    show_information_box(app::desktop_texts(language).runtime_missing, language);
    return true;
}

int run_beside_message_loop(const std::function<int()>& work, const std::function<void()>& windows) {
    DWORD this_thread = GetCurrentThreadId();
    int code = 0;
    std::thread loop([&] {
        code = work();
        // This thread's message queue may not exist yet (its first window or message call makes
        // it; user32 is not loaded until then): the post fails until it does.
        while (!PostThreadMessageW(this_thread, WM_QUIT, 0, 0)) Sleep(5);
    });
    if (windows) windows();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    loop.join();
    return code;
}

int run_desktop(app::Startup& startup, const DesktopHooks& hooks) {
    // Before the first window: drawing one loads the theme DLL, and Wine's uxtheme loaded
    // msimg32 from beside the program when the runtime notice was drawn.
    platform::win32::load_from_system32({L"uxtheme.dll", L"msimg32.dll"});
    app::InstanceNames names = app::instance_names(config::kIdentifier);
    // Its window comes once the way on is known: in the browser fallback, beside the serve loop.
    auto guard = InstanceGuard::acquire(names, false);
    util::startup_mark("single instance checked");
    if (!guard) {
        // Another instance runs: it brings its window forward, and this launch ends; or it is the
        // sign-in copy of an older version, which ends, and this launch takes its place.
        app::HandOver hand_over{startup.args, working_dir(), startup.configuration.app.version};
        if (hand_over_to_running_instance(names, hand_over) != HandOverReply::Left) return 0;
        guard = InstanceGuard::acquire_within(names, kTakeOverMs, false);
        if (!guard) {
            // Another launch came first meanwhile.
            (void)hand_over_to_running_instance(names, hand_over);
            return 0;
        }
    }

    WebView2HostOptions options;
    // Used until the signed-in user's own folder can be found (no shell yet): this process's
    // user's local application data, as the runtime's data is machine-bound and large; never
    // the roaming folder.
    auto local = startup.platform.env.known_folder(platform::KnownFolder::LocalAppData);
    options.user_data_folder =
        (local && !local->empty() ? *local : startup.platform.env.temp_dir()) + "\\OrvikCleaner\\WebView2";
    options.follow_shell_user = true;
    auto opened = WebView2Host::open(options);
    util::startup_mark("web view host opened");
    if (!opened) {
        tell_runtime_unavailable(opened.error().text(), startup.autostart, app::settings_snapshot(startup.state).language);
        if (hooks.without_runtime) return hooks.without_runtime(startup, *guard);
        return 1;
    }
    guard->open_window();
    WebView2Host& host = **opened;
    app::App app{startup.platform, host, startup.state, startup.pools};
    if (auto built = host.build(app, startup.commands, startup.configuration); !built.ok()) {
        std::fprintf(stderr, "error while running Orvik Cleaner: %s\n", built.error().text().c_str());
        return 1;
    }
    // The setup step: tray menu, the fitted main window (hidden with --autostart), the widget.
    if (auto setup = app::setup_windows(app, startup.args); !setup.ok()) {
        std::fprintf(stderr, "error while running Orvik Cleaner: %s\n", setup.error().text().c_str());
        return 1;
    }
    // A launch that came while this one was opening is answered now, with the window there.
    guard->on_hand_over([&app](const app::HandOver& hand_over) { app::on_second_instance(app, hand_over); });
    give_way_to_newer(*guard, startup, [&app] { app::quit_app(app); });
    // At sign-in the runtime needs Explorer: the views wait for the shell or a shown window.
    host.start_web_views(startup.autostart);
    if (hooks.start_upkeep) hooks.start_upkeep();
    int code = host.run();
    guard->on_hand_over(nullptr);
    guard->give_way(nullptr, nullptr);
    return code;
}

void give_way_to_newer(InstanceGuard& guard, app::Startup& startup, std::function<void()> leave) {
    platform::Env& env = startup.platform.env;
    bool sign_in_copy = autostart::in_protected_folder(env, env.exe_path());
    guard.give_way(
        [version = startup.configuration.app.version, sign_in_copy](const app::HandOver& launch) {
            return app::gives_way_to(launch, version, sign_in_copy);
        },
        std::move(leave));
}

}  // namespace orvik::host::webview2
