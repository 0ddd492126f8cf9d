// The windows' web views: the runtime's environment and each window's controller, made with
// retries (at sign-in the runtime may need Explorer, which is not there yet), their settings,
// the embedded files through resource requests, and the pages' message channel.
#include <shlwapi.h>

#include <algorithm>
#include <climits>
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
    if (!starter || environment_state != EnvironmentState::Off) return;
    environment_state = EnvironmentState::Waiting;
    // The shell may be up already (a start by hand, or a late sign-in start).
    if (!wait_for_shell || shell_up()) return shell_may_be_ready();
    SetTimer(host_window, kShellWatchTimer, options.shell_poll_ms, nullptr);
}

bool WebView2Host::Impl::shell_up() const {
    if (options.shell_ready) return options.shell_ready();
    return FindWindowW(L"Shell_TrayWnd", nullptr) && GetShellWindow();
}

void WebView2Host::Impl::watch_shell() {
    if (environment_state != EnvironmentState::Waiting) return;
    // At sign-in Explorer may take long: the views wait for it as long as it takes, unless a
    // window is shown or the taskbar announces itself first.
    if (shell_up()) return shell_may_be_ready();
    SetTimer(host_window, kShellWatchTimer, options.shell_poll_ms, nullptr);
}

void WebView2Host::Impl::shell_may_be_ready() {
    if (environment_state != EnvironmentState::Waiting) return;
    KillTimer(host_window, kShellWatchTimer);
    environment_state = EnvironmentState::Starting;
    environment_attempts = 0;
    environment_first_attempt = GetTickCount64();
    start_environment_attempt();
}

std::string WebView2Host::Impl::data_folder() {
    // The runtime's processes are the shell user's: that user's own folder once known, and
    // from then on the same one, whatever a later look finds.
    if (options.follow_shell_user && !shell_user_folder) {
        auto user = shell_user();
        if (user && !user->local_app_data.empty())
            shell_user_folder = user->local_app_data + "\\OrvikCleaner\\WebView2";
        // Told from the session, also while that user's shell cannot be found yet.
        other_account = signed_in_as_other_account();
    }
    return shell_user_folder.value_or(options.user_data_folder);
}

void WebView2Host::Impl::start_environment_attempt() {
    if (environment_state != EnvironmentState::Starting || !starter) return;
    ++environment_attempts;
    user_data_folder = data_folder();
    unsigned request = ++environment_request;
    environment_pending = true;
    HRESULT started = starter(wide(user_data_folder), [this, request](HRESULT result, ICoreWebView2Environment* ready) {
        environment_answered(request, result, ready);
    });
    if (FAILED(started)) {
        environment_pending = false;
        return environment_failed(started);
    }
    arm_deadline();
}

void WebView2Host::Impl::environment_answered(unsigned request, HRESULT result, ICoreWebView2Environment* ready) {
    if (SUCCEEDED(result) && ready) {
        // Also a late answer, after its request ran out of time: the windows get their pages.
        if (environment) return;
        ready->AddRef();
        environment = ready;
        environment_pending = false;
        environment_state = EnvironmentState::Ready;
        KillTimer(host_window, kEnvironmentRetryTimer);
        // A notice shown meanwhile goes: each window's view gets its own full patience now.
        for (auto& [label, v] : views) {
            if (v->controller || v->creating) continue;
            hide_notice(v.get());
            v->attempts = 0;
            v->first_attempt = 0;
        }
        attach_pending();
        return;
    }
    // A failure counts for the request under way only.
    if (request != environment_request || !environment_pending) return;
    environment_pending = false;
    environment_failed(FAILED(result) ? result : E_NOINTERFACE);
}

void WebView2Host::Impl::environment_failed(HRESULT error) {
    environment_error = error;
    log_failure("the WebView2 runtime did not start", error);
    if (GetTickCount64() - environment_first_attempt < options.patience_ms) {
        SetTimer(host_window, kEnvironmentRetryTimer, retry_delay_ms(environment_attempts), nullptr);
        return;
    }
    give_up_environment();
}

void WebView2Host::Impl::give_up_environment() {
    environment_state = EnvironmentState::Failed;
    for (auto& [label, v] : views)
        if (!v->controller) show_notice(v.get(), failure_text(environment_error));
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
    unsigned request = ++v->request;
    auto* handler =
        make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
            kIidControllerCompleted, [this, label = v->label, hwnd = v->hwnd, request](
                                         HRESULT result, ICoreWebView2Controller* controller) {
                controller_answered(label, hwnd, request, result, controller);
                return S_OK;
            });
    HRESULT asked = environment->CreateCoreWebView2Controller(v->hwnd, handler);
    handler->Release();
    if (FAILED(asked)) {
        v->creating = false;
        return view_failed(v, asked);
    }
    arm_deadline();
}

