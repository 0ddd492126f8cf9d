// The usage ping: an https GET with the install id and the version, right after start-up and
// then every 12 hours, on a thread of its own. Its answer is never looked at.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace orvik::stats {

inline constexpr std::chrono::seconds kPingInterval{43200};
inline constexpr uint32_t kPingTimeoutMs = 20000;

// The version with every character but ".", ASCII letters and digits removed.
std::string ping_version_param(std::string_view version);
// GET endpoint?device=ID&v=V with "user-agent: OrvikCleaner/<version>" and
// "cache-control: no-cache", https only, 20 s for the whole request.
platform::HttpRequest ping_request(std::string_view endpoint, std::string_view install_id, std::string_view version);

// The body of the ping thread: one request at once, then one after each `wait` (which sleeps
// the interval); ends when `wait` answers false (never, in the program).
void usage_ping_loop(platform::Platform& platform, std::string endpoint, std::string version,
                     const std::function<bool(std::chrono::seconds)>& wait);

// Starts the ping thread for the rest of the process.
void start_usage_ping(platform::Platform& platform, std::string endpoint, std::string version);

}  // namespace orvik::stats
