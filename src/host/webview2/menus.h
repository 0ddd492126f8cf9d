// Native pop-up menus from the host's menu entries (the tray menu and the pages' menus).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "host/host.h"

namespace orvik::host::webview2 {

// The pop-up menu of `entries`: command ids are positions + 1. Its items carry no
// MFT_RIGHTORDER: that is MF_SYSMENU's bit, whose items Wine does not measure (the menu
// shrank to nothing); right to left comes from the layout TrackPopupMenu is given.
HMENU make_menu(const std::vector<MenuEntry>& entries);
// TrackPopupMenu's flags: a right-to-left menu (Arabic, Uyghur) is laid out mirrored, which
// also gives its text the right-to-left layout, with the horizontal alignment the system
// gives that layout (no alignment flag).
UINT menu_track_flags(bool right_to_left);

// Shows `entries` at `at` (screen pixels) for `owner` and waits for the choice: the chosen
// entry's id, or none when the menu was dismissed.
std::optional<std::string> track_menu(HWND owner, const std::vector<MenuEntry>& entries, POINT at,
                                      bool right_to_left = false);

}  // namespace orvik::host::webview2
