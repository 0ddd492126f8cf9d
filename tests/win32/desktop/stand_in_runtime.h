// A stand-in for the WebView2 runtime, for the host's web-view paths under Wine (which cannot
// run the real one): the environment and each window's view are made when the test answers
// their requests, so that a test can fail them, leave them unanswered or answer them late, and
// end the browser process or a page's renderer.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "host/webview2/runtime.h"
#include "host/webview2/webview2_interfaces.h"

namespace orvik::host::webview2::stand_in {

// Counted, never freed by its count: the test owns every object and outlives the host.
template <typename Interface>
struct Object : Interface {
    explicit Object(const IID& iid) : m_iid(iid) {}
    virtual ~Object() = default;
    HRESULT ORVIK_COM QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, m_iid)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG ORVIK_COM AddRef() override { return ++refs; }
    ULONG ORVIK_COM Release() override { return --refs; }
    std::atomic<ULONG> refs{1};

private:
    IID m_iid;
};

struct FailedArgs final : Object<ICoreWebView2ProcessFailedEventArgs> {
    explicit FailedArgs(int kind) : Object(kIidProcessFailedArgs), kind(kind) {}
    HRESULT ORVIK_COM get_ProcessFailedKind(int* out) override {
        *out = kind;
        return S_OK;
    }
    int kind;
};

