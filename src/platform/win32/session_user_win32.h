// The user signed in to this process's session, which is not this process's own user when a
// standard user elevated with an administrator's password.
#pragma once

#include <optional>
#include <string>

#include "platform/env.h"

namespace orvik::platform::win32 {

// The session's user as Terminal Services records it (no token of another account needed),
// compared with this process's own account; none when the session names no user.
std::optional<SessionUser> session_user();

// The signed-in user's local application data folder, read with the token of the desktop
// shell's process when that process belongs to this session and to the session's user; none
// while there is no such shell (a start at sign-in before Explorer, or Wine without one).
std::optional<std::string> session_user_local_app_data();

}  // namespace orvik::platform::win32
