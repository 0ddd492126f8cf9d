#include "host/webview2/shell_launch.h"

#include <windows.h>
#include <exdisp.h>
#include <oleauto.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shobjidl.h>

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

// The desktop's shell object, from the desktop window's view: what Explorer itself runs.
bool shell_execute_through_desktop(const std::wstring& file, const std::wstring& parameters) {
    Held<IShellWindows> windows;
    if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows, windows.out())))
        return false;
    VARIANT location{}, root{};
    location.vt = VT_I4;
    location.lVal = CSIDL_DESKTOP;
    VariantInit(&root);
    long hwnd = 0;
    Held<IDispatch> desktop;
    if (windows.p->FindWindowSW(&location, &root, SWC_DESKTOP, &hwnd, SWFO_NEEDDISPATCH, &desktop.p) != S_OK ||
        !desktop.p)
        return false;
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
        return false;
    BSTR name = SysAllocString(file.c_str());
    VARIANT args{}, dir{}, operation{}, show{};
    args.vt = VT_BSTR;
    args.bstrVal = SysAllocString(parameters.c_str());
    show.vt = VT_I4;
    show.lVal = SW_SHOWNORMAL;
    HRESULT result = shell.p->ShellExecute(name, args, dir, operation, show);
    SysFreeString(args.bstrVal);
    SysFreeString(name);
    return SUCCEEDED(result);
}

}  // namespace

bool open_as_user(const std::wstring& file, const std::wstring& parameters) {
    // The shell's objects need COM on this thread, which may be any (the serve host's, a
    // worker): without it the launch below would start the browser elevated.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    bool through_desktop = shell_execute_through_desktop(file, parameters);
    if (SUCCEEDED(com)) CoUninitialize();
    if (through_desktop) return true;
    auto opened = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", file.c_str(),
                                                          parameters.empty() ? nullptr : parameters.c_str(), nullptr,
                                                          SW_SHOWNORMAL));
    return opened > 32;
}

}  // namespace orvik::host::webview2
