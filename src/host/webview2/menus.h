// Native pop-up menus from the host's menu entries (the tray menu and the pages' menus).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "host/host.h"

namespace orvik::host::webview2 {

// Shows `entries` at `at` (screen pixels) for `owner` and waits for the choice: the chosen
// entry's id, or none when the menu was dismissed.
std::optional<std::string> track_menu(HWND owner, const std::vector<MenuEntry>& entries, POINT at);

}  // namespace orvik::host::webview2
