// HTTP(S) requests for rules updates, the usage ping and the speed test.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace orvik::platform {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    uint32_t timeout_ms = 30000;
    // Called with each chunk of the response body; when set the body is not kept.
    std::function<void(std::string_view)> on_data;
    // Set to true to stop a transfer; it then fails with ErrorCode::Cancelled.
    const std::atomic<bool>* cancel = nullptr;
    // Called once before the body with the final status and the announced body length (none
    // when the server does not say).
    std::function<void(int status, std::optional<uint64_t> content_length)> on_response;
    // Refuse every scheme but https, also on redirects.
    bool https_only = false;
};

struct HttpResponse {
    int status = 0;
    std::string body;
};

class Http {
public:
    virtual ~Http() = default;
    virtual Result<HttpResponse> send(const HttpRequest& request) = 0;
};

}  // namespace orvik::platform
