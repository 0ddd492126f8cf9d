// The text of requests and answers as the serve host reads and writes it: targets, fields,
// cookies, the token's comparison, event-stream messages and answer heads. No sockets here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>

namespace orvik::host::serve {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The largest request head read.
constexpr size_t kMaxHeadBytes = 16 * 1024;
// The cookie a page fetched with ?token= sets, so that its scripts and styles load.
constexpr std::string_view kTokenCookie = "orvik_token";

// The routing view of a request's head.
struct Target {
    std::string path;
    std::map<std::string, std::string> query;
};

// The path and query of a request target, percent-decoded ("+" is a space).
Target parse_target(std::string_view target);

// A header's value when it appears exactly once: a repeated Host or token matches no check.
std::string single_field(const boost::beast::http::fields& fields, std::string_view name);

// Compares without stopping at the first difference.
bool same_secret(std::string_view given, std::string_view expected);

// The value of cookie `name` in a Cookie header.
std::string cookie_value(const std::string& cookies, std::string_view name);

// Whether an Accept-Encoding header takes brotli (not with q=0).
bool accepts_brotli(const std::string& accept_encoding);

// One server-sent event: "event: NAME", a "data:" line per payload line, a blank line.
std::string event_message(std::string_view event, std::string_view payload);

// The answer head with our fields in order, then the length and the connection's fate.
template <class Body>
void fill_head(boost::beast::http::response<Body>& response, int status, const Headers& headers, uint64_t length,
               bool keep_alive) {
    response.version(11);
    response.result(static_cast<unsigned>(status));
    for (const auto& [name, value] : headers) response.insert(name, value);
    response.set(boost::beast::http::field::content_length, std::to_string(length));
    response.set(boost::beast::http::field::connection, keep_alive ? "keep-alive" : "close");
}

}  // namespace orvik::host::serve
