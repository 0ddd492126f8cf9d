#include "host/webview2/webview2_host.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shellscalingapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "app/main_window.h"
#include "host/page_calls.h"
#include "host/shared/web_channel.h"
#include "host/shared/main_thread.h"
#include "host/shared/web_resources.h"
#include "host/webview2/com_handler.h"
#include "host/webview2/menus.h"
#include "host/webview2/runtime.h"
#include "host/webview2/shell_launch.h"
#include "host/webview2/tray_icon.h"
#include "platform/win32/win32_util.h"
#include "tray/tray.h"

namespace orvik::host::webview2 {

using platform::win32::narrow;
using platform::win32::wide;

namespace {

constexpr const wchar_t* kMainClass = L"OrvikCleanerMain";
constexpr const wchar_t* kWidgetClass = L"OrvikCleanerWidget";
constexpr const wchar_t* kHostClass = L"OrvikCleanerHost";
constexpr UINT kRunPosted = WM_APP + 1;
constexpr UINT kTrayMessage = WM_APP + 2;
constexpr int kIconResource = 32512;
// The origin the windows' pages load from; the web view asks the host for every file of it.
constexpr std::string_view kPageOrigin = "http://orvik.localhost/";
constexpr const char* kWidgetTitle = "Orvik Network Speed";

std::string asset_origin() { return std::string(config::kAssetHttpOrigin) + "/"; }

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A text the runtime allocated, taken and freed.
std::string take(LPWSTR text) {
    if (!text) return {};
    std::string out = narrow(text);
    CoTaskMemFree(text);
    return out;
}

int physical(double logical, double scale) { return static_cast<int>(std::lround(logical * scale)); }

double dpi_scale(UINT dpi) { return dpi > 0 ? dpi / 96.0 : 1.0; }

Monitor monitor_of(HMONITOR handle) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    Monitor out;
    if (!GetMonitorInfoW(handle, &info)) return out;
    UINT dpi_x = 96, dpi_y = 96;
    if (FAILED(GetDpiForMonitor(handle, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = 96;
    out.scale = dpi_scale(dpi_x);
    out.x = info.rcMonitor.left;
    out.y = info.rcMonitor.top;
    out.width = static_cast<uint32_t>(std::max<LONG>(0, info.rcMonitor.right - info.rcMonitor.left));
    out.height = static_cast<uint32_t>(std::max<LONG>(0, info.rcMonitor.bottom - info.rcMonitor.top));
    out.work_x = info.rcWork.left;
    out.work_y = info.rcWork.top;
    out.work_width = static_cast<uint32_t>(std::max<LONG>(0, info.rcWork.right - info.rcWork.left));
    out.work_height = static_cast<uint32_t>(std::max<LONG>(0, info.rcWork.bottom - info.rcWork.top));
    return out;
}

HMONITOR primary_handle() { return MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY); }

}  // namespace

struct View {
    std::string label;
    HWND hwnd = nullptr;
    ICoreWebView2Controller* controller = nullptr;
    ICoreWebView2* web = nullptr;
    std::string url;
    double zoom = 1.0;
    bool transparent = false;
    POINT last_position{INT32_MIN, INT32_MIN};
};

struct WebView2Host::Impl {
    WebView2HostOptions options;
    std::thread::id main_thread;
    HWND host_window = nullptr;
    ICoreWebView2Environment* environment = nullptr;
    app::App* app = nullptr;
    const bridge::CommandTable* table = nullptr;
    config::Capability capability;
    std::string csp;
    std::map<std::string, std::unique_ptr<View>, std::less<>> views;
    std::unique_ptr<TrayIcon> tray;
    HICON icon_large = nullptr;
    HICON icon_small = nullptr;
    std::mutex queue_lock;
    std::deque<std::function<void()>> queue;
    std::atomic<int> exit_code{0};
    std::atomic<bool> exit_requested{false};
    std::atomic<bool> loop_done{false};

