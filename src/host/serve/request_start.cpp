#include "host/serve/request_start.h"

#include <limits>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

namespace orvik::host::serve {

namespace {
namespace http = boost::beast::http;
}  // namespace

RequestStart look_at_request_start(const ServeHost::Impl& host, std::string_view bytes) {
    http::request_parser<http::empty_body> head;
    head.header_limit(kMaxHeadBytes);
    head.body_limit(std::numeric_limits<std::uint64_t>::max());
    boost::beast::error_code error;
    // Not eager (Beast's default): put() stops at the end of the head.
    size_t head_bytes = head.put(boost::asio::buffer(bytes.data(), bytes.size()), error);
    if (error == http::error::need_more) return RequestStart::head_coming;
    // Not a request: it is answered with a refusal.
    if (error || !head.is_header_done()) return RequestStart::without_token;
    const auto& request = head.get();
    Target target = parse_target(std::string_view(request.target().data(), request.target().size()));
    if (!host.host_allowed(request) || host.token_shown(request, target) == TokenShown::no ||
        request.count(http::field::transfer_encoding) > 0)
        return RequestStart::without_token;
    uint64_t length = head.content_length().value_or(0);
    return bytes.size() - head_bytes >= length ? RequestStart::call_in_hand : RequestStart::token_shown;
}

}  // namespace orvik::host::serve
