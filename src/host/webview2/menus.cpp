#include "host/webview2/menus.h"

#include "platform/win32/win32_util.h"

namespace orvik::host::webview2 {

std::optional<std::string> track_menu(HWND owner, const std::vector<MenuEntry>& entries, POINT at) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return std::nullopt;
    // Command ids are positions + 1: zero means dismissed.
    for (size_t i = 0; i < entries.size(); ++i) {
        const MenuEntry& e = entries[i];
        if (e.kind == MenuEntry::Kind::Separator) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        UINT flags = MF_STRING | (e.kind == MenuEntry::Kind::Check && e.checked ? MF_CHECKED : MF_UNCHECKED);
        AppendMenuW(menu, flags, i + 1, platform::win32::wide(e.text).c_str());
    }
    // The menu closes when the user clicks elsewhere only if its owner is in front.
    SetForegroundWindow(owner);
    UINT chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr);
    PostMessageW(owner, WM_NULL, 0, 0);
    DestroyMenu(menu);
    if (chosen == 0 || chosen > entries.size()) return std::nullopt;
    return entries[chosen - 1].id;
}

}  // namespace orvik::host::webview2
