#include "host/webview2/shell_launch.h"

#include <windows.h>
#include <exdisp.h>
#include <oleauto.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <shlwapi.h>

#include <cwctype>
#include <iterator>

namespace orvik::host::webview2 {
namespace {

template <typename T>
struct Held {
    T* p = nullptr;
    ~Held() {
        if (p) p->Release();
    }
    void** out() { return reinterpret_cast<void**>(&p); }
};

enum class DesktopLaunch { Started, Refused, NoShell };

// The desktop's shell object, from the desktop window's view: what Explorer itself runs. No
// shell: nothing answers for the desktop (Wine). Refused: a shell is there and did not start
// it, which is never a reason to start it from this elevated process instead.
DesktopLaunch shell_execute_through_desktop(const std::wstring& file, const std::wstring& parameters) {
    if (!GetShellWindow()) return DesktopLaunch::NoShell;
    Held<IShellWindows> windows;
    HRESULT created = CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows, windows.out());
    if (created == REGDB_E_CLASSNOTREG) return DesktopLaunch::NoShell;
    if (FAILED(created)) return DesktopLaunch::Refused;
    VARIANT location{}, root{};
    location.vt = VT_I4;
    location.lVal = CSIDL_DESKTOP;
    VariantInit(&root);
    long hwnd = 0;
    Held<IDispatch> desktop;
    HRESULT found = windows.p->FindWindowSW(&location, &root, SWC_DESKTOP, &hwnd, SWFO_NEEDDISPATCH, &desktop.p);
    if (found == S_FALSE) return DesktopLaunch::NoShell;
    if (found != S_OK || !desktop.p) return DesktopLaunch::Refused;
    Held<IServiceProvider> services;
    Held<IShellBrowser> browser;
    Held<IShellView> view;
    Held<IDispatch> background;
    Held<IShellFolderViewDual> folder_view;
    Held<IDispatch> application;
    Held<IShellDispatch2> shell;
    if (FAILED(desktop.p->QueryInterface(IID_IServiceProvider, services.out())) ||
        FAILED(services.p->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.out())) ||
        FAILED(browser.p->QueryActiveShellView(&view.p)) || !view.p ||
        FAILED(view.p->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.out())) ||
        FAILED(background.p->QueryInterface(IID_IShellFolderViewDual, folder_view.out())) ||
        FAILED(folder_view.p->get_Application(&application.p)) || !application.p ||
        FAILED(application.p->QueryInterface(IID_IShellDispatch2, shell.out())))
        return DesktopLaunch::Refused;
    BSTR name = SysAllocString(file.c_str());
    VARIANT args{}, dir{}, operation{}, show{};
    args.vt = VT_BSTR;
    args.bstrVal = SysAllocString(parameters.c_str());
    show.vt = VT_I4;
    show.lVal = SW_SHOWNORMAL;
    HRESULT result = shell.p->ShellExecute(name, args, dir, operation, show);
    SysFreeString(args.bstrVal);
    SysFreeString(name);
    return SUCCEEDED(result) ? DesktopLaunch::Started : DesktopLaunch::Refused;
}

// "http" of "http://127.0.0.1/", none for a file path ("C:\...") or a bare name.
std::wstring url_scheme(const std::wstring& target) {
    size_t colon = target.find(L"://");
    if (colon == std::wstring::npos || colon < 2) return {};
    std::wstring scheme = target.substr(0, colon);
    for (wchar_t c : scheme)
        if (!iswalnum(c) && c != L'+' && c != L'-' && c != L'.') return {};
    return scheme;
}

}  // namespace

bool url_handler_exists(const std::wstring& scheme) {
    wchar_t command[MAX_PATH * 2] = {};
    DWORD size = static_cast<DWORD>(std::size(command));
    // Without a handler the desktop shell still accepts the request and shows nothing.
    return SUCCEEDED(AssocQueryStringW(static_cast<ASSOCF>(ASSOCF_IS_PROTOCOL | ASSOCF_INIT_IGNOREUNKNOWN),
                                       ASSOCSTR_COMMAND, scheme.c_str(), L"open", command, &size)) &&
           command[0] != 0;
}

bool open_as_user(const std::wstring& file, const std::wstring& parameters) {
    std::wstring scheme = url_scheme(file);
    if (!scheme.empty() && !url_handler_exists(scheme)) return false;
    // The shell's objects need COM on this thread, which may be any (the serve host's, a
    // worker): without it the launch below would start the browser elevated.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    DesktopLaunch through_desktop = shell_execute_through_desktop(file, parameters);
    if (SUCCEEDED(com)) CoUninitialize();
    if (through_desktop != DesktopLaunch::NoShell) return through_desktop == DesktopLaunch::Started;
    // No desktop shell to ask: started directly.
    auto opened = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", file.c_str(),
                                                          parameters.empty() ? nullptr : parameters.c_str(), nullptr,
                                                          SW_SHOWNORMAL));
    return opened > 32;
}

}  // namespace orvik::host::webview2
