// The interface in a browser when the WebView2 runtime cannot show it: an app window of the
// installed Edge or Chrome, else the default browser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace orvik::host::webview2 {

// The installed Edge, else Chrome, as registered under App Paths; none when neither is.
std::optional<std::wstring> find_app_browser();

// The browser's arguments that open `url` in an app window.
std::wstring app_window_arguments(std::string_view url);

// Opens `url` (an http address of this machine) in an app window, else in the default browser,
// at the user's own level rather than the program's.
Status open_in_browser_window(std::string_view url);

}  // namespace orvik::host::webview2