    bool on_main() const { return std::this_thread::get_id() == main_thread; }

    void end_loop(int code) {
        exit_code = code;
        exit_requested = true;
        post([] {});  // wakes the loop, which then ends
    }

    void post(std::function<void()> work) {
        {
            std::lock_guard<std::mutex> guard(queue_lock);
            queue.push_back(std::move(work));
        }
        PostMessageW(host_window, kRunPosted, 0, 0);
    }

    void run_posted() {
        while (true) {
            std::function<void()> work;
            {
                std::lock_guard<std::mutex> guard(queue_lock);
                if (queue.empty()) return;
                work = std::move(queue.front());
                queue.pop_front();
            }
            work();
        }
    }

    // Runs `f` on the main thread and waits for its result (at once when already there).
    template <typename F>
    auto sync(F f) -> decltype(f()) {
        return call_on_main(on_main(), loop_done, [this](std::function<void()> work) { post(std::move(work)); },
                            std::move(f));
    }

    View* view(std::string_view label) {
        auto it = views.find(label);
        return it == views.end() ? nullptr : it->second.get();
    }

    static double window_scale(HWND hwnd) { return dpi_scale(hwnd ? GetDpiForWindow(hwnd) : 96); }

    // --- windows -----------------------------------------------------------------------------

    static void register_classes() {
        static bool registered = false;
        if (registered) return;
        registered = true;
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.hInstance = instance;
        c.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        c.lpfnWndProc = &Impl::view_proc;
        c.style = CS_DROPSHADOW;  // the frameless main window keeps a shadow
        c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        c.lpszClassName = kMainClass;
        RegisterClassExW(&c);
        c.style = 0;
        c.hbrBackground = nullptr;  // the widget is see-through where its page is
        c.lpszClassName = kWidgetClass;
        RegisterClassExW(&c);
        c.lpfnWndProc = &Impl::host_proc;
        c.lpszClassName = kHostClass;
        RegisterClassExW(&c);
    }