struct WebView final : Object<ICoreWebView2> {
    WebView() : Object(kIidWebView) {}
    ~WebView() override {
        if (process_failed) process_failed->Release();
    }
    HRESULT ORVIK_COM get_Settings(ICoreWebView2Settings** settings) override {
        *settings = nullptr;
        return E_NOTIMPL;
    }
    HRESULT ORVIK_COM Navigate(LPCWSTR uri) override {
        navigated = uri;
        return S_OK;
    }
    HRESULT ORVIK_COM add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler*, EventToken*) override {
        return S_OK;
    }
    HRESULT ORVIK_COM add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler*, EventToken*) override {
        return S_OK;
    }
    HRESULT ORVIK_COM add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler*, EventToken*) override {
        return S_OK;
    }
    HRESULT ORVIK_COM add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler*, EventToken*) override {
        return S_OK;
    }
    HRESULT ORVIK_COM add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler, EventToken*) override {
        handler->AddRef();
        if (process_failed) process_failed->Release();
        process_failed = handler;
        return S_OK;
    }
    HRESULT ORVIK_COM Reload() override {
        ++reloads;
        return S_OK;
    }
    // The runtime reports a failure of one of its processes (an exit, a page that hangs).
    void fail(int kind) {
        FailedArgs args(kind);
        if (process_failed) process_failed->Invoke(this, &args);
    }
    HRESULT ORVIK_COM get_Source(LPWSTR*) override { return S_OK; }
    HRESULT ORVIK_COM NavigateToString(LPCWSTR) override { return S_OK; }
    HRESULT ORVIK_COM remove_NavigationStarting(EventToken) override { return S_OK; }
    HRESULT ORVIK_COM add_ContentLoading(void*, EventToken*) override { return S_OK; }
    HRESULT ORVIK_COM remove_ContentLoading(EventToken) override { return S_OK; }
    HRESULT ORVIK_COM add_SourceChanged(void*, EventToken*) override { return S_OK; }
    HRESULT ORVIK_COM remove_SourceChanged(EventToken) override { return S_OK; }
    HRESULT ORVIK_COM add_HistoryChanged(void*, EventToken*) override { return S_OK; }
    HRESULT ORVIK_COM remove_HistoryChanged(EventToken) override { return S_OK; }
    HRESULT ORVIK_COM add_NavigationCompleted(void*, EventToken*) override { return S_OK; }
    HRESULT ORVIK_COM remove_NavigationCompleted(EventToken) override { return S_OK; }
    HRESULT ORVIK_COM add_FrameNavigationStarting(void*, EventToken*) override { return S_OK; }
    HRESULT ORVIK_COM remove_FrameNavigationStarting(EventToken) override { return S_OK; }
    HRESULT ORVIK_COM add_FrameNavigationCompleted(void*, EventToken*) override { return S_OK; }
    HRESULT ORVIK_COM remove_FrameNavigationCompleted(EventToken) override { return S_OK; }
    HRESULT ORVIK_COM add_ScriptDialogOpening(void*, EventToken*) override { return S_OK; }
    HRESULT ORVIK_COM remove_ScriptDialogOpening(EventToken) override { return S_OK; }
    HRESULT ORVIK_COM add_PermissionRequested(void*, EventToken*) override { return S_OK; }
    HRESULT ORVIK_COM remove_PermissionRequested(EventToken) override { return S_OK; }
    HRESULT ORVIK_COM remove_ProcessFailed(EventToken) override { return S_OK; }
    HRESULT ORVIK_COM AddScriptToExecuteOnDocumentCreated(LPCWSTR, void*) override { return S_OK; }
    HRESULT ORVIK_COM RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return S_OK; }
    HRESULT ORVIK_COM ExecuteScript(LPCWSTR, void*) override { return S_OK; }
    HRESULT ORVIK_COM CapturePreview(int, IStream*, void*) override { return S_OK; }
    HRESULT ORVIK_COM PostWebMessageAsJson(LPCWSTR) override { return S_OK; }
    HRESULT ORVIK_COM PostWebMessageAsString(LPCWSTR) override { return S_OK; }
    HRESULT ORVIK_COM remove_WebMessageReceived(EventToken) override { return S_OK; }
    HRESULT ORVIK_COM CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, void*) override { return S_OK; }
    HRESULT ORVIK_COM get_BrowserProcessId(UINT32*) override { return S_OK; }
    HRESULT ORVIK_COM get_CanGoBack(BOOL*) override { return S_OK; }
    HRESULT ORVIK_COM get_CanGoForward(BOOL*) override { return S_OK; }
    HRESULT ORVIK_COM GoBack() override { return S_OK; }
    HRESULT ORVIK_COM GoForward() override { return S_OK; }
    HRESULT ORVIK_COM GetDevToolsProtocolEventReceiver(LPCWSTR, void**) override { return S_OK; }
    HRESULT ORVIK_COM Stop() override { return S_OK; }
    HRESULT ORVIK_COM remove_NewWindowRequested(EventToken) override { return S_OK; }
    HRESULT ORVIK_COM add_DocumentTitleChanged(void*, EventToken*) override { return S_OK; }
    HRESULT ORVIK_COM remove_DocumentTitleChanged(EventToken) override { return S_OK; }
    HRESULT ORVIK_COM get_DocumentTitle(LPWSTR*) override { return S_OK; }
    HRESULT ORVIK_COM AddHostObjectToScript(LPCWSTR, VARIANT*) override { return S_OK; }
    HRESULT ORVIK_COM RemoveHostObjectFromScript(LPCWSTR) override { return S_OK; }
    HRESULT ORVIK_COM OpenDevToolsWindow() override { return S_OK; }
    HRESULT ORVIK_COM add_ContainsFullScreenElementChanged(void*, EventToken*) override { return S_OK; }
    HRESULT ORVIK_COM remove_ContainsFullScreenElementChanged(EventToken) override { return S_OK; }
    HRESULT ORVIK_COM get_ContainsFullScreenElement(BOOL*) override { return S_OK; }
    HRESULT ORVIK_COM remove_WebResourceRequested(EventToken) override { return S_OK; }
    HRESULT ORVIK_COM AddWebResourceRequestedFilter(LPCWSTR, int) override { return S_OK; }
    HRESULT ORVIK_COM RemoveWebResourceRequestedFilter(LPCWSTR, int) override { return S_OK; }
    HRESULT ORVIK_COM add_WindowCloseRequested(void*, EventToken*) override { return S_OK; }
    HRESULT ORVIK_COM remove_WindowCloseRequested(EventToken) override { return S_OK; }

    std::wstring navigated;
    int reloads = 0;
    ICoreWebView2ProcessFailedEventHandler* process_failed = nullptr;
};

