#include "stats/usage_ping.h"

#include <thread>

#include "stats/install_id.h"

namespace orvik::stats {

std::string ping_version_param(std::string_view version) {
    std::string out;
    for (char c : version)
        if (c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) out.push_back(c);
    return out;
}

platform::HttpRequest ping_request(std::string_view endpoint, std::string_view install_id, std::string_view version) {
    platform::HttpRequest request;
    request.method = "GET";
    request.url = std::string(endpoint) + "?device=" + std::string(install_id) + "&v=" + ping_version_param(version);
    request.headers = {{"user-agent", "OrvikCleaner/" + std::string(version)}, {"cache-control", "no-cache"}};
    request.timeout_ms = kPingTimeoutMs;
    // The install id is not for other eyes on the way.
    request.https_only = true;
    return request;
}

void usage_ping_loop(platform::Platform& platform, std::string endpoint, std::string version,
                     const std::function<bool(std::chrono::seconds)>& wait) {
    std::string id = read_or_create_install_id(platform);
    platform::HttpRequest request = ping_request(endpoint, id, version);
    request.on_data = [](std::string_view) {};  // the answer is not kept
    do {
        (void)platform.http.send(request);
    } while (wait(kPingInterval));
}

void start_usage_ping(platform::Platform& platform, std::string endpoint, std::string version) {
    std::thread([&platform, endpoint = std::move(endpoint), version = std::move(version)]() {
        try {
            usage_ping_loop(platform, endpoint, version, [](std::chrono::seconds interval) {
                std::this_thread::sleep_for(interval);
                return true;
            });
        } catch (...) {
            // The ping is never worth ending the program for.
        }
    }).detach();
}

}  // namespace orvik::stats