    View* add_view(const std::string& label, const wchar_t* window_class, const std::string& title, DWORD style,
                   DWORD ex_style, RECT bounds) {
        auto v = std::make_unique<View>();
        v->label = label;
        View* raw = v.get();
        views[label] = std::move(v);
        raw->hwnd = CreateWindowExW(ex_style, window_class, wide(title).c_str(), style, bounds.left, bounds.top,
                                    bounds.right - bounds.left, bounds.bottom - bounds.top, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), raw);
        if (!raw->hwnd) {
            views.erase(label);
            return nullptr;
        }
        if (icon_large) SendMessageW(raw->hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_large));
        if (icon_small) SendMessageW(raw->hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_small));
        return raw;
    }

    void create_main(const config::WindowConfig& w) {
        Monitor primary = monitor_of(primary_handle());
        double scale = primary.scale > 0 ? primary.scale : 1.0;
        int width = physical(w.width, scale), height = physical(w.height, scale);
        RECT bounds{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT + width, CW_USEDEFAULT + height};
        if (w.center) {
            bounds.left = primary.work_x + (static_cast<int>(primary.work_width) - width) / 2;
            bounds.top = primary.work_y + (static_cast<int>(primary.work_height) - height) / 2;
            bounds.right = bounds.left + width;
            bounds.bottom = bounds.top + height;
        }
        // No system frame or title bar: the interface draws its own. Minimizable, with a
        // taskbar button and its system menu; neither resizable nor maximizable.
        DWORD style = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | (w.minimizable ? WS_MINIMIZEBOX : 0);
        if (w.decorations) style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
        DWORD ex_style = (w.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW) | (w.always_on_top ? WS_EX_TOPMOST : 0);
        View* v = add_view(w.label, kMainClass, w.title, style, ex_style, bounds);
        if (!v) return;
        v->url = w.url;
        attach_web_view(v);
    }

    void create_widget(double x, double y) {
        Monitor primary = monitor_of(primary_handle());
        double scale = primary.scale > 0 ? primary.scale : 1.0;
        RECT bounds{physical(x, scale), physical(y, scale), 0, 0};
        bounds.right = bounds.left + physical(172, scale);
        bounds.bottom = bounds.top + physical(48, scale);
        // Always on top, no taskbar button, never takes the keyboard focus.
        View* v = add_view("widget", kWidgetClass, kWidgetTitle, WS_POPUP | WS_CLIPCHILDREN,
                           WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, bounds);
        if (!v) return;
        v->url = "index.html?view=widget";
        v->transparent = true;
        attach_web_view(v);
        ShowWindow(v->hwnd, SW_SHOWNOACTIVATE);
    }

    void fit_web_view(View* v) {
        if (!v->controller) return;
        RECT client{};
        GetClientRect(v->hwnd, &client);
        v->controller->put_Bounds(client);
    }

    void window_moved(View* v) {
        if (v->label != "widget") return;
        RECT r{};
        GetWindowRect(v->hwnd, &r);
        if (r.left == v->last_position.x && r.top == v->last_position.y) return;
        v->last_position = {r.left, r.top};
        Json position{{"x", r.left}, {"y", r.top}};
        send(v, event_message("window-moved", position.dump()));
    }

    void destroyed(View* v) {
        std::string label = v->label;
        if (v->controller) v->controller->Close();
        release(v->web);
        release(v->controller);
        views.erase(label);
    }

    static LRESULT CALLBACK view_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* v = reinterpret_cast<View*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        Impl* self = v ? current() : nullptr;
        if (!v || !self) return DefWindowProcW(hwnd, message, wparam, lparam);
        switch (message) {
        case WM_SIZE:
            self->fit_web_view(v);
            break;
        case WM_MOVE:
            if (v->controller) v->controller->NotifyParentWindowPositionChanged();
            self->window_moved(v);
            break;
        case WM_CLOSE:
            // The main window hides or ends the program as the user chose; the widget closes.
            if (v->label == "main") {
                if (self->app) app::on_main_close_requested(*self->app);
                else self->end_loop(0);
                return 0;
            }
            break;
        case WM_DESTROY:
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            self->destroyed(v);
            return 0;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_MOUSEACTIVATE:
            if (v->label == "widget") return MA_NOACTIVATE;
            break;
        default:
            break;
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }

    static LRESULT CALLBACK host_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        Impl* self = current();
        if (self && hwnd == self->host_window) {
            if (message == kRunPosted) {
                self->run_posted();
                return 0;
            }
            if (message == kTrayMessage && self->tray) {
                self->tray->handle(
                    wparam, lparam,
                    [self] {
                        if (self->app) tray::on_tray_icon_event(*self->app, tray::MouseButton::Left, tray::ButtonState::Up);
                    },
                    [self](const std::string& id) {
                        if (self->app) tray::on_tray_menu_event(*self->app, id);
                    });
                return 0;
            }
            if (message == TrayIcon::taskbar_created_message() && self->tray) {
                self->tray->add();
                return 0;
            }
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }

    // The one host of this process: window procedures find it here.
    static Impl*& current() {
        static Impl* instance = nullptr;
        return instance;
    }

    // --- web views ---------------------------------------------------------------------------

    void send(View* v, const std::string& message) {
        if (v && v->web) v->web->PostWebMessageAsJson(wide(message).c_str());
    }

    void attach_web_view(View* v) {
        if (!environment) return;
        std::string label = v->label;
        HWND hwnd = v->hwnd;
        auto* handler =
            make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
                kIidControllerCompleted, [this, label, hwnd](HRESULT result, ICoreWebView2Controller* controller) {
                    View* target = view(label);
                    // The window may have gone (and come back) while the runtime worked.
                    if (!target || target->hwnd != hwnd || FAILED(result) || !controller) return S_OK;
                    controller->AddRef();
                    target->controller = controller;
                    if (FAILED(controller->get_CoreWebView2(&target->web)) || !target->web) return S_OK;
                    configure(target);
                    return S_OK;
                });
        environment->CreateCoreWebView2Controller(hwnd, handler);
        handler->Release();
    }

    void configure(View* v) {
        ICoreWebView2Settings* settings = nullptr;
        if (SUCCEEDED(v->web->get_Settings(&settings)) && settings) {
            bool devtools = std::getenv("ORVIK_DEVTOOLS") != nullptr;
            settings->put_IsWebMessageEnabled(TRUE);
            settings->put_AreDevToolsEnabled(devtools ? TRUE : FALSE);
            settings->put_IsZoomControlEnabled(FALSE);
            settings->put_IsStatusBarEnabled(FALSE);
            settings->put_AreHostObjectsAllowed(FALSE);
            settings->Release();
        }
        if (v->transparent) {
            ICoreWebView2Controller2* controller2 = nullptr;
            if (SUCCEEDED(v->controller->QueryInterface(kIidController2, reinterpret_cast<void**>(&controller2))) &&
                controller2) {
                controller2->put_DefaultBackgroundColor(Color{0, 0, 0, 0});
                controller2->Release();
            }
        }
        std::string label = v->label;
        EventToken token;
        auto* resources = make_handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                       ICoreWebView2WebResourceRequestedEventArgs*>(
            kIidWebResourceRequested, [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                answer_resource(args);
                return S_OK;
            });
        v->web->AddWebResourceRequestedFilter(wide(std::string(kPageOrigin) + "*").c_str(), kResourceContextAll);
        v->web->AddWebResourceRequestedFilter(wide(asset_origin() + "*").c_str(), kResourceContextAll);
        v->web->add_WebResourceRequested(resources, &token);
        resources->Release();

        auto* messages = make_handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                      ICoreWebView2WebMessageReceivedEventArgs*>(
            kIidWebMessageReceived, [this, label](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                receive_message(label, args);
                return S_OK;
            });
        v->web->add_WebMessageReceived(messages, &token);
        messages->Release();

        // The windows show only the embedded pages, and open no others.
        auto* navigation = make_handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                        ICoreWebView2NavigationStartingEventArgs*>(
            kIidNavigationStarting, [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                LPWSTR uri = nullptr;
                args->get_Uri(&uri);
                if (!starts_with(take(uri), kPageOrigin)) args->put_Cancel(TRUE);
                return S_OK;
            });
        v->web->add_NavigationStarting(navigation, &token);
        navigation->Release();
        auto* windows = make_handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                     ICoreWebView2NewWindowRequestedEventArgs*>(
            kIidNewWindowRequested, [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                args->put_Handled(TRUE);
                return S_OK;
            });
        v->web->add_NewWindowRequested(windows, &token);
        windows->Release();

        fit_web_view(v);
        if (v->zoom != 1.0) v->controller->put_ZoomFactor(v->zoom);
        v->web->Navigate(wide(std::string(kPageOrigin) + v->url).c_str());
    }

    void answer_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
        ICoreWebView2WebResourceRequest* request = nullptr;
        if (FAILED(args->get_Request(&request)) || !request) return;
        LPWSTR uri = nullptr;
        request->get_Uri(&uri);
        request->Release();
        std::string url = take(uri);
        std::string assets = asset_origin();
        WebResource resource{404, "text/plain; charset=utf-8", "not found", {}};
        if (starts_with(url, kPageOrigin)) resource = page_resource(url.substr(kPageOrigin.size() - 1), csp);
        else if (starts_with(url, assets) && app) resource = local_file_resource(app->platform, url.substr(assets.size()));
        IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(resource.body.data()),
                                            static_cast<UINT>(resource.body.size()));
        std::string headers = "Content-Type: " + resource.content_type + "\r\nAccess-Control-Allow-Origin: *";
        if (!resource.csp.empty()) headers += "\r\nContent-Security-Policy: " + resource.csp;
        ICoreWebView2WebResourceResponse* response = nullptr;
        if (environment &&
            SUCCEEDED(environment->CreateWebResourceResponse(stream, resource.status,
                                                             resource.status == 200 ? L"OK" : L"Not Found",
                                                             wide(headers).c_str(), &response)) &&
            response) {
            args->put_Response(response);
            response->Release();
        }
        if (stream) stream->Release();
    }

    void receive_message(const std::string& label, ICoreWebView2WebMessageReceivedEventArgs* args) {
        LPWSTR source = nullptr;
        args->get_Source(&source);
        // Only the embedded pages reach the back end.
        if (!starts_with(take(source), kPageOrigin) || !app) return;
        LPWSTR text = nullptr;
        if (FAILED(args->TryGetWebMessageAsString(&text))) return;
        auto call = parse_page_call(take(text));
        if (!call) return;
        uint64_t id = call->id;
        auto answered = std::make_shared<std::atomic<bool>>(false);
        bridge::ReplyFn reply = [this, label, id, answered](const bridge::Outcome& outcome) {
            if (answered->exchange(true)) return;
            std::string message = reply_message(id, outcome);
            post([this, label, message] { send(view(label), message); });
        };
        dispatch_page_call(*app, *table, capability, label, call->cmd, call->args, reply);
    }

    // --- dialogs -----------------------------------------------------------------------------

    Json run_open_dialog(HWND owner, bool directory, bool multiple, const std::string& title,
                         const std::string& default_path) {
        IFileOpenDialog* dialog = nullptr;
        if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                    reinterpret_cast<void**>(&dialog))))
            return nullptr;
        FILEOPENDIALOGOPTIONS flags = 0;
        dialog->GetOptions(&flags);
        flags |= FOS_FORCEFILESYSTEM;
        if (directory) flags |= FOS_PICKFOLDERS;
        if (multiple) flags |= FOS_ALLOWMULTISELECT;
        dialog->SetOptions(flags);
        if (!title.empty()) dialog->SetTitle(wide(title).c_str());
        if (!default_path.empty()) {
            IShellItem* folder = nullptr;
            if (SUCCEEDED(SHCreateItemFromParsingName(wide(default_path).c_str(), nullptr, IID_IShellItem,
                                                      reinterpret_cast<void**>(&folder)))) {
                dialog->SetFolder(folder);
                folder->Release();
            }
        }
        Json chosen = nullptr;
        IShellItemArray* items = nullptr;
        if (SUCCEEDED(dialog->Show(owner)) && SUCCEEDED(dialog->GetResults(&items)) && items) {
            Json list = Json::array();
            DWORD count = 0;
            items->GetCount(&count);
            for (DWORD i = 0; i < count; ++i) {
                IShellItem* item = nullptr;
                if (FAILED(items->GetItemAt(i, &item)) || !item) continue;
                LPWSTR path = nullptr;
                if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) list.push_back(take(path));
                item->Release();
            }
            items->Release();
            if (!list.empty()) chosen = multiple ? list : list[0];
        }
        dialog->Release();
        return chosen;
    }
};