struct Controller final : Object<ICoreWebView2Controller> {
    Controller() : Object(kIidController) {}
    HRESULT ORVIK_COM Close() override {
        ++closed;
        return S_OK;
    }
    HRESULT ORVIK_COM get_CoreWebView2(ICoreWebView2** out) override {
        web.AddRef();
        *out = &web;
        return S_OK;
    }
    HRESULT ORVIK_COM get_IsVisible(BOOL*) override { return S_OK; }
    HRESULT ORVIK_COM put_IsVisible(BOOL) override { return S_OK; }
    HRESULT ORVIK_COM get_Bounds(RECT*) override { return S_OK; }
    HRESULT ORVIK_COM put_Bounds(RECT) override { return S_OK; }
    HRESULT ORVIK_COM get_ZoomFactor(double*) override { return S_OK; }
    HRESULT ORVIK_COM put_ZoomFactor(double) override { return S_OK; }
    HRESULT ORVIK_COM add_ZoomFactorChanged(void*, EventToken*) override { return S_OK; }
    HRESULT ORVIK_COM remove_ZoomFactorChanged(EventToken) override { return S_OK; }
    HRESULT ORVIK_COM SetBoundsAndZoomFactor(RECT, double) override { return S_OK; }
    HRESULT ORVIK_COM MoveFocus(int) override { return S_OK; }
    HRESULT ORVIK_COM add_MoveFocusRequested(void*, EventToken*) override { return S_OK; }
    HRESULT ORVIK_COM remove_MoveFocusRequested(EventToken) override { return S_OK; }
    HRESULT ORVIK_COM add_GotFocus(void*, EventToken*) override { return S_OK; }
    HRESULT ORVIK_COM remove_GotFocus(EventToken) override { return S_OK; }
    HRESULT ORVIK_COM add_LostFocus(void*, EventToken*) override { return S_OK; }
    HRESULT ORVIK_COM remove_LostFocus(EventToken) override { return S_OK; }
    HRESULT ORVIK_COM add_AcceleratorKeyPressed(void*, EventToken*) override { return S_OK; }
    HRESULT ORVIK_COM remove_AcceleratorKeyPressed(EventToken) override { return S_OK; }
    HRESULT ORVIK_COM get_ParentWindow(HWND*) override { return S_OK; }
    HRESULT ORVIK_COM put_ParentWindow(HWND) override { return S_OK; }
    HRESULT ORVIK_COM NotifyParentWindowPositionChanged() override { return S_OK; }

    WebView web;
    int closed = 0;
};

// A view asked for and not answered yet.
struct ControllerRequest {
    HWND parent;
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler;
};

struct Environment final : Object<ICoreWebView2Environment> {
    Environment() : Object(kIidEnvironment) {}
    HRESULT ORVIK_COM CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        handler->AddRef();
        requests.push_back({parent, handler});
        return S_OK;
    }
    HRESULT ORVIK_COM CreateWebResourceResponse(IStream*, int, LPCWSTR, LPCWSTR,
                                                ICoreWebView2WebResourceResponse**) override {
        return E_NOTIMPL;
    }
    HRESULT ORVIK_COM get_BrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT ORVIK_COM add_NewBrowserVersionAvailable(void*, EventToken*) override { return E_NOTIMPL; }
    HRESULT ORVIK_COM remove_NewBrowserVersionAvailable(EventToken) override { return E_NOTIMPL; }

    // Answers the oldest request: with a new view (kept in `made`), or with `error`.
    Controller* answer(HRESULT error = S_OK) {
        ControllerRequest request = requests.front();
        requests.erase(requests.begin());
        Controller* controller = nullptr;
        if (SUCCEEDED(error)) controller = made.emplace_back(std::make_unique<Controller>()).get();
        request.handler->Invoke(error, controller);
        request.handler->Release();
        return controller;
    }

    std::vector<ControllerRequest> requests;
    std::vector<std::unique_ptr<Controller>> made;
};

// The runtime: each environment request waits for the test's answer.
struct Runtime {
    ~Runtime() {
        for (auto& ready : pending) ready = nullptr;
    }
    // The host's way to start it.
    std::function<HRESULT(const std::wstring&, EnvironmentReady)> starter() {
        return [this](const std::wstring& folder, EnvironmentReady ready) {
            folders.push_back(folder);
            pending.push_back(std::move(ready));
            return S_OK;
        };
    }
    // Answers environment request `index` (0: the first): with a new environment, or `error`.
    Environment* answer(size_t index, HRESULT error = S_OK) {
        EnvironmentReady ready = std::move(pending.at(index));
        pending.at(index) = nullptr;
        Environment* environment = nullptr;
        if (SUCCEEDED(error)) environment = environments.emplace_back(std::make_unique<Environment>()).get();
        ready(error, environment);
        return environment;
    }

    std::vector<std::wstring> folders;
    std::vector<EnvironmentReady> pending;
    std::vector<std::unique_ptr<Environment>> environments;
};

}  // namespace orvik::host::webview2::stand_in
