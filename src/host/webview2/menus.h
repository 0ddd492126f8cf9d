// Native pop-up menus from the host's menu entries (the tray menu and the pages' menus).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "host/host.h"

namespace orvik::host::webview2 {

// The pop-up menu of `entries`: command ids are positions + 1. Right to left (Arabic, Uyghur):
// each item reads right to left.
HMENU make_menu(const std::vector<MenuEntry>& entries, bool right_to_left);
// TrackPopupMenu's flags: a right-to-left menu is laid out mirrored and opens to the left.
UINT menu_track_flags(bool right_to_left);

// Shows `entries` at `at` (screen pixels) for `owner` and waits for the choice: the chosen
// entry's id, or none when the menu was dismissed.
std::optional<std::string> track_menu(HWND owner, const std::vector<MenuEntry>& entries, POINT at,
                                      bool right_to_left = false);

}  // namespace orvik::host::webview2