Result<std::unique_ptr<WebView2Host>> WebView2Host::open(WebView2HostOptions options) {
    // Physical pixels everywhere; the windows scale themselves per monitor.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    impl->main_thread = std::this_thread::get_id();
    Impl::register_classes();
    Impl::current() = impl.get();
    impl->host_window = CreateWindowExW(WS_EX_TOOLWINDOW, kHostClass, L"Orvik Cleaner", WS_POPUP, 0, 0, 0, 0, nullptr,
                                        nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!impl->host_window) {
        Impl::current() = nullptr;
        return Error::other("the desktop host could not create its windows (error " + std::to_string(GetLastError()) +
                            ")");
    }
    HINSTANCE instance = GetModuleHandleW(nullptr);
    int large = GetSystemMetrics(SM_CXICON), small = GetSystemMetrics(SM_CXSMICON);
    impl->icon_large = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, large > 0 ? large : 32, large > 0 ? large : 32, 0));
    impl->icon_small = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, small > 0 ? small : 16, small > 0 ? small : 16, 0));

    std::unique_ptr<WebView2Host> host(new WebView2Host(std::move(impl)));
    if (!host->m_impl->options.web_views) return host;

    auto runtime = find_runtime();
    if (!runtime) return Error::other("the WebView2 runtime is not installed");
    Impl& d = *host->m_impl;
    std::optional<HRESULT> outcome;
    auto started = start_environment(*runtime, platform::win32::wide(d.options.user_data_folder),
                                     [&d, &outcome](HRESULT result, ICoreWebView2Environment* environment) {
                                         outcome = result;
                                         if (SUCCEEDED(result) && environment) {
                                             environment->AddRef();
                                             d.environment = environment;
                                         }
                                     });
    if (!started) return started.error();
    // The environment answers through the message loop.
    MSG message;
    while (!outcome && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (!outcome || FAILED(*outcome) || !d.environment)
        return Error::other("the WebView2 runtime did not start (error " + std::to_string(outcome.value_or(E_FAIL)) + ")");
    return host;
}

