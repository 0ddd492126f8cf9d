#include "host/webview2/menus.h"

#include "platform/win32/win32_util.h"

namespace orvik::host::webview2 {

HMENU make_menu(const std::vector<MenuEntry>& entries) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return nullptr;
    for (size_t i = 0; i < entries.size(); ++i) {
        const MenuEntry& e = entries[i];
        std::wstring text = platform::win32::wide(e.text);
        MENUITEMINFOW item{};
        item.cbSize = sizeof item;
        item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING;
        if (e.kind == MenuEntry::Kind::Separator) {
            item.fMask = MIIM_FTYPE;
            item.fType = MFT_SEPARATOR;
        }
        item.wID = static_cast<UINT>(i + 1);
        item.fState = e.kind == MenuEntry::Kind::Check && e.checked ? MFS_CHECKED : MFS_UNCHECKED;
        item.dwTypeData = text.data();
        InsertMenuItemW(menu, static_cast<UINT>(i), TRUE, &item);
    }
    return menu;
}

UINT menu_track_flags(bool right_to_left) {
    UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON;
    // The mirrored layout reads right to left and already opens the menu towards the left; an
    // alignment flag on top of it moves the anchor again.
    return right_to_left ? flags | TPM_LAYOUTRTL : flags;
}

std::optional<std::string> track_menu(HWND owner, const std::vector<MenuEntry>& entries, POINT at,
                                      bool right_to_left) {
    HMENU menu = make_menu(entries);
    if (!menu) return std::nullopt;
    // The menu closes when the user clicks elsewhere only if its owner is in front.
    SetForegroundWindow(owner);
    UINT chosen = TrackPopupMenu(menu, menu_track_flags(right_to_left), at.x, at.y, 0, owner, nullptr);
    PostMessageW(owner, WM_NULL, 0, 0);
    DestroyMenu(menu);
    if (chosen == 0 || chosen > entries.size()) return std::nullopt;
    return entries[chosen - 1].id;
}

}  // namespace orvik::host::webview2
