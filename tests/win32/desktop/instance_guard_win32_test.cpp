// The single instance under Wine against a lower program's mutex and window, and the sign-in copy
// ending for a newer version. Wine runs every process elevated: the windows of a lower program are
// stood in for by a window of this process that the trust check is told to refuse.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <future>
#include <string>

#include "app/second_instance.h"
#include "host/webview2/instance_guard.h"
#include "message_pump.h"
#include "platform/win32/win32_util.h"

namespace orvik::host::webview2 {
namespace {

using platform::win32::wide;

app::InstanceNames names_for(const std::string& what) {
    return app::instance_names("com.orvik.cleaner.guard-" + what + "-" + std::to_string(GetCurrentProcessId()));
}

// A mutex of the guard's name made first, as a lower program could; `security` as SDDL, none for
// the default one.
HANDLE squat_mutex(const app::InstanceNames& names, const wchar_t* security) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (security) {
        EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(security, SDDL_REVISION_1, &descriptor, nullptr));
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    HANDLE mutex = CreateMutexW(descriptor ? &attributes : nullptr, FALSE, wide(names.mutex).c_str());
    EXPECT_TRUE(mutex);
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    if (descriptor) LocalFree(descriptor);
    return mutex;
}

// A window of the guard's class and title made by another program: its class is registered for
// another module, so that it is not the guard's. Counts the hand-overs it is sent.
struct LowerWindow {
    static inline std::atomic<int> copies{0};
    HWND hwnd = nullptr;
    HINSTANCE module = GetModuleHandleW(L"kernel32.dll");
    std::wstring window_class;

    explicit LowerWindow(const app::InstanceNames& names) : window_class(wide(names.window_class)) {
        WNDCLASSEXW description{};
        description.cbSize = sizeof description;
        description.lpfnWndProc = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
            if (message == WM_COPYDATA) {
                ++copies;
                return TRUE;
            }
            return DefWindowProcW(window, message, wparam, lparam);
        };
        description.hInstance = module;
        description.lpszClassName = window_class.c_str();
        RegisterClassExW(&description);
        hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, window_class.c_str(), wide(names.window).c_str(), WS_POPUP, 0, 0, 0, 0,
                               nullptr, nullptr, module, nullptr);
    }
    ~LowerWindow() {
        DestroyWindow(hwnd);
        UnregisterClassW(window_class.c_str(), module);
    }
};

// The running sign-in copy of TheLaunchGoesOnOnceTheCopysProcessHasEnded, in a process of its own:
// this binary started with ORVIK_GUARD_COPY set runs it before any test and ends.
constexpr const wchar_t* kCopyVariable = L"ORVIK_GUARD_COPY";
const bool g_ran_as_copy = [] {
    wchar_t id[128] = {};
    DWORD length = GetEnvironmentVariableW(kCopyVariable, id, static_cast<DWORD>(std::size(id)));
    if (length == 0 || length >= std::size(id)) return false;
    auto guard = InstanceGuard::acquire(app::instance_names(platform::win32::narrow(id)));
    if (!guard) ExitProcess(2);
    guard->give_way([](const app::HandOver& launch) { return app::gives_way_to(launch, "1.0.0", true); },
                    [] { PostQuitMessage(0); });
    SetTimer(nullptr, 0, 20000, nullptr);  // never outlives the test
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER) break;
        DispatchMessageW(&message);
    }
    // Its names are free a while before its process ends.
    guard.reset();
    Sleep(700);
    ExitProcess(0);
}();

// A trust check that takes every window for an elevated process's except `lower` (and, as the
// real one, no window).
WindowTrust all_but(const HWND& lower) {
    return [&lower](HWND window) { return window && window != lower; };
}

