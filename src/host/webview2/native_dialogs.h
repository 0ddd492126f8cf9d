// The shell's own dialogs and views that the pages ask for: the open dialog and a file shown
// in its folder. Both windows (the web view's and the browser's) use them.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "util/json.h"
#include "util/result.h"

namespace orvik::host::webview2 {

struct OpenDialogRequest {
    bool directory = false;
    bool multiple = false;
    std::string title;
    std::string default_path;
};

// The request the page sent ({directory, multiple, title, defaultPath}).
OpenDialogRequest open_dialog_request(const Json& options);

// Shows the open dialog over `owner` (may be null) on this thread, which must have COM; the
// chosen path, a list of them (multiple), or null when cancelled.
Json run_open_dialog(HWND owner, const OpenDialogRequest& request);

// The same on a thread of its own (its own COM apartment), brought in front of the window
// the user is looking at, for a program whose window is another process's (the browser's);
// `done` runs on that thread.
void run_open_dialog_in_front(OpenDialogRequest request, std::function<void(Json)> done);

// MessageBox's layout flags for text in `language`: right-to-left reading order and alignment
// in Arabic and Uyghur, none else.
UINT message_box_layout(std::string_view language);

// Shows `text` in a topmost information box (copyable with Ctrl+C) laid out for `language`, on a
// thread of its own so that nothing waits for the user.
void show_information_box(const std::string& text, std::string_view language);

// Opens the item's folder in Explorer with the item selected.
Status reveal_in_folder(std::string_view path);

}  // namespace orvik::host::webview2
