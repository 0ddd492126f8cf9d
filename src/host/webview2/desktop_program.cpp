#include "host/webview2/desktop_program.h"

#include <windows.h>

#include <cstdio>
#include <thread>

#include "app/main_window.h"
#include "app/second_instance.h"
#include "config/configuration.h"
#include "host/webview2/webview2_host.h"
#include "platform/win32/win32_util.h"
#include "util/files.h"

namespace orvik::host::webview2 {
namespace {

std::string working_dir() {
    wchar_t buffer[MAX_PATH * 2] = {};
    DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(std::size(buffer)), buffer);
    return length > 0 && length < std::size(buffer) ? platform::win32::narrow(buffer) : std::string();
}

}  // namespace

void tell_runtime_unavailable(const std::string& reason, bool started_hidden) {
    std::string text = reason + ". Orvik Cleaner opens in your web browser instead.";
    std::fprintf(stderr, "orvik-cleaner: %s\n", text.c_str());
    if (started_hidden) return;
    std::thread([text = platform::win32::wide(text)] {
        MessageBoxW(nullptr, text.c_str(), L"Orvik Cleaner", MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    }).detach();
}

int run_beside_message_loop(const std::function<int()>& work) {
    DWORD this_thread = GetCurrentThreadId();
    int code = 0;
    std::thread loop([&] {
        code = work();
        PostThreadMessageW(this_thread, WM_QUIT, 0, 0);
    });
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    loop.join();
    return code;
}

int run_desktop(app::Startup& startup, const DesktopHooks& hooks) {
    app::InstanceNames names = app::instance_names(config::kIdentifier);
    auto guard = InstanceGuard::acquire(names);
    if (!guard) {
        // Another instance runs: it brings its window forward; this launch ends either way.
        hand_over_to_running_instance(names, app::HandOver{startup.args, working_dir()});
        return 0;
    }

    WebView2HostOptions options;
    options.user_data_folder = util::data_dir(startup.platform) + "\\WebView2";
    auto opened = WebView2Host::open(options);
    if (!opened) {
        tell_runtime_unavailable(opened.error().text(), startup.autostart);
        if (hooks.without_runtime) return hooks.without_runtime(startup, *guard);
        return 1;
    }
    WebView2Host& host = **opened;
    app::App app{startup.platform, host, startup.state, startup.pools};
    guard->on_hand_over([&app](const app::HandOver& hand_over) { app::on_second_instance(app, hand_over); });
    if (auto built = host.build(app, startup.commands, startup.configuration); !built.ok()) {
        std::fprintf(stderr, "error while running Orvik Cleaner: %s\n", built.error().text().c_str());
        return 1;
    }
    // The setup step: tray menu, the fitted main window (hidden with --autostart), the widget.
    if (auto setup = app::setup_windows(app, startup.args); !setup.ok()) {
        std::fprintf(stderr, "error while running Orvik Cleaner: %s\n", setup.error().text().c_str());
        return 1;
    }
    if (hooks.start_upkeep) hooks.start_upkeep();
    return host.run();
}

}  // namespace orvik::host::webview2
