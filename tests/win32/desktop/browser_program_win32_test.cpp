// The program without the WebView2 runtime, as a user meets it under Wine: the page goes to a
// browser window, and the program around it is still a Windows program (its icon and menu,
// the folder dialog, one instance).
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/command_registration.h"
#include "app/second_instance.h"
#include "config/configuration.h"
#include "host/webview2/browser_program.h"
#include "host/webview2/instance_guard.h"
#include "platform/platform.h"
#include "util/json.h"

namespace orvik::host::webview2 {
namespace {

bool wait_for(const std::function<bool()>& done, int ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Sleep(20);
    }
    return true;
}

// One call to the serve host as the page makes it: POST /ipc with the run's token.
Json page_call(const std::string& url, const Json& body) {
    // http://127.0.0.1:PORT/index.html?token=HEX
    size_t port_at = url.find(':', 7) + 1;
    int port = std::stoi(url.substr(port_at));
    std::string token = url.substr(url.find("token=") + 6);
    std::string text = body.dump();
    std::string request = "POST /ipc HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nX-Orvik-Token: " + token + "\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        send(s, request.data(), static_cast<int>(request.size()), 0);
        char buffer[4096];
        int got;
        while ((got = recv(s, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, got);
    }
    closesocket(s);
    size_t body_at = answer.find("\r\n\r\n");
    if (body_at == std::string::npos) return nullptr;
    return Json::parse(answer.substr(body_at + 4), nullptr, false);
}

HWND find_window(const wchar_t* window_class, const wchar_t* title = nullptr) {
    HWND found = nullptr;
    wait_for([&] { return (found = FindWindowW(window_class, title)) != nullptr; });
    return found;
}

TEST(BrowserProgram, AHiddenStartKeepsItsIconAnswersTheFolderDialogAndQuitsFromTheMenu) {
    auto services = platform::make_platform();
    auto configuration = config::build_configuration();
    ASSERT_TRUE(configuration.ok());
    bridge::CommandTable table = app::make_command_table();
    app::AppState state;
    bridge::Pools pools;
    app::Startup startup{{"x.exe", "--autostart"}, services->platform(), state, pools, table, *configuration, true};
    app::InstanceNames names = app::instance_names("com.orvik.cleaner.browser-test-" + std::to_string(GetCurrentProcessId()));
    auto guard = InstanceGuard::acquire(names);
    ASSERT_TRUE(guard);

    std::mutex lock;
    std::vector<std::string> opened;
    BrowserDesktopOptions options;
    options.open_browser = [&](const std::string& url) {
        std::lock_guard<std::mutex> hold(lock);
        opened.push_back(url);
        return true;
    };
    auto opened_count = [&] {
        std::lock_guard<std::mutex> hold(lock);
        return opened.size();
    };

    std::atomic<bool> icon_there{false}, quit_sent{false}, ended{false}, quit_by_menu{false};
    std::string url;
    Json dialog_answer;
    auto drive = [&] {
        HWND owner = find_window(L"OrvikCleanerBrowserTray");
        if (!owner) return;
        NOTIFYICONDATAW probe{};
        probe.cbSize = sizeof probe;
        probe.hWnd = owner;
        probe.uID = 1;
        icon_there = wait_for([&] { return Shell_NotifyIconW(NIM_MODIFY, &probe) != FALSE; }, 5000);

        // Started hidden: no browser until the user asks; a second launch is asking, at once,
        // while the first may still be opening.
        if (opened_count() != 0) return;
        hand_over_to_running_instance(names, app::HandOver{{"x.exe"}, ""}, 5000);
        if (!wait_for([&] { return opened_count() == 1; })) return;
        {
            std::lock_guard<std::mutex> hold(lock);
            url = opened[0];
        }

        // "Add folder": the program's own dialog answers (here: cancelled), not the browser's
        // "not available".
        std::thread cancel([] {
            if (HWND dialog = find_window(L"#32770", L"Pick a test folder")) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        dialog_answer = page_call(
            url, Json{{"cmd", "plugin:dialog|open"}, {"args", {{"options", {{"directory", true}, {"title", "Pick a test folder"}}}}}});
        cancel.join();

        // The icon's menu, from the keyboard: the last item is Exit.
        PostMessageW(owner, BrowserDesktop::tray_message(), 0, MAKELPARAM(WM_CONTEXTMENU, 1));
        if (HWND menu = find_window(L"#32768")) {
            PostMessageW(menu, WM_KEYDOWN, VK_UP, 0);
            PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
            quit_sent = true;
        }
        quit_by_menu = wait_for([&] { return ended.load(); });
    };
    std::thread user([&] {
        drive();
        // Never leave the run behind when a step failed.
        if (ended) return;
        if (url.empty()) {
            hand_over_to_running_instance(names, app::HandOver{{"x.exe"}, ""}, 5000);
            wait_for([&] { return opened_count() > 0; });
            std::lock_guard<std::mutex> hold(lock);
            if (!opened.empty()) url = opened.back();
        }
        if (!url.empty()) page_call(url, Json{{"cmd", "quit_app"}});
    });
    auto started = std::chrono::steady_clock::now();
    int code = run_in_browser(startup, *guard, options);
    ended = true;
    user.join();
    EXPECT_TRUE(icon_there) << "the icon is in the notification area without a web view";
    EXPECT_EQ(opened_count(), 1u) << "--autostart opens no browser; the second launch opens one, also one that "
                                     "came before the page's address was known";
    EXPECT_EQ(dialog_answer, (Json{{"ok", true}, {"value", nullptr}}));
    EXPECT_TRUE(quit_sent);
    EXPECT_TRUE(quit_by_menu) << "Exit from the icon's menu ends the program";
    EXPECT_EQ(code, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

}  // namespace
}  // namespace orvik::host::webview2
