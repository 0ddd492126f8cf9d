// One running instance: the names its guard goes by, the message a second launch hands over,
// and what the running instance does with it. Each desktop host carries the message its own way.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"

namespace orvik::app {

// The guard's objects, named after the application identifier.
struct InstanceNames {
    std::string window_class;  // identifier + "-sic"
    std::string window;        // identifier + "-siw"
    std::string mutex;         // identifier + "-sim"
};
InstanceNames instance_names(std::string_view identifier);

// A second launch's command line, working folder and version (empty from a launch of a
// version that did not send it).
struct HandOver {
    std::vector<std::string> args;
    std::string working_dir;
    std::string version;
    bool operator==(const HandOver&) const = default;
};

// The hand-over as one line of JSON text, and back; none when the text is not one. Keys a
// reader does not know are skipped, so that versions read each other's hand-overs.
std::string encode_hand_over(const HandOver& hand_over);
std::optional<HandOver> decode_hand_over(std::string_view text);

// Whether the running instance ends so that `launch` goes on in its place: only the sign-in
// copy does (`running_is_sign_in_copy`), and only for a launch of a newer version than
// `own_version`, which then refreshes the copy. Any other launch brings the running one forward.
bool gives_way_to(const HandOver& launch, std::string_view own_version, bool running_is_sign_in_copy);

// The running instance was handed a second launch: brings the main window forward. The
// arguments and folder are dropped unread, so "--autostart" there changes nothing here.
void on_second_instance(App& app, const HandOver& hand_over);

}  // namespace orvik::app
