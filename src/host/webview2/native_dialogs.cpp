#include "host/webview2/native_dialogs.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <thread>

#include "app/desktop_texts.h"
#include "platform/win32/win32_util.h"

namespace orvik::host::webview2 {

using platform::win32::narrow;
using platform::win32::wide;

OpenDialogRequest open_dialog_request(const Json& options) {
    auto text = [&](const char* key) {
        return options.is_object() && options.contains(key) && options[key].is_string() ? options[key].get<std::string>()
                                                                                        : std::string();
    };
    OpenDialogRequest request;
    request.directory = options.is_object() && options.value("directory", false);
    request.multiple = options.is_object() && options.value("multiple", false);
    request.title = text("title");
    request.default_path = text("defaultPath");
    return request;
}

Json run_open_dialog(HWND owner, const OpenDialogRequest& request) {
    IFileOpenDialog* dialog = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(&dialog))))
        return nullptr;
    FILEOPENDIALOGOPTIONS flags = 0;
    dialog->GetOptions(&flags);
    flags |= FOS_FORCEFILESYSTEM;
    if (request.directory) flags |= FOS_PICKFOLDERS;
    if (request.multiple) flags |= FOS_ALLOWMULTISELECT;
    dialog->SetOptions(flags);
    if (!request.title.empty()) dialog->SetTitle(wide(request.title).c_str());
    if (!request.default_path.empty()) {
        IShellItem* folder = nullptr;
        if (SUCCEEDED(SHCreateItemFromParsingName(wide(request.default_path).c_str(), nullptr, IID_IShellItem,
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
            if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path) {
                list.push_back(narrow(path));
                CoTaskMemFree(path);
            }
            item->Release();
        }
        items->Release();
        if (!list.empty()) chosen = request.multiple ? list : list[0];
    }
    dialog->Release();
    return chosen;
}

void run_open_dialog_in_front(OpenDialogRequest request, std::function<void(Json)> done) {
    std::thread([request = std::move(request), done = std::move(done)] {
        HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        // Windows lets a process that is not in front bring a window forward only while its
        // input is joined with the front window's; the user just clicked in the browser.
        DWORD front = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
        DWORD self = GetCurrentThreadId();
        bool joined = front != 0 && front != self && AttachThreadInput(self, front, TRUE);
        Json chosen = nullptr;
        try {
            chosen = run_open_dialog(nullptr, request);
        } catch (...) {
            chosen = nullptr;
        }
        if (joined) AttachThreadInput(self, front, FALSE);
        if (SUCCEEDED(com)) CoUninitialize();
        done(std::move(chosen));
    }).detach();
}

UINT message_box_layout(std::string_view language) {
    return app::desktop_texts(language).right_to_left ? MB_RTLREADING | MB_RIGHT : 0;
}

void show_information_box(const std::string& text, std::string_view language) {
    UINT style = MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TOPMOST | message_box_layout(language);
    std::thread([text = wide(text), style] { MessageBoxW(nullptr, text.c_str(), L"Orvik Cleaner", style); }).detach();
}

Status reveal_in_folder(std::string_view path) {
    std::wstring target = platform::win32::plain_path(path);
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    PIDLIST_ABSOLUTE item = nullptr;
    Status outcome;
    if (FAILED(SHParseDisplayName(target.c_str(), nullptr, &item, 0, nullptr)) || !item) {
        outcome = Error::from_code(ErrorCode::NotFound, "reveal");
    } else {
        if (FAILED(SHOpenFolderAndSelectItems(item, 0, nullptr, 0))) outcome = Error::other("the file could not be shown");
        CoTaskMemFree(item);
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return outcome;
}

}  // namespace orvik::host::webview2
