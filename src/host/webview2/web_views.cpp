// The windows' web views: the runtime's environment and each window's controller, made with
// retries (at sign-in the runtime may need Explorer, which is not there yet), their settings,
// the embedded files through resource requests, and the pages' message channel.
#include <shlwapi.h>

#include <cstdio>
#include <cstdlib>

#include "app/desktop_texts.h"
#include "host/page_calls.h"
#include "host/shared/web_channel.h"
#include "host/shared/web_resources.h"
#include "host/webview2/com_handler.h"
#include "host/webview2/host_impl.h"
#include "host/webview2/user_data.h"
#include "platform/win32/win32_util.h"

namespace orvik::host::webview2 {

using platform::win32::narrow;
using platform::win32::wide;

namespace {

// The origin the windows' pages load from; the web view asks the host for every file of it.
constexpr std::string_view kPageOrigin = "http://orvik.localhost/";

std::string asset_origin() { return std::string(config::kAssetHttpOrigin) + "/"; }

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A text the runtime allocated, taken and freed.
std::string take(LPWSTR text) {
    if (!text) return {};
    std::string out = narrow(text);
    CoTaskMemFree(text);
    return out;
}

void log_failure(const char* what, HRESULT error) {
    std::fprintf(stderr, "orvik-cleaner: %s (%s)\n", what, app::hex_code(error).c_str());
}

Color color_of(COLORREF c) { return Color{255, GetRValue(c), GetGValue(c), GetBValue(c)}; }

}  // namespace

void WebView2Host::Impl::start_web_views(bool wait_for_shell) {
    if (!runtime || environment_state != EnvironmentState::Off) return;
    environment_state = EnvironmentState::Waiting;
    // The shell may be up already (a start by hand, or a late sign-in start).
    if (!wait_for_shell || FindWindowW(L"Shell_TrayWnd", nullptr)) return shell_may_be_ready();
    SetTimer(host_window, kShellWatchTimer, 2000, nullptr);
}

void WebView2Host::Impl::shell_may_be_ready() {
    if (environment_state != EnvironmentState::Waiting) return;
    KillTimer(host_window, kShellWatchTimer);
    environment_state = EnvironmentState::Starting;
    environment_attempts = 0;
    environment_first_attempt = GetTickCount64();
    start_environment_attempt();
}

void WebView2Host::Impl::start_environment_attempt() {
    if (environment_state != EnvironmentState::Starting || !runtime) return;
    ++environment_attempts;
    // Found again on each try: at sign-in the shell's user may appear only now.
    user_data_folder = options.user_data_folder;
    if (options.follow_shell_user) {
        auto user = shell_user();
        if (user && !user->local_app_data.empty()) user_data_folder = user->local_app_data + "\\OrvikCleaner\\WebView2";
        other_account = signed_in_as_other_account();
    }
    HRESULT started =
        start_environment(*runtime, wide(user_data_folder), [this](HRESULT result, ICoreWebView2Environment* ready) {
            if (FAILED(result) || !ready) return environment_failed(FAILED(result) ? result : E_NOINTERFACE);
            ready->AddRef();
            release(environment);
            environment = ready;
            environment_state = EnvironmentState::Ready;
            attach_pending();
        });
    if (FAILED(started)) environment_failed(started);
}

void WebView2Host::Impl::environment_failed(HRESULT error) {
    environment_error = error;
    log_failure("the WebView2 runtime did not start", error);
    if (GetTickCount64() - environment_first_attempt < kWebViewPatienceMs) {
        SetTimer(host_window, kEnvironmentRetryTimer, retry_delay_ms(environment_attempts), nullptr);
        return;
    }
    environment_state = EnvironmentState::Failed;
    for (auto& [label, v] : views)
        if (!v->controller) show_notice(v.get(), failure_text(error));
}

std::string WebView2Host::Impl::failure_text(HRESULT error) const {
    const app::DesktopTexts& texts = app::desktop_texts(language());
    std::string text = std::string(texts.view_failed) + " (" + app::hex_code(error) + ").";
    // A standard user who elevated with an administrator's password: the runtime's processes
    // are that user's and may not use the administrator's folders (the runtime reports that as
    // access denied or as a plain failure, 0x80004005).
    if (other_account) text += std::string("\n") + texts.view_other_user;
    return text;
}

void WebView2Host::Impl::attach_pending() {
    if (environment_state != EnvironmentState::Ready) return;
    for (auto& [label, v] : views)
        if (!v->controller && !v->creating) attach_web_view(v.get());
}

void WebView2Host::Impl::retry(View* v) {
    // A new minute of tries for every window still without its page.
    for (auto& [label, other] : views) {
        if (other->controller) continue;
        hide_notice(other.get());
        other->attempts = 0;
        other->first_attempt = 0;
    }
    if (environment_state == EnvironmentState::Failed) {
        environment_state = EnvironmentState::Waiting;
        return shell_may_be_ready();
    }
    attach_web_view(v);
}

void WebView2Host::Impl::attach_web_view(View* v) {
    if (environment_state == EnvironmentState::Failed) return show_notice(v, failure_text(environment_error));
    if (environment_state != EnvironmentState::Ready || !environment || v->controller || v->creating) return;
    if (v->first_attempt == 0) v->first_attempt = GetTickCount64();
    ++v->attempts;
    v->creating = true;
    std::string label = v->label;
    HWND hwnd = v->hwnd;
    auto* handler =
        make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
            kIidControllerCompleted, [this, label, hwnd](HRESULT result, ICoreWebView2Controller* controller) {
                View* target = view(label);
                // The window may have gone (and come back) while the runtime worked.
                if (!target || target->hwnd != hwnd) return S_OK;
                target->creating = false;
                ICoreWebView2Controller* checked = nullptr;
                if (SUCCEEDED(result) && controller)
                    result = controller->QueryInterface(kIidController, reinterpret_cast<void**>(&checked));
                if (SUCCEEDED(result) && !checked) result = E_NOINTERFACE;
                ICoreWebView2* web = nullptr;
                if (SUCCEEDED(result) && (FAILED(result = checked->get_CoreWebView2(&web)) || !web)) {
                    if (SUCCEEDED(result)) result = E_NOINTERFACE;
                    checked->Close();
                }
                if (FAILED(result)) {
                    release(checked);
                    view_failed(target, result);
                    return S_OK;
                }
                target->controller = checked;
                target->web = web;
                target->error = S_OK;
                hide_notice(target);
                configure(target);
                return S_OK;
            });
    HRESULT asked = environment->CreateCoreWebView2Controller(hwnd, handler);
    handler->Release();
    if (FAILED(asked)) {
        v->creating = false;
        view_failed(v, asked);
    }
}

