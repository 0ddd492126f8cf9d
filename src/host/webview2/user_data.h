// Where the web view keeps its browser data. The program runs elevated; the runtime starts
// its browser processes through Explorer, as the signed-in user. When a standard user
// elevated with an administrator's password, this process is the administrator, whose
// folders that user cannot write: the data then goes to the signed-in user's own folder.
#pragma once

#include <optional>
#include <string>

namespace orvik::host::webview2 {

struct ShellUser {
    // The signed-in user's local application data folder (UTF-8).
    std::string local_app_data;
};

// The user of the desktop's shell (Explorer); none while there is no shell (a start at
// sign-in before Explorer, or Wine without one).
std::optional<ShellUser> shell_user();

// Whether the session's signed-in user is another account than this process's (told from the
// session, whether or not that user's shell can be found yet).
bool signed_in_as_other_account();

}  // namespace orvik::host::webview2
