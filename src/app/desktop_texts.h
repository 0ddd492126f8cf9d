// What the Windows program says in its own message boxes and window (outside the pages), in
// the four languages of the interface.
#pragma once

#include <string>
#include <string_view>

namespace orvik::app {

struct DesktopTexts {
    // The WebView2 runtime is missing or does not start; the program opens in the browser.
    const char* runtime_missing;
    // No browser could be started: the address to open by hand follows.
    const char* open_address;
    // The window's web view could not be made; the error code follows.
    const char* view_failed;
    const char* retry;
    // The web view's processes could not use the folder they need (another user's profile).
    const char* view_other_user;
    // Written right to left: native windows take that reading order and alignment.
    bool right_to_left = false;
};

// The texts for a language ("ug", "ar", "tr"; anything else English).
const DesktopTexts& desktop_texts(std::string_view language);

// An HRESULT or other 32-bit code as Windows writes it: 0x80070490.
std::string hex_code(long code);

}  // namespace orvik::app