// The integrity level of a label list (medium without a label) and whether it forbids writing up.
struct Label {
    DWORD level = SECURITY_MANDATORY_MEDIUM_RID;
    DWORD policy = 0;
};
Label read_label(const ACL* sacl) {
    Label label;
    for (DWORD i = 0; sacl && i < sacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(const_cast<ACL*>(sacl), i, &ace)) break;
        if (static_cast<ACE_HEADER*>(ace)->AceType != SYSTEM_MANDATORY_LABEL_ACE_TYPE) continue;
        auto* entry = static_cast<SYSTEM_MANDATORY_LABEL_ACE*>(ace);
        PSID sid = &entry->SidStart;
        label.level = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1);
        label.policy = entry->Mask;
    }
    return label;
}

TEST(InstanceGuard, TheMutexIsForAdministratorsAndSystemAndWrittenOnlyFromHighIntegrity) {
    app::InstanceNames names = names_for("security");
    auto guard = InstanceGuard::acquire(names, false);
    ASSERT_TRUE(guard);
    EXPECT_TRUE(guard->holds_mutex());
    HANDLE mutex = OpenMutexW(READ_CONTROL, FALSE, wide(names.mutex).c_str());
    ASSERT_TRUE(mutex);
    PACL dacl = nullptr, sacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(mutex, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, &sacl, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    Label label = read_label(sacl);
    EXPECT_EQ(label.level, static_cast<DWORD>(SECURITY_MANDATORY_HIGH_RID));
    EXPECT_EQ(label.policy & SYSTEM_MANDATORY_LABEL_NO_WRITE_UP, static_cast<DWORD>(SYSTEM_MANDATORY_LABEL_NO_WRITE_UP));
    ASSERT_TRUE(dacl);
    EXPECT_EQ(dacl->AceCount, 2);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        ASSERT_EQ(static_cast<ACE_HEADER*>(ace)->AceType, ACCESS_ALLOWED_ACE_TYPE);
        PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
        EXPECT_TRUE(IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid));
    }
    LocalFree(descriptor);
    CloseHandle(mutex);
    // Made so, it names a running instance on its own, before any window.
    EXPECT_FALSE(InstanceGuard::acquire(names, false, [](HWND) { return false; }));
}

TEST(InstanceGuard, ALowerProgramsMutexAndWindowDoNotStopTheFirstLaunch) {
    struct Row {
        const char* what;
        const wchar_t* security;
        bool window;
    };
    const Row rows[] = {
        {"medium", L"D:(A;;GA;;;WD)S:(ML;;NW;;;ME)", false},
        {"medium-window", L"D:(A;;GA;;;WD)S:(ML;;NW;;;ME)", true},
        {"unlabelled", nullptr, true},  // an object without a label counts as medium
        {"refusing", L"D:P", false},    // opened by nobody: CreateMutex is refused
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        app::InstanceNames names = names_for(row.what);
        HANDLE squatted = squat_mutex(names, row.security);
        std::optional<LowerWindow> lower;
        if (row.window) lower.emplace(names);
        HWND lower_window = lower ? lower->hwnd : nullptr;
        LowerWindow::copies = 0;

        auto first = InstanceGuard::acquire(names, true, all_but(lower_window));
        ASSERT_TRUE(first) << "the launch goes on as the first instance";
        EXPECT_FALSE(first->holds_mutex());
        // The next launch finds the first one by its window and hands over to it alone.
        EXPECT_FALSE(InstanceGuard::acquire(names, false, all_but(lower_window)));
        std::optional<app::HandOver> got;
        first->on_hand_over([&](const app::HandOver& h) { got = h; });
        auto handed = std::async(std::launch::async, [&] {
            return hand_over_to_running_instance(names, app::HandOver{{"x.exe"}, "C:\\"}, 5000, all_but(lower_window));
        });
        EXPECT_TRUE(pump_until([&] { return got.has_value(); }));
        EXPECT_EQ(handed.get(), HandOverReply::Taken);
        EXPECT_EQ(LowerWindow::copies, 0);
        first.reset();
        CloseHandle(squatted);
    }
}