WebView2Host::WebView2Host(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

WebView2Host::~WebView2Host() {
    Impl& d = *m_impl;
    d.tray.reset();
    while (!d.views.empty()) {
        HWND hwnd = d.views.begin()->second->hwnd;
        DestroyWindow(hwnd);  // WM_DESTROY removes the view
        if (!d.views.empty() && d.views.begin()->second->hwnd == hwnd) d.views.erase(d.views.begin());
    }
    release(d.environment);
    if (d.host_window) DestroyWindow(d.host_window);
    if (d.icon_large) DestroyIcon(d.icon_large);
    if (d.icon_small) DestroyIcon(d.icon_small);
    if (Impl::current() == &d) Impl::current() = nullptr;
}

Status WebView2Host::build(app::App& app, const bridge::CommandTable& table,
                           const config::Configuration& configuration) {
    Impl& d = *m_impl;
    d.app = &app;
    d.table = &table;
    d.capability = configuration.capability;
    d.csp = configuration.app.csp;
    for (const config::WindowConfig& w : configuration.app.windows)
        if (w.create) d.create_main(w);
    if (!d.view("main")) return Error::other("the main window could not be created");
    // The program's default window icon, as the notification area's image.
    d.tray = std::make_unique<TrayIcon>(d.host_window, kTrayMessage, d.icon_large, tray::kTooltip);
    // A taskbar that is not there yet (a start at sign-in) takes the icon when it announces itself.
    d.tray->add();
    return {};
}

int WebView2Host::run() {
    Impl& d = *m_impl;
    MSG message;
    while (!d.exit_requested && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    d.loop_done = true;
    // Work posted just before the end still runs, so that no caller waits for ever.
    d.run_posted();
    // The process ends without unwinding: take the icon out of the notification area now.
    d.tray.reset();
    return d.exit_code;
}

void* WebView2Host::native_window(std::string_view label) {
    return m_impl->sync([&]() -> void* {
        View* v = m_impl->view(label);
        return v ? v->hwnd : nullptr;
    });
}

void* WebView2Host::tray_owner() { return m_impl->host_window; }

unsigned WebView2Host::tray_message() { return kTrayMessage; }

void WebView2Host::emit(std::string_view event, std::string payload_json) {
    // Never waits for the main thread.
    m_impl->post([this, message = event_message(event, payload_json)] {
        for (auto& [label, v] : m_impl->views) m_impl->send(v.get(), message);
    });
}

void WebView2Host::post_to_main(std::function<void()> work) { m_impl->post(std::move(work)); }

void WebView2Host::request_exit(int code) { m_impl->end_loop(code); }

#define ON_VIEW(label, ...)                                 \
    m_impl->sync([&] {                                      \
        if (View* v = m_impl->view(label)) { __VA_ARGS__; } \
    })

void WebView2Host::show_window(std::string_view label) {
    ON_VIEW(label, ShowWindow(v->hwnd, v->label == "widget" ? SW_SHOWNOACTIVATE : SW_SHOW));
}
void WebView2Host::hide_window(std::string_view label) { ON_VIEW(label, ShowWindow(v->hwnd, SW_HIDE)); }
void WebView2Host::unminimize_window(std::string_view label) {
    ON_VIEW(label, if (IsIconic(v->hwnd)) ShowWindow(v->hwnd, SW_RESTORE));
}
void WebView2Host::focus_window(std::string_view label) {
    ON_VIEW(label, {
        SetForegroundWindow(v->hwnd);
        SetFocus(v->hwnd);
        if (v->controller) v->controller->MoveFocus(0);
    });
}
void WebView2Host::minimize_window(std::string_view label) { ON_VIEW(label, ShowWindow(v->hwnd, SW_MINIMIZE)); }

void WebView2Host::start_dragging(std::string_view label) {
    ON_VIEW(label, {
        // The window follows the pointer as if its title bar were held.
        POINT at{};
        GetCursorPos(&at);
        ReleaseCapture();
        PostMessageW(v->hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
    });
}

bool WebView2Host::has_window(std::string_view label) {
    return m_impl->sync([&] { return m_impl->view(label) != nullptr; });
}

std::optional<double> WebView2Host::scale_factor(std::string_view label) {
    return m_impl->sync([&]() -> std::optional<double> {
        View* v = m_impl->view(label);
        if (!v) return std::nullopt;
        return Impl::window_scale(v->hwnd);
    });
}

std::optional<Monitor> WebView2Host::current_monitor(std::string_view label) {
    return m_impl->sync([&]() -> std::optional<Monitor> {
        View* v = m_impl->view(label);
        if (!v) return std::nullopt;
        HMONITOR m = MonitorFromWindow(v->hwnd, MONITOR_DEFAULTTONULL);
        if (!m) return std::nullopt;
        return monitor_of(m);
    });
}

std::optional<Monitor> WebView2Host::primary_monitor() {
    return m_impl->sync([&]() -> std::optional<Monitor> {
        HMONITOR m = primary_handle();
        if (!m) return std::nullopt;
        return monitor_of(m);
    });
}

std::optional<std::vector<Monitor>> WebView2Host::monitors() {
    return m_impl->sync([&]() -> std::optional<std::vector<Monitor>> {
        std::vector<Monitor> out;
        EnumDisplayMonitors(
            nullptr, nullptr,
            [](HMONITOR m, HDC, LPRECT, LPARAM data) -> BOOL {
                reinterpret_cast<std::vector<Monitor>*>(data)->push_back(monitor_of(m));
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&out));
        return out;
    });
}

void WebView2Host::clear_min_size(std::string_view label) {
    (void)label;  // the window's size is set only by the host; there is no minimum to clear
}

void WebView2Host::set_logical_size(std::string_view label, double width, double height) {
    ON_VIEW(label, {
        double scale = Impl::window_scale(v->hwnd);
        SetWindowPos(v->hwnd, nullptr, 0, 0, physical(width, scale), physical(height, scale),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
}

std::optional<PhysicalSize> WebView2Host::inner_size(std::string_view label) {
    return m_impl->sync([&]() -> std::optional<PhysicalSize> {
        View* v = m_impl->view(label);
        RECT client{};
        if (!v || !GetClientRect(v->hwnd, &client)) return std::nullopt;
        return PhysicalSize{static_cast<uint32_t>(client.right - client.left),
                            static_cast<uint32_t>(client.bottom - client.top)};
    });
}

void WebView2Host::set_zoom(std::string_view label, double factor) {
    ON_VIEW(label, {
        v->zoom = factor;
        if (v->controller) v->controller->put_ZoomFactor(factor);
    });
}

void WebView2Host::center_window(std::string_view label) {
    ON_VIEW(label, {
        HMONITOR m = MonitorFromWindow(v->hwnd, MONITOR_DEFAULTTOPRIMARY);
        Monitor monitor = monitor_of(m);
        RECT r{};
        GetWindowRect(v->hwnd, &r);
        int w = r.right - r.left, h = r.bottom - r.top;
        SetWindowPos(v->hwnd, nullptr, monitor.work_x + (static_cast<int>(monitor.work_width) - w) / 2,
                     monitor.work_y + (static_cast<int>(monitor.work_height) - h) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
}

void WebView2Host::create_widget_window(double x, double y) {
    m_impl->sync([&] {
        if (!m_impl->view("widget")) m_impl->create_widget(x, y);
    });
}

Status WebView2Host::set_tray_menu(const std::vector<MenuEntry>& entries) {
    return m_impl->sync([&]() -> Status {
        if (!m_impl->tray) return Error::other("the notification-area icon does not exist");
        m_impl->tray->set_menu(entries);
        return {};
    });
}

void WebView2Host::set_tray_checked(std::string_view id, bool checked) {
    m_impl->sync([&] {
        if (m_impl->tray) m_impl->tray->set_checked(id, checked);
    });
}

std::optional<bool> WebView2Host::tray_shown() {
    // An icon the taskbar refused is added again when the taskbar announces itself.
    return m_impl->sync([&]() -> std::optional<bool> { return m_impl->tray && m_impl->tray->added(); });
}

void WebView2Host::popup_menu(std::string_view label, std::vector<MenuEntry> entries, std::optional<double> x,
                              std::optional<double> y, std::function<void(std::optional<std::string>)> done) {
    m_impl->post([this, label = std::string(label), entries = std::move(entries), x, y, done = std::move(done)] {
        View* v = m_impl->view(label);
        if (!v || entries.empty()) return done(std::nullopt);
        POINT at{};
        if (x && y) {
            double scale = Impl::window_scale(v->hwnd) * v->zoom;
            at = {physical(*x, scale), physical(*y, scale)};
            ClientToScreen(v->hwnd, &at);
        } else {
            GetCursorPos(&at);
        }
        done(track_menu(v->hwnd, entries, at));
    });
}

void WebView2Host::open_dialog(std::string_view label, const Json& options, std::function<void(Json)> done) {
    auto text = [&](const char* key) {
        return options.is_object() && options.contains(key) && options[key].is_string() ? options[key].get<std::string>()
                                                                                        : std::string();
    };
    bool directory = options.is_object() && options.value("directory", false);
    bool multiple = options.is_object() && options.value("multiple", false);
    m_impl->post([this, label = std::string(label), directory, multiple, title = text("title"),
                  default_path = text("defaultPath"), done = std::move(done)] {
        View* v = m_impl->view(label);
        done(m_impl->run_open_dialog(v ? v->hwnd : nullptr, directory, multiple, title, default_path));
    });
}

Status WebView2Host::open_url(std::string_view url) {
    std::wstring target = wide(url);
    return m_impl->sync([&]() -> Status {
        // The user's browser at the user's level, not the program's.
        if (!open_as_user(target)) return Error::other("the URL could not be opened");
        return {};
    });
}

Status WebView2Host::reveal_item(std::string_view path) {
    std::wstring target = platform::win32::plain_path(path);
    return m_impl->sync([&]() -> Status {
        PIDLIST_ABSOLUTE item = nullptr;
        if (FAILED(SHParseDisplayName(target.c_str(), nullptr, &item, 0, nullptr)) || !item)
            return Error::from_code(ErrorCode::NotFound, "reveal");
        HRESULT shown = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
        CoTaskMemFree(item);
        if (FAILED(shown)) return Error::other("the file could not be shown");
        return {};
    });
}

}  // namespace orvik::host::webview2
