// One connection of the serve host: reads each request's head within its time limits, checks
// the Host and the token, and routes it: calls, event streams, pages, local pictures.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "config/asset_protocol.h"
#include "host/serve/admission.h"
#include "host/serve/call_body.h"
#include "host/serve/http_text.h"
#include "host/serve/serve_state.h"
#include "util/result.h"

namespace orvik::host::serve {

class Connection final : public std::enable_shared_from_this<Connection>, public SlotHolder {
public:
    // Holds a slot from here on; `opened` is when it was accepted.
    Connection(ServeHost::Impl& host, boost::asio::ip::tcp::socket socket,
               std::chrono::steady_clock::time_point opened);
    ~Connection();

    void start() { wait_for_request(); }

    // Waiting for a request of which no byte has come, nor is there to read: its slot may go
    // to a new connection. (One that has shown the token and begun a request keeps its slot for
    // the head's limit.)
    bool silent() override;
    bool authenticated() const override { return m_authenticated; }
    std::chrono::steady_clock::time_point waiting_since() const override { return m_waiting_since; }
    std::chrono::steady_clock::time_point slot_given_at() const override { return m_slot_given; }
    bool has_unread_request() override;
    std::optional<StalledBody> stalled_body() override;

    // Queues one event; drops the client when it has fallen too far behind.
    void push_event(const std::string& message);

    bool closed() const { return m_closed; }
    void close() override;

    void reply(std::string text, bool keep_alive);

private:
    void limit_head_time(std::chrono::milliseconds authenticated_limit);
    void wait_for_request();
    void read_head();
    void refuse_unreadable(boost::system::error_code error);
    void route();
    void read_call_body();
    void read_body_part();
    void parse_call(std::string body);
    void call(ParsedCall parsed);
    void open_event_stream();
    void watch_for_close();
    void write_next_event();
    void serve_asset(bool token_in_query);
    void serve_local_file();
    void send_local_file(Result<config::LocalAssetStream>& opened);
    void send_next_block();
    void forbid();
    void no_token_page();
    void respond(int status, const Headers& headers, std::string body, bool keep_alive);
    void release_slot();

    ServeHost::Impl& m_host;
    const ServeLimits& m_limits;
    boost::beast::tcp_stream m_stream;
    boost::beast::flat_buffer m_buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> m_head;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_call;
    Target m_target;
    boost::beast::http::verb m_method = boost::beast::http::verb::unknown;
    std::string m_window;
    bool m_keep_alive = false;
    bool m_closed = false;
    bool m_holds_slot = true;
    // Has shown the token in a request: it keeps the idle limit and yields its slot last.
    bool m_authenticated = false;
    bool m_waiting = false;
    bool m_request_begun = false;
    std::chrono::steady_clock::time_point m_waiting_since;
    std::chrono::steady_clock::time_point m_slot_given;
    std::chrono::steady_clock::time_point m_first_request_by;
    // A call's body being read (into m_call): by when it must be whole, when its last byte came.
    bool m_reading_body = false;
    std::chrono::steady_clock::time_point m_body_due;
    std::chrono::steady_clock::time_point m_body_byte_at;
    // An event stream.
    bool m_streaming = false;
    bool m_writing = false;
    std::deque<std::string> m_events;
    size_t m_backlog = 0;
    std::array<char, 256> m_discard{};
    // A local file being sent.
    std::optional<config::LocalAssetStream> m_file;
    uint64_t m_file_left = 0;
    std::vector<char> m_block;
};

}  // namespace orvik::host::serve