void WebView2Host::Impl::view_failed(View* v, HRESULT error) {
    v->error = error;
    log_failure(("the web view of window \"" + v->label + "\" could not be made").c_str(), error);
    if (GetTickCount64() - v->first_attempt < kWebViewPatienceMs) {
        SetTimer(host_window, kViewRetryTimer, retry_delay_ms(v->attempts), nullptr);
        return;
    }
    show_notice(v, failure_text(error));
}

void WebView2Host::Impl::configure(View* v) {
    ICoreWebView2Settings* settings = nullptr;
    if (SUCCEEDED(v->web->get_Settings(&settings)) && settings) {
        bool devtools = std::getenv("ORVIK_DEVTOOLS") != nullptr;
        settings->put_IsWebMessageEnabled(TRUE);
        settings->put_AreDevToolsEnabled(devtools ? TRUE : FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_AreHostObjectsAllowed(FALSE);
        // A program, not a browser: no reload (F5, Ctrl+R), print (Ctrl+P) or find (Ctrl+F).
        ICoreWebView2Settings3* settings3 = nullptr;
        if (SUCCEEDED(settings->QueryInterface(kIidSettings3, reinterpret_cast<void**>(&settings3))) && settings3) {
            if (!devtools) settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
            settings3->Release();
        }
        settings->Release();
    }
    // The page's own colour until it paints, never white.
    ICoreWebView2Controller2* controller2 = nullptr;
    if (SUCCEEDED(v->controller->QueryInterface(kIidController2, reinterpret_cast<void**>(&controller2))) &&
        controller2) {
        controller2->put_DefaultBackgroundColor(color_of(v->widget ? kWidgetBackground : kMainBackground));
        controller2->Release();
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
    if (GetForegroundWindow() == v->hwnd && !v->widget) v->controller->MoveFocus(0);
}

void WebView2Host::Impl::send(View* v, const std::string& message) {
    if (v && v->web) v->web->PostWebMessageAsJson(wide(message).c_str());
}

void WebView2Host::Impl::answer_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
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
    IStream* stream =
        SHCreateMemStream(reinterpret_cast<const BYTE*>(resource.body.data()), static_cast<UINT>(resource.body.size()));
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

void WebView2Host::Impl::receive_message(const std::string& label, ICoreWebView2WebMessageReceivedEventArgs* args) {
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

}  // namespace orvik::host::webview2