void WebView2Host::Impl::controller_answered(const std::string& label, HWND hwnd, unsigned request, HRESULT result,
                                             ICoreWebView2Controller* controller) {
    ICoreWebView2Controller* checked = nullptr;
    if (SUCCEEDED(result) && controller)
        result = controller->QueryInterface(kIidController, reinterpret_cast<void**>(&checked));
    if (SUCCEEDED(result) && !checked) result = E_NOINTERFACE;
    View* target = view(label);
    // Made for a window that went away (or came back as another) while the runtime worked, or
    // one that got its view from another request: closed, so that its browser parts end.
    if (!target || target->hwnd != hwnd || target->controller) {
        if (checked) checked->Close();
        release(checked);
        return;
    }
    bool current = target->creating && request == target->request;
    ICoreWebView2* web = nullptr;
    if (SUCCEEDED(result) && (FAILED(result = checked->get_CoreWebView2(&web)) || !web)) {
        if (SUCCEEDED(result)) result = E_NOINTERFACE;
        checked->Close();
    }
    if (FAILED(result)) {
        release(checked);
        // An older request's failure, or one that already ran out of time, is not counted again.
        if (current) {
            target->creating = false;
            view_failed(target, result);
        }
        return;
    }
    // Also a late answer: it replaces the notice.
    target->creating = false;
    target->controller = checked;
    target->web = web;
    target->error = S_OK;
    hide_notice(target);
    configure(target);
}

void WebView2Host::Impl::view_failed(View* v, HRESULT error) {
    v->error = error;
    log_failure(("the web view of window \"" + v->label + "\" could not be made").c_str(), error);
    if (GetTickCount64() - v->first_attempt < options.patience_ms) {
        SetTimer(host_window, kViewRetryTimer, retry_delay_ms(v->attempts), nullptr);
        return;
    }
    show_notice(v, failure_text(error));
}

void WebView2Host::Impl::check_deadlines() {
    ULONGLONG now = GetTickCount64();
    if (environment_state == EnvironmentState::Starting && environment_pending &&
        now - environment_first_attempt >= options.patience_ms) {
        // Given up on, yet still taken should it answer.
        environment_pending = false;
        environment_error = kTimedOut;
        log_failure("the WebView2 runtime did not answer", kTimedOut);
        KillTimer(host_window, kEnvironmentRetryTimer);
        give_up_environment();
    }
    for (auto& [label, v] : views) {
        if (!v->creating || now - v->first_attempt < options.patience_ms) continue;
        v->creating = false;
        v->error = kTimedOut;
        log_failure(("the web view of window \"" + label + "\" did not answer").c_str(), kTimedOut);
        show_notice(v.get(), failure_text(kTimedOut));
    }
    arm_deadline();
}

void WebView2Host::Impl::arm_deadline() {
    ULONGLONG next = ULLONG_MAX;
    if (environment_state == EnvironmentState::Starting && environment_pending)
        next = environment_first_attempt + options.patience_ms;
    for (auto& [label, v] : views)
        if (v->creating) next = std::min(next, v->first_attempt + options.patience_ms);
    if (next == ULLONG_MAX) {
        KillTimer(host_window, kDeadlineTimer);
        return;
    }
    ULONGLONG now = GetTickCount64();
    SetTimer(host_window, kDeadlineTimer, next > now ? static_cast<UINT>(std::min<ULONGLONG>(next - now, 0x7fffffff)) : 1,
             nullptr);
}

void WebView2Host::Impl::browser_process_exited() {
    // Each view reports the same exit; the first one starts everything again.
    if (environment_state != EnvironmentState::Ready) return;
    std::fprintf(stderr, "orvik-cleaner: the WebView2 runtime's browser process ended; starting it again\n");
    for (auto& [label, v] : views) {
        if (v->controller) v->controller->Close();
        release(v->web);
        release(v->controller);
        v->creating = false;
        v->attempts = 0;
        v->first_attempt = 0;
        v->unresponsive_since = 0;
    }
    release(environment);
    environment_state = EnvironmentState::Waiting;
    shell_may_be_ready();
}

void WebView2Host::Impl::renderer_exited(const std::string& label) {
    View* v = view(label);
    if (!v || !v->web) return;
    std::fprintf(stderr, "orvik-cleaner: the page of window \"%s\" ended; loading it again\n", label.c_str());
    v->unresponsive_since = 0;
    v->web->Reload();
}

void WebView2Host::Impl::renderer_unresponsive(const std::string& label) {
    View* v = view(label);
    if (!v || !v->web) return;
    // The runtime repeats the report every few seconds while the page hangs: a report after a
    // silence longer than the grace starts a new spell, one that still comes after the grace
    // (a busy machine may have answered meanwhile) reloads the page.
    ULONGLONG now = GetTickCount64();
    ULONGLONG grace = options.unresponsive_grace_ms;
    if (v->unresponsive_since == 0 || now - v->unresponsive_last > grace) v->unresponsive_since = now;
    v->unresponsive_last = now;
    if (now - v->unresponsive_since < grace) return;
    std::fprintf(stderr, "orvik-cleaner: the page of window \"%s\" stopped responding; loading it again\n",
                 label.c_str());
    v->unresponsive_since = 0;
    v->web->Reload();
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

    // The runtime's processes may end (a crash, or someone ends them) and a page may hang: not
    // from inside the runtime's own event, the views are made again or the page reloaded.
    auto* failures = make_handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                                  ICoreWebView2ProcessFailedEventArgs*>(
        kIidProcessFailed, [this, label](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            int kind = -1;
            if (args) args->get_ProcessFailedKind(&kind);
            if (kind == kBrowserProcessExited) post([this] { browser_process_exited(); });
            else if (kind == kRenderProcessExited) post([this, label] { renderer_exited(label); });
            else if (kind == kRenderProcessUnresponsive) post([this, label] { renderer_unresponsive(label); });
            return S_OK;
        });
    v->web->add_ProcessFailed(failures, &token);
    failures->Release();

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
