// The launch-at-sign-in task: a scheduled task that starts this executable with
// "--autostart" at the user's sign-in, with the highest privileges and no run-time limit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace orvik::autostart {

inline constexpr std::string_view kTaskName = "Orvik Cleaner";

// "&", "<", ">" and the double quote as XML entities, in that order; apostrophes stay.
std::string xml_escape(std::string_view text);
// USERDOMAIN\USERNAME, or USERNAME alone without a domain; none without a user name.
std::optional<std::string> autostart_user_id(platform::Env& env);
// The task definition as text (LF line ends, a final LF).
std::string autostart_task_xml(std::string_view user_id, std::string_view exe);

// Creates or replaces the task from its XML definition, handed to the Task Scheduler as text
// (no file), falling back to a plain schtasks command line. True when a task was created.
bool create_autostart_task(platform::Platform& platform, std::string_view exe);
// Re-creates a task of this executable that was made without the unlimited run time (the
// command-line fallback's form). Touches nothing else. The caller loads the rules first.
void repair_autostart_task(platform::Platform& platform);

}  // namespace orvik::autostart