TEST(InstanceGuard, ALowerProgramsWindowIsNeverHandedOver) {
    app::InstanceNames names = names_for("window");
    LowerWindow::copies = 0;
    {
        // Alone: nobody runs.
        LowerWindow lower(names);
        EXPECT_TRUE(InstanceGuard::acquire(names, false, all_but(lower.hwnd)));
        EXPECT_EQ(hand_over_to_running_instance(names, app::HandOver{{"x.exe"}, ""}, 300, all_but(lower.hwnd)),
                  HandOverReply::None);
    }
    // Beside a running instance, made after it (above it in the order FindWindow looks).
    auto first = InstanceGuard::acquire(names);
    ASSERT_TRUE(first);
    LowerWindow lower(names);
    int handled = 0;
    first->on_hand_over([&](const app::HandOver&) { ++handled; });
    auto handed = std::async(std::launch::async, [&] {
        return hand_over_to_running_instance(names, app::HandOver{{"x.exe"}, ""}, 5000, all_but(lower.hwnd));
    });
    EXPECT_TRUE(pump_until([&] { return handled == 1; }));
    EXPECT_EQ(handed.get(), HandOverReply::Taken);
    EXPECT_EQ(LowerWindow::copies, 0);
}

TEST(InstanceGuard, TheElevationCheckReadsTheWindowsProcess) {
    // Wine runs this process at high integrity; a window that is gone has no process.
    auto guard = InstanceGuard::acquire(names_for("elevation"));
    ASSERT_TRUE(guard);
    HWND window = FindWindowW(wide(names_for("elevation").window_class).c_str(), nullptr);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window_runs_elevated(window));
    guard.reset();
    EXPECT_FALSE(window_runs_elevated(window));
}

