// Starting a program or opening a URL for the user. The program runs elevated; a browser it
// started directly would run elevated too, so the desktop shell (Explorer, at the user's own
// level) is asked to start it.
#pragma once

#include <string>

namespace orvik::host::webview2 {

// Opens `file` (a program or a URL) with `parameters` through the desktop shell, else, only
// when there is no shell to ask (as under Wine), directly. False when it did not start: a URL
// whose scheme has no handler, or a shell that refused or could not be asked.
bool open_as_user(const std::wstring& file, const std::wstring& parameters = {});

// Whether a program is registered to open URLs of `scheme` ("http").
bool url_handler_exists(const std::wstring& scheme);

}  // namespace orvik::host::webview2
