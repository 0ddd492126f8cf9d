// What the speed test reads of the service's response headers. Pure functions of the header
// text, safe for any bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvik::speedtest {

// The largest "dur=" of a "server-timing" value in milliseconds (only the first "dur=" of each
// entry counts); 0 without one, for a negative one, or when the value holds a byte that is
// neither visible ASCII nor a tab.
double server_timing_duration(std::optional<std::string_view> header);

// The server id of a "cf-ray" value: the text after its last "-"; empty without a "-" or for
// a value that holds a byte that is neither visible ASCII nor a tab.
std::string cf_ray_server_id(std::optional<std::string_view> header);

}  // namespace orvik::speedtest
