// The WebView2 runtime's COM interfaces, as far as this host uses them, declared from the
// public interface documentation: each interface's id and its methods in table order. A slot
// the host never calls keeps its place with a loose signature (pointers as void*).
#pragma once

#include <objidl.h>
#include <unknwn.h>
#include <windows.h>

#include <cstdint>

namespace orvik::host::webview2 {

// The calling convention is part of the binary contract: on 32-bit x86 the callee pops the
// arguments, so a method declared without it would leave the stack unbalanced after the call.
#define ORVIK_COM STDMETHODCALLTYPE

// Stands in for the system's registration token and has to stay one 64-bit integer, because it is
// passed by value to the remove_ methods. An add_ method fills it in, and only the matching
// remove_ method on the same object can use it.
struct EventToken {
    int64_t value = 0;
};

// Passed by value as four bytes, so the field order is the layout the runtime reads: alpha first,
// then red, green, blue. Opaque red is {255, 255, 0, 0}; swapping fields still compiles but
// changes the colour.
struct Color {
    BYTE a, r, g, b;
};

// Values of the documented enumerations the host passes.
inline constexpr int kResourceContextAll = 0;
inline constexpr int kInstalledRuntime = 0;
// COREWEBVIEW2_PROCESS_FAILED_KIND: the browser process, or the main frame's renderer, ended;
// the main frame's renderer stopped responding (reported every few seconds while it lasts).
inline constexpr int kBrowserProcessExited = 0;
// The runtime can report further kinds, such as a failed subframe renderer or GPU process, so
// compare for the exact value instead of treating every other number as one of these three.
inline constexpr int kRenderProcessExited = 1;
// Here the renderer process still exists, unlike the two kinds above, and it may recover by
// itself; that is why a reload can wait for a grace period.
inline constexpr int kRenderProcessUnresponsive = 2;

// {id} of an interface the host implements or asks for.
inline constexpr IID kIidEnvironmentCompleted{0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
// Completed, Received, Requested, Starting and Failed ids belong to handlers: the host's object
// must answer QueryInterface for its own id and for IUnknown. A wrong digit still compiles and
// shows up only at run time as E_NOINTERFACE.
inline constexpr IID kIidControllerCompleted{0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr IID kIidWebMessageReceived{0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr IID kIidWebResourceRequested{0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr IID kIidNavigationStarting{0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr IID kIidNewWindowRequested{0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr IID kIidProcessFailed{0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
inline constexpr IID kIidProcessFailedArgs{0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
// Asked of an existing controller through QueryInterface. A runtime without this interface answers
// E_NOINTERFACE, so the result has to be checked before the background colour is set.
inline constexpr IID kIidController2{0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
inline constexpr IID kIidEnvironment{0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
inline constexpr IID kIidController{0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
inline constexpr IID kIidWebView{0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
inline constexpr IID kIidSettings{0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
// One query for this id is enough to reach the Settings2 methods as well, since the interface
// derives from Settings2.
inline constexpr IID kIidSettings3{0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};

// The handler and event argument types below take pointers to these before their definitions
// appear; a pointer needs only the declared name.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
// Made by the environment and handed back to the request; the host only releases it.
struct ICoreWebView2WebResourceResponse : IUnknown {};

// Calls go by position in the virtual table, not by name. IUnknown fills slots 0 to 2, so
// get_IsScriptEnabled is slot 3 and the last method here is slot 20. Removing, reordering or
// inserting a method, even a virtual destructor, would send later calls to the wrong function with
// no compile error.
struct ICoreWebView2Settings : IUnknown {
    virtual HRESULT ORVIK_COM get_IsScriptEnabled(BOOL* value) = 0;
    // BOOL is a 32-bit integer, not a C++ bool. The getters write four bytes through their
    // pointer, so the variable passed to them must be a BOOL.
    virtual HRESULT ORVIK_COM put_IsScriptEnabled(BOOL value) = 0;
    virtual HRESULT ORVIK_COM get_IsWebMessageEnabled(BOOL* value) = 0;
    virtual HRESULT ORVIK_COM put_IsWebMessageEnabled(BOOL value) = 0;
    virtual HRESULT ORVIK_COM get_AreDefaultScriptDialogsEnabled(BOOL* value) = 0;
    virtual HRESULT ORVIK_COM put_AreDefaultScriptDialogsEnabled(BOOL value) = 0;
    virtual HRESULT ORVIK_COM get_IsStatusBarEnabled(BOOL* value) = 0;
    virtual HRESULT ORVIK_COM put_IsStatusBarEnabled(BOOL value) = 0;
    virtual HRESULT ORVIK_COM get_AreDevToolsEnabled(BOOL* value) = 0;
    virtual HRESULT ORVIK_COM put_AreDevToolsEnabled(BOOL value) = 0;
    virtual HRESULT ORVIK_COM get_AreDefaultContextMenusEnabled(BOOL* value) = 0;
    virtual HRESULT ORVIK_COM put_AreDefaultContextMenusEnabled(BOOL value) = 0;
    virtual HRESULT ORVIK_COM get_AreHostObjectsAllowed(BOOL* value) = 0;
    virtual HRESULT ORVIK_COM put_AreHostObjectsAllowed(BOOL value) = 0;
    virtual HRESULT ORVIK_COM get_IsZoomControlEnabled(BOOL* value) = 0;
    virtual HRESULT ORVIK_COM put_IsZoomControlEnabled(BOOL value) = 0;
    virtual HRESULT ORVIK_COM get_IsBuiltInErrorPageEnabled(BOOL* value) = 0;
    virtual HRESULT ORVIK_COM put_IsBuiltInErrorPageEnabled(BOOL value) = 0;
};

// Settings2 adds the user agent; Settings3 (runtime 92 on) the browser's own accelerator keys.
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
    // Strings returned through LPWSTR*, here and in the other interfaces, are allocated by the
    // runtime and belong to the caller, who frees them with CoTaskMemFree. LPCWSTR arguments stay
    // the caller's.
    virtual HRESULT ORVIK_COM get_UserAgent(LPWSTR* agent) = 0;
    virtual HRESULT ORVIK_COM put_UserAgent(LPCWSTR agent) = 0;
};
// Single inheritance keeps the table in one run: Settings ends at slot 20, Settings2 takes 21 and
// 22, and these two methods take 23 and 24.
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
    virtual HRESULT ORVIK_COM get_AreBrowserAcceleratorKeysEnabled(BOOL* value) = 0;
    virtual HRESULT ORVIK_COM put_AreBrowserAcceleratorKeysEnabled(BOOL value) = 0;
};

struct ICoreWebView2WebResourceRequest : IUnknown {
    virtual HRESULT ORVIK_COM get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT ORVIK_COM put_Uri(LPCWSTR uri) = 0;
    virtual HRESULT ORVIK_COM get_Method(LPWSTR* method) = 0;
    virtual HRESULT ORVIK_COM put_Method(LPCWSTR method) = 0;
    // The stream comes with a reference the caller must release, and it can be null when the
    // request has no body, so check the pointer as well as the HRESULT.
    virtual HRESULT ORVIK_COM get_Content(IStream** content) = 0;
    virtual HRESULT ORVIK_COM put_Content(IStream* content) = 0;
    // The void** hides a COM object: a caller would still receive a reference to release, and
    // would need the real interface declared before using it.
    virtual HRESULT ORVIK_COM get_Headers(void** headers) = 0;
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    virtual HRESULT ORVIK_COM get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    virtual HRESULT ORVIK_COM get_Response(ICoreWebView2WebResourceResponse** response) = 0;
    // The response has to be set before the handler's Invoke returns, unless a deferral was taken
    // first. The caller still releases its own reference to the response afterwards.
    virtual HRESULT ORVIK_COM put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    virtual HRESULT ORVIK_COM GetDeferral(void** deferral) = 0;
    virtual HRESULT ORVIK_COM get_ResourceContext(int* context) = 0;
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    // Gives the URI of the document that posted the message, which lets a handler tell its own
    // page from another one before acting on the text.
    virtual HRESULT ORVIK_COM get_Source(LPWSTR* source) = 0;
    virtual HRESULT ORVIK_COM get_WebMessageAsJson(LPWSTR* json) = 0;
    // Succeeds only when the page posted a string; for an object it returns an error, while
    // get_WebMessageAsJson covers both. If the page posts the string hi, this gives hi and the
    // JSON form gives "hi" with its quotes.
    virtual HRESULT ORVIK_COM TryGetWebMessageAsString(LPWSTR* text) = 0;
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    virtual HRESULT ORVIK_COM get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT ORVIK_COM get_IsUserInitiated(BOOL* value) = 0;
    virtual HRESULT ORVIK_COM get_IsRedirected(BOOL* value) = 0;
    virtual HRESULT ORVIK_COM get_RequestHeaders(void** headers) = 0;
    virtual HRESULT ORVIK_COM get_Cancel(BOOL* cancel) = 0;
    // Takes effect only while the event is being handled: TRUE, set before Invoke returns, stops
    // the navigation and leaves the current page in place.
    virtual HRESULT ORVIK_COM put_Cancel(BOOL cancel) = 0;
    virtual HRESULT ORVIK_COM get_NavigationId(UINT64* id) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT ORVIK_COM get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT ORVIK_COM put_NewWindow(ICoreWebView2* window) = 0;
    virtual HRESULT ORVIK_COM get_NewWindow(ICoreWebView2** window) = 0;
    // With TRUE and no window given through put_NewWindow, nothing opens. Left at FALSE, the
    // runtime opens a popup window of its own.
    virtual HRESULT ORVIK_COM put_Handled(BOOL handled) = 0;
    virtual HRESULT ORVIK_COM get_Handled(BOOL* handled) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    // The kind is an enumeration in the runtime's interface; int has the same size, so the value
    // can be compared directly with the constants above.
    virtual HRESULT ORVIK_COM get_ProcessFailedKind(int* kind) = 0;
};

// The handlers the host implements: IUnknown and one Invoke.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    // Check `result` before touching `environment`, which is not usable after a failure. The
    // pointer is only lent for the call, so keeping it requires AddRef and a later Release.
    virtual HRESULT ORVIK_COM Invoke(HRESULT result, ICoreWebView2Environment* environment) = 0;
};
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    // Runs later from the message loop of the thread that asked, so the parent window may have
    // been destroyed in the meantime. A controller that is kept needs its own reference, as the
    // environment does.
    virtual HRESULT ORVIK_COM Invoke(HRESULT result, ICoreWebView2Controller* controller) = 0;
};
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    // `sender` and `args` are borrowed for the length of the call; work that is put off should
    // copy out the strings it needs first.
    virtual HRESULT ORVIK_COM Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    virtual HRESULT ORVIK_COM Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    virtual HRESULT ORVIK_COM Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    virtual HRESULT ORVIK_COM Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    virtual HRESULT ORVIK_COM Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

struct ICoreWebView2Environment : IUnknown {
    // Asynchronous: the returned HRESULT says only whether the request was accepted, and the
    // controller or the later error arrives at the handler. The calling thread must keep pumping
    // messages, or the handler is not reached.
    virtual HRESULT ORVIK_COM CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    // `headers` is one string with the header lines separated by line breaks. The new response
    // comes with a reference for the caller, which is released once it has been handed to
    // put_Response.
    virtual HRESULT ORVIK_COM CreateWebResourceResponse(IStream* content, int status_code, LPCWSTR reason_phrase,
                                                        LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) = 0;
    virtual HRESULT ORVIK_COM get_BrowserVersionString(LPWSTR* version) = 0;
    virtual HRESULT ORVIK_COM add_NewBrowserVersionAvailable(void* handler, EventToken* token) = 0;
    virtual HRESULT ORVIK_COM remove_NewBrowserVersionAvailable(EventToken token) = 0;
};

struct ICoreWebView2Controller : IUnknown {
    virtual HRESULT ORVIK_COM get_IsVisible(BOOL* visible) = 0;
    virtual HRESULT ORVIK_COM put_IsVisible(BOOL visible) = 0;
    virtual HRESULT ORVIK_COM get_Bounds(RECT* bounds) = 0;
    // The rectangle is relative to the parent window's client area. The web view does not follow
    // its parent's size by itself, so the bounds must be set again whenever the window is resized.
    virtual HRESULT ORVIK_COM put_Bounds(RECT bounds) = 0;
    virtual HRESULT ORVIK_COM get_ZoomFactor(double* factor) = 0;
    // focus_window and set_zoom reach the runtime only once a controller exists; set_zoom also
    // stores the factor in the view, so the choice is not lost when it comes earlier.
    virtual HRESULT ORVIK_COM put_ZoomFactor(double factor) = 0;
    virtual HRESULT ORVIK_COM add_ZoomFactorChanged(void* handler, EventToken* token) = 0;
    virtual HRESULT ORVIK_COM remove_ZoomFactorChanged(EventToken token) = 0;
    virtual HRESULT ORVIK_COM SetBoundsAndZoomFactor(RECT bounds, double factor) = 0;
    // Giving the host window the keyboard focus does not move it into the page; focus_window
    // therefore calls this after SetFocus.
    virtual HRESULT ORVIK_COM MoveFocus(int reason) = 0;
    virtual HRESULT ORVIK_COM add_MoveFocusRequested(void* handler, EventToken* token) = 0;
    virtual HRESULT ORVIK_COM remove_MoveFocusRequested(EventToken token) = 0;
    virtual HRESULT ORVIK_COM add_GotFocus(void* handler, EventToken* token) = 0;
    virtual HRESULT ORVIK_COM remove_GotFocus(EventToken token) = 0;
    virtual HRESULT ORVIK_COM add_LostFocus(void* handler, EventToken* token) = 0;
    virtual HRESULT ORVIK_COM remove_LostFocus(EventToken token) = 0;
    virtual HRESULT ORVIK_COM add_AcceleratorKeyPressed(void* handler, EventToken* token) = 0;
    virtual HRESULT ORVIK_COM remove_AcceleratorKeyPressed(EventToken token) = 0;
    virtual HRESULT ORVIK_COM get_ParentWindow(HWND* parent) = 0;
    virtual HRESULT ORVIK_COM put_ParentWindow(HWND parent) = 0;
    // Moving the parent does not change the bounds, so the runtime has to be told separately to
    // keep things it places on the screen, such as dropdowns, beside the page.
    virtual HRESULT ORVIK_COM NotifyParentWindowPositionChanged() = 0;
    // Shuts the web view down at once, whoever still holds references to it. Releasing pointers
    // alone does not do that reliably, so the call belongs before the last Release.
    virtual HRESULT ORVIK_COM Close() = 0;
    virtual HRESULT ORVIK_COM get_CoreWebView2(ICoreWebView2** web_view) = 0;
};

// Continues the controller's table: the base ends at slot 25, so these two are 26 and 27. Call
// them only through a pointer obtained by QueryInterface, because an older object's table may end
// before them.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    virtual HRESULT ORVIK_COM get_DefaultBackgroundColor(Color* color) = 0;
    // Alpha is either 0 for transparent or 255 for opaque; values between are refused with an
    // error.
    virtual HRESULT ORVIK_COM put_DefaultBackgroundColor(Color color) = 0;
};

// The table runs from get_Settings at slot 3 to remove_WindowCloseRequested at slot 60, so
// uncalled entries are needed as spacers: without the add_ContentLoading pair, for example,
// everything after it would land two slots early.
struct ICoreWebView2 : IUnknown {
    virtual HRESULT ORVIK_COM get_Settings(ICoreWebView2Settings** settings) = 0;
    virtual HRESULT ORVIK_COM get_Source(LPWSTR* uri) = 0;
    // Returns once the navigation has been started, not when the page has loaded;
    // NavigationStarting handlers still get the chance to cancel it.
    virtual HRESULT ORVIK_COM Navigate(LPCWSTR uri) = 0;
    virtual HRESULT ORVIK_COM NavigateToString(LPCWSTR html) = 0;
    // The runtime holds its own reference to the handler while it is registered, so the host may
    // release its reference after adding. Handlers must be added before the first Navigate if they
    // are to see it.
    virtual HRESULT ORVIK_COM add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     EventToken* token) = 0;
    virtual HRESULT ORVIK_COM remove_NavigationStarting(EventToken token) = 0;
    virtual HRESULT ORVIK_COM add_ContentLoading(void* handler, EventToken* token) = 0;
    virtual HRESULT ORVIK_COM remove_ContentLoading(EventToken token) = 0;
    virtual HRESULT ORVIK_COM add_SourceChanged(void* handler, EventToken* token) = 0;
    virtual HRESULT ORVIK_COM remove_SourceChanged(EventToken token) = 0;
    virtual HRESULT ORVIK_COM add_HistoryChanged(void* handler, EventToken* token) = 0;
    virtual HRESULT ORVIK_COM remove_HistoryChanged(EventToken token) = 0;
    virtual HRESULT ORVIK_COM add_NavigationCompleted(void* handler, EventToken* token) = 0;
    virtual HRESULT ORVIK_COM remove_NavigationCompleted(EventToken token) = 0;
    virtual HRESULT ORVIK_COM add_FrameNavigationStarting(void* handler, EventToken* token) = 0;
    virtual HRESULT ORVIK_COM remove_FrameNavigationStarting(EventToken token) = 0;
    virtual HRESULT ORVIK_COM add_FrameNavigationCompleted(void* handler, EventToken* token) = 0;
    virtual HRESULT ORVIK_COM remove_FrameNavigationCompleted(EventToken token) = 0;
    virtual HRESULT ORVIK_COM add_ScriptDialogOpening(void* handler, EventToken* token) = 0;
    virtual HRESULT ORVIK_COM remove_ScriptDialogOpening(EventToken token) = 0;
    virtual HRESULT ORVIK_COM add_PermissionRequested(void* handler, EventToken* token) = 0;
    virtual HRESULT ORVIK_COM remove_PermissionRequested(EventToken token) = 0;
    virtual HRESULT ORVIK_COM add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventToken* token) = 0;
    virtual HRESULT ORVIK_COM remove_ProcessFailed(EventToken token) = 0;
    // Registration affects documents created afterwards, not the one already loaded. The script
    // runs before the page's own scripts, so it has to be registered before navigating.
    virtual HRESULT ORVIK_COM AddScriptToExecuteOnDocumentCreated(LPCWSTR script, void* handler) = 0;
    virtual HRESULT ORVIK_COM RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
    virtual HRESULT ORVIK_COM ExecuteScript(LPCWSTR script, void* handler) = 0;
    virtual HRESULT ORVIK_COM CapturePreview(int format, IStream* stream, void* handler) = 0;
    virtual HRESULT ORVIK_COM Reload() = 0;
    // The text must be valid JSON, and the page receives the parsed value. The string variant
    // below delivers its text unparsed, so sending {"a":1} gives an object here and seven
    // characters there.
    virtual HRESULT ORVIK_COM PostWebMessageAsJson(LPCWSTR json) = 0;
    virtual HRESULT ORVIK_COM PostWebMessageAsString(LPCWSTR text) = 0;
    virtual HRESULT ORVIK_COM add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventToken* token) = 0;
    virtual HRESULT ORVIK_COM remove_WebMessageReceived(EventToken token) = 0;
    virtual HRESULT ORVIK_COM CallDevToolsProtocolMethod(LPCWSTR method, LPCWSTR parameters, void* handler) = 0;
    virtual HRESULT ORVIK_COM get_BrowserProcessId(UINT32* id) = 0;
    virtual HRESULT ORVIK_COM get_CanGoBack(BOOL* value) = 0;
    virtual HRESULT ORVIK_COM get_CanGoForward(BOOL* value) = 0;
    virtual HRESULT ORVIK_COM GoBack() = 0;
    virtual HRESULT ORVIK_COM GoForward() = 0;
    virtual HRESULT ORVIK_COM GetDevToolsProtocolEventReceiver(LPCWSTR event, void** receiver) = 0;
    virtual HRESULT ORVIK_COM Stop() = 0;
    virtual HRESULT ORVIK_COM add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     EventToken* token) = 0;
    virtual HRESULT ORVIK_COM remove_NewWindowRequested(EventToken token) = 0;
    virtual HRESULT ORVIK_COM add_DocumentTitleChanged(void* handler, EventToken* token) = 0;
    virtual HRESULT ORVIK_COM remove_DocumentTitleChanged(EventToken token) = 0;
    virtual HRESULT ORVIK_COM get_DocumentTitle(LPWSTR* title) = 0;
    virtual HRESULT ORVIK_COM AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
    virtual HRESULT ORVIK_COM RemoveHostObjectFromScript(LPCWSTR name) = 0;
    virtual HRESULT ORVIK_COM OpenDevToolsWindow() = 0;
    virtual HRESULT ORVIK_COM add_ContainsFullScreenElementChanged(void* handler, EventToken* token) = 0;
    virtual HRESULT ORVIK_COM remove_ContainsFullScreenElementChanged(EventToken token) = 0;
    virtual HRESULT ORVIK_COM get_ContainsFullScreenElement(BOOL* value) = 0;
    // Adding the handler is not enough: the event is raised only for requests that match a filter
    // added with AddWebResourceRequestedFilter, so both are needed before navigating.
    virtual HRESULT ORVIK_COM add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                       EventToken* token) = 0;
    virtual HRESULT ORVIK_COM remove_WebResourceRequested(EventToken token) = 0;
    // `uri` is a pattern in which * matches any run of characters and ? a single one. The same
    // pattern and context must be given to RemoveWebResourceRequestedFilter to undo it.
    virtual HRESULT ORVIK_COM AddWebResourceRequestedFilter(LPCWSTR uri, int context) = 0;
    virtual HRESULT ORVIK_COM RemoveWebResourceRequestedFilter(LPCWSTR uri, int context) = 0;
    virtual HRESULT ORVIK_COM add_WindowCloseRequested(void* handler, EventToken* token) = 0;
    virtual HRESULT ORVIK_COM remove_WindowCloseRequested(EventToken token) = 0;
};

// The runtime's own entry: what the SDK's loader calls once it found the runtime.
using CreateEnvironmentEntry = HRESULT(STDMETHODCALLTYPE*)(bool check_running_instance, int runtime_type,
                                                           LPCWSTR user_data_folder, IUnknown* options,
                                                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*
                                                               handler);

}  // namespace orvik::host::webview2
