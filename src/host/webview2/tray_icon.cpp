#include "host/webview2/tray_icon.h"

#include <shellapi.h>

#include <cwchar>

#include "host/webview2/menus.h"
#include "platform/win32/win32_util.h"

namespace orvik::host::webview2 {
namespace {
constexpr UINT kIconId = 1;
}

TrayIcon::TrayIcon(HWND owner, UINT message, HICON image, std::string_view tooltip)
    : m_owner(owner), m_message(message), m_image(image), m_tooltip(platform::win32::wide(tooltip)) {
    // The program runs elevated and Explorer does not: Windows drops messages from a lower
    // level unless the window lets them in. Without this a restarted taskbar never gets the
    // icon back, nor does one that was not there yet at sign-in. The icon's own callback is
    // not opened here: the notification area delivers it to an elevated owner as it is, and
    // letting it in would let every lower program open the window or drop the menu.
    ChangeWindowMessageFilterEx(m_owner, taskbar_created_message(), MSGFLT_ALLOW, nullptr);
}

TrayIcon::~TrayIcon() {
    if (!m_added) return;
    NOTIFYICONDATAW d = data();
    Shell_NotifyIconW(NIM_DELETE, &d);
}

NOTIFYICONDATAW TrayIcon::data() const {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = m_owner;
    d.uID = kIconId;
    d.uFlags = NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP | (m_image ? NIF_ICON : 0);
    d.uCallbackMessage = m_message;
    d.hIcon = m_image;
    wcsncpy(d.szTip, m_tooltip.c_str(), sizeof d.szTip / sizeof d.szTip[0] - 1);
    return d;
}

bool TrayIcon::add() {
    NOTIFYICONDATAW d = data();
    if (m_added) Shell_NotifyIconW(NIM_DELETE, &d);
    m_added = Shell_NotifyIconW(NIM_ADD, &d) != FALSE;
    if (m_added) {
        d.uVersion = NOTIFYICON_VERSION_4;
        m_version4 = Shell_NotifyIconW(NIM_SETVERSION, &d) != FALSE;
    }
    return m_added;
}

void TrayIcon::set_checked(std::string_view id, bool checked) {
    for (MenuEntry& e : m_entries)
        if (e.id == id && e.kind == MenuEntry::Kind::Check) e.checked = checked;
}

bool TrayIcon::handle(WPARAM wparam, LPARAM lparam, const std::function<void()>& on_select,
                      const std::function<void(const std::string&)>& on_menu) {
    // The event is in the low word. Version 4 puts the icon's id in the high word (the pointer's
    // place in wparam) and sends a context-menu event after the right button's release; the
    // older protocol has the id in wparam and only the release.
    UINT icon = m_version4 ? HIWORD(lparam) : static_cast<UINT>(wparam);
    if (icon != kIconId) return false;
    UINT event = LOWORD(lparam);
    if (event == WM_LBUTTONUP || event == NIN_SELECT || event == NIN_KEYSELECT) {
        // A click sends its release and then the selection, and Enter may select twice: one
        // choice opens the window once.
        ULONGLONG now = GetTickCount64();
        bool repeat = m_last_select != 0 && now - m_last_select < 300;
        m_last_select = now;
        if (!repeat) on_select();
        return true;
    }
    if (event == (m_version4 ? WM_CONTEXTMENU : WM_RBUTTONUP)) {
        POINT at{};
        GetCursorPos(&at);
        if (auto chosen = track_menu(m_owner, m_entries, at, m_right_to_left)) on_menu(*chosen);
    }
    return true;
}

bool TrayIcon::handle_message(UINT message, WPARAM wparam, LPARAM lparam, const std::function<void()>& on_select,
                              const std::function<void(const std::string&)>& on_menu) {
    if (message == m_message) {
        handle(wparam, lparam, on_select, on_menu);
        return true;
    }
    if (message == taskbar_created_message()) {
        add();
        return true;
    }
    return false;
}

UINT TrayIcon::taskbar_created_message() {
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

}  // namespace orvik::host::webview2
