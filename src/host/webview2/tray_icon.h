// The notification-area icon (Shell_NotifyIconW): tooltip, image, the menu on a right click,
// the left click; added again when the taskbar restarts.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace orvik::host::webview2 {

class TrayIcon {
public:
    // The icon's callbacks arrive as `message` at `owner`, which passes them to handle().
    TrayIcon(HWND owner, UINT message, HICON image, std::string_view tooltip);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Puts the icon into the notification area; false when the taskbar refused it (it is
    // added again when the taskbar announces itself).
    bool add();
    bool added() const { return m_added; }

    // The menu, and whether it reads right to left (Arabic, Uyghur).
    void set_menu(std::vector<MenuEntry> entries, bool right_to_left = false) {
        m_entries = std::move(entries);
        m_right_to_left = right_to_left;
    }
    const std::vector<MenuEntry>& menu() const { return m_entries; }
    // Only the menu's record changes: no handler runs, the next menu shows the mark.
    void set_checked(std::string_view id, bool checked);

    // One callback message, taken only when it names this icon (its id where the protocol
    // version puts it): a left-button release, or the icon chosen from the keyboard
    // (Enter or Space), calls `on_select`; a right click or the context-menu key (Shift+F10)
    // shows the menu and calls `on_menu` with the chosen id. False when it was not for this icon.
    bool handle(WPARAM wparam, LPARAM lparam, const std::function<void()>& on_select,
                const std::function<void(const std::string&)>& on_menu);
    // A message of the owner's: the icon's callback (handled as above) or the taskbar's
    // restart (the icon is added again). False for any other message.
    bool handle_message(UINT message, WPARAM wparam, LPARAM lparam, const std::function<void()>& on_select,
                        const std::function<void(const std::string&)>& on_menu);
    // The message the taskbar broadcasts when it (re)starts.
    static UINT taskbar_created_message();

private:
    NOTIFYICONDATAW data() const;

    HWND m_owner;
    UINT m_message;
    HICON m_image;
    std::wstring m_tooltip;
    bool m_added = false;
    bool m_version4 = false;
    bool m_right_to_left = false;
    ULONGLONG m_last_select = 0;
    std::vector<MenuEntry> m_entries;
};

}  // namespace orvik::host::webview2