TEST(InstanceGuard, TheSignInCopyEndsForANewerVersionAndTheLaunchTakesItsPlace) {
    app::InstanceNames names = names_for("give-way");
    auto copy = InstanceGuard::acquire(names);
    ASSERT_TRUE(copy);
    int forward = 0;
    bool left = false, left_inside_send = true;
    copy->on_hand_over([&](const app::HandOver&) { ++forward; });
    copy->give_way([](const app::HandOver& launch) { return app::gives_way_to(launch, "2.0.0", true); },
                   [&] {
                       left = true;
                       left_inside_send = InSendMessage() != FALSE;
                   });

    // The same version, or an older launch that sends none: it comes forward.
    for (const char* version : {"2.0.0", ""}) {
        auto handed = std::async(std::launch::async, [&] {
            return hand_over_to_running_instance(names, app::HandOver{{"x.exe"}, "", version}, 5000);
        });
        EXPECT_TRUE(pump_until([&] { return handed.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
        EXPECT_EQ(handed.get(), HandOverReply::Taken) << version;
    }
    EXPECT_TRUE(pump_until([&] { return forward == 2; }));

    // A newer one: the copy answers, then ends (a while later); the launch waits to take its place.
    auto launch = std::async(std::launch::async, [&] {
        HandOverReply reply = hand_over_to_running_instance(names, app::HandOver{{"x.exe"}, "", "2.1.0"}, 5000);
        std::unique_ptr<InstanceGuard> taken;
        if (reply == HandOverReply::Left) taken = InstanceGuard::acquire_within(names, 5000, false);
        return std::make_pair(reply, std::move(taken));
    });
    ASSERT_TRUE(pump_until([&] { return left; }));
    EXPECT_FALSE(left_inside_send) << "answered first";
    // Leaving, it takes no other launch and brings nothing forward.
    EXPECT_EQ(hand_over_to_running_instance(names, app::HandOver{{"x.exe"}, ""}, 300), HandOverReply::None);
    pump_until([] { return false; }, 300);
    EXPECT_EQ(forward, 2);
    copy.reset();
    auto [reply, taken] = launch.get();
    EXPECT_EQ(reply, HandOverReply::Left);
    ASSERT_TRUE(taken) << "the launch is the running instance once the copy has ended";
    EXPECT_TRUE(taken->holds_mutex());
}

TEST(InstanceGuard, TheSignInCopyTakesAHandOverOnlyFromAWindowOfAnElevatedProcess) {
    struct Row {
        const char* what;
        bool no_sender;  // names no window (the real check), else a lower program's (stood in for)
    };
    const Row rows[] = {{"lower", false}, {"none", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        app::InstanceNames names = names_for(std::string("sender-") + row.what);
        // Of another class and title, so that the launch does not take it for the instance's.
        LowerWindow lower(names_for(std::string("lower-") + row.what));
        HWND refused = lower.hwnd;
        auto copy = row.no_sender ? InstanceGuard::acquire(names) : InstanceGuard::acquire(names, true, all_but(refused));
        ASSERT_TRUE(copy);
        int forward = 0;
        bool left = false;
        copy->on_hand_over([&](const app::HandOver&) { ++forward; });
        copy->give_way([](const app::HandOver& launch) { return app::gives_way_to(launch, "2.0.0", true); },
                       [&] { left = true; });
        HWND target = FindWindowW(wide(names.window_class).c_str(), wide(names.window).c_str());
        ASSERT_TRUE(target);
        // A newer version and a plain launch, as a lower program would send them itself.
        for (const char* version : {"9.0.0", ""}) {
            std::string text = app::encode_hand_over(app::HandOver{{"x.exe"}, "", version});
            COPYDATASTRUCT data{kHandOverMarker, static_cast<DWORD>(text.size()), text.data()};
            WPARAM sender = row.no_sender ? 0 : reinterpret_cast<WPARAM>(refused);
            auto sent = std::async(std::launch::async, [&] {
                DWORD_PTR answer = 1;
                SendMessageTimeoutW(target, WM_COPYDATA, sender, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK, 5000,
                                    &answer);
                return answer;
            });
            EXPECT_TRUE(pump_until([&] { return sent.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
            EXPECT_EQ(sent.get(), static_cast<DWORD_PTR>(FALSE)) << version;
        }
        pump_until([] { return false; }, 300);
        EXPECT_EQ(forward, 0) << "nothing comes forward";
        EXPECT_FALSE(left) << "the copy does not end";
        // From the program's own launch, elevated, it ends as before.
        auto launch = std::async(std::launch::async, [&] {
            return hand_over_to_running_instance(names, app::HandOver{{"x.exe"}, "", "2.1.0"}, 5000);
        });
        EXPECT_TRUE(pump_until([&] { return left; }));
        copy.reset();
        EXPECT_EQ(launch.get(), HandOverReply::Left);
    }
}

TEST(InstanceGuard, TheLaunchGoesOnOnceTheCopysProcessHasEnded) {
    ASSERT_FALSE(g_ran_as_copy);
    std::string id = "com.orvik.cleaner.guard-copy-" + std::to_string(GetCurrentProcessId());
    wchar_t self[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_list_tests";
    SetEnvironmentVariableW(kCopyVariable, wide(id).c_str());
    STARTUPINFOW startup{sizeof startup};
    PROCESS_INFORMATION copy{};
    BOOL started = CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &copy);
    SetEnvironmentVariableW(kCopyVariable, nullptr);
    ASSERT_TRUE(started);
    CloseHandle(copy.hThread);
    app::InstanceNames names = app::instance_names(id);
    // Its window found by the real check, in another process.
    EXPECT_EQ(hand_over_to_running_instance(names, app::HandOver{{"x.exe"}, "", "1.1.0"}, 10000), HandOverReply::Left);
    EXPECT_EQ(WaitForSingleObject(copy.hProcess, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "its process has ended";
    auto taken = InstanceGuard::acquire_within(names, 5000, false);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->holds_mutex());
    WaitForSingleObject(copy.hProcess, 20000);
    CloseHandle(copy.hProcess);
}

}  // namespace
}  // namespace orvik::host::webview2
