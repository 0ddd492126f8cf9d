// HTTP(S) requests for rules updates, the usage ping and the speed test.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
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
};

struct HttpResponse {
    int status = 0;
    std::string body;
};

// Settings of an agent: a client with its own pool of kept-alive connections.
struct HttpAgentOptions {
    std::string user_agent = "OrvikCleaner";
    uint32_t connect_timeout_ms = 10000;
    uint32_t response_timeout_ms = 15000;  // from the request sent to the end of the headers
    uint32_t max_idle_connections = 10;
    uint32_t max_idle_per_host = 3;
    uint32_t idle_seconds = 15;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;  // names lower-case, in order

// One request through an agent, with its body streamed both ways.
struct HttpExchange {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    // The request body: `body_length` bytes asked for piece by piece; an error aborts the request.
    uint64_t body_length = 0;
    std::function<Result<size_t>(char* buffer, size_t size)> body;
    // Once the status line and headers arrived; false ends the exchange without the body.
    std::function<bool(int status, const HttpHeaders& headers)> on_head;
    // Each piece of the response body; false ends the exchange.
    std::function<bool(std::string_view piece)> on_data;
    // Consulted while the exchange waits (at least about every 100 ms); true aborts it, so a
    // stalled transfer cannot outlive its caller's interest.
    std::function<bool()> should_stop;
};

class HttpAgent {
public:
    virtual ~HttpAgent() = default;
    // The status of the answer (also 4xx and 5xx). Ending early through on_head or on_data is
    // no failure; should_stop gives ErrorCode::Cancelled; transport failures carry their text.
    virtual Result<int> exchange(const HttpExchange& exchange) = 0;
};

class Http {
public:
    virtual ~Http() = default;
    virtual Result<HttpResponse> send(const HttpRequest& request) = 0;
    // A new agent; none where the platform offers none.
    virtual std::unique_ptr<HttpAgent> make_agent(const HttpAgentOptions& options) {
        (void)options;
        return nullptr;
    }
};

// The value of the first header of that name (lower case), or none.
std::optional<std::string_view> find_header(const HttpHeaders& headers, std::string_view name);

}  // namespace orvik::platform
