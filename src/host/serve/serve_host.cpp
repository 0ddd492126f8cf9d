#include "host/serve/serve_host.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "app/app.h"
#include "config/asset_protocol.h"
#include "config/assets.h"
#include "host/page_calls.h"
#include "host/serve/system_random.h"
#include "host/shared/asset_bytes.h"
#include "util/memory.h"
#include "util/startup_trace.h"
#include "util/text.h"

namespace orvik::host::serve {

extern const unsigned char kFaviconIco[];
extern const unsigned kFaviconIcoSize;

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using SystemError = boost::system::error_code;

namespace {

constexpr size_t kMaxHeadBytes = 16 * 1024;
// The read buffer: a head, or the part of a body read ahead of the parser.
constexpr size_t kReadBufferBytes = 64 * 1024;
// A streamed local file goes out in blocks of this size, each read off the loop's thread.
constexpr size_t kFileBlockBytes = 64 * 1024;
// An event stream whose client reads slower than this much backlog is dropped, so that an
// emit never waits for a client.
constexpr size_t kMaxEventBacklog = 4 * 1024 * 1024;
// A call's body up to this size is parsed on the loop's thread; a larger one on the parse thread.
constexpr size_t kInlineParseBytes = 64 * 1024;
// Once no call has been waiting this long, freed memory goes back to the system.
constexpr std::chrono::milliseconds kIdleBeforeTrim{1'000};
// After accept fails (out of descriptors, say) the next try waits this long.
constexpr std::chrono::milliseconds kAcceptPause{100};
constexpr std::string_view kLoopback = "127.0.0.1";
constexpr std::string_view kCookieName = "orvik_token";

// What a browser shows for a page asked for without the token (typed by hand, or an old
// address from an earlier run).
constexpr std::string_view kNoTokenPage =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Orvik Cleaner</title></head>\n"
    "<body style=\"font-family: sans-serif; margin: 3em\">\n<h1>Orvik Cleaner</h1>\n"
    "<p>This address needs the key of the running program. Please open the address the program printed "
    "when it started (it ends with <code>?token=</code> and a long key).</p>\n</body></html>\n";

using Headers = std::vector<std::pair<std::string, std::string>>;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The routing view of a request's head.
struct Target {
    std::string path;
    std::map<std::string, std::string> query;
};

Target parse_target(std::string_view target) {
    Target out;
    size_t question = target.find('?');
    out.path = percent_decode(target.substr(0, question));
    if (question != std::string_view::npos) {
        for (auto pair : text::split(target.substr(question + 1), '&')) {
            size_t equals = pair.find('=');
            std::string key = percent_decode(pair.substr(0, equals));
            std::string value = equals == std::string_view::npos ? std::string() : percent_decode(pair.substr(equals + 1));
            out.query.emplace(std::move(key), std::move(value));
        }
    }
    return out;
}

// A header's value when it appears exactly once: a repeated Host or token matches no check.
std::string single_field(const http::fields& fields, std::string_view name) {
    auto [first, last] = fields.equal_range(beast::string_view(name.data(), name.size()));
    if (first == last || std::next(first) != last) return {};
    return std::string(first->value());
}

// Compares without stopping at the first difference.
bool same_secret(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size() || expected.empty()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

std::string cookie_value(const std::string& cookies, std::string_view name) {
    for (auto part : text::split(cookies, ';')) {
        part = text::trim(part);
        if (part.size() > name.size() && part.substr(0, name.size()) == name && part[name.size()] == '=')
            return std::string(part.substr(name.size() + 1));
    }
    return {};
}

bool accepts_brotli(const std::string& accept_encoding) {
    for (auto item : text::split(accept_encoding, ',')) {
        auto fields = text::split(item, ';');
        if (text::ascii_lower(text::trim(fields[0])) != "br") continue;
        for (size_t i = 1; i < fields.size(); ++i) {
            std::string parameter = text::ascii_lower(text::trim(fields[i]));
            if (parameter == "q=0" || parameter == "q=0.0" || parameter == "q=0.00" || parameter == "q=0.000")
                return false;
        }
        return true;
    }
    return false;
}

std::string event_message(std::string_view event, std::string_view payload) {
    std::string message = "event: " + std::string(event) + "\n";
    for (auto line : text::split(payload, '\n')) message += "data: " + std::string(line) + "\n";
    message += "\n";
    return message;
}

// The response head with our fields in order, then the length and the connection's fate.
template <class Body>
void fill_head(http::response<Body>& response, int status, const Headers& headers, uint64_t length, bool keep_alive) {
    response.version(11);
    response.result(static_cast<unsigned>(status));
    for (const auto& [name, value] : headers) response.insert(name, value);
    response.set(http::field::content_length, std::to_string(length));
    response.set(http::field::connection, keep_alive ? "keep-alive" : "close");
}

}  // namespace

class Connection;

// An Asio thread pool made at its first use: a start makes no thread it does not need yet
// (under Wine each costs milliseconds before the first page).
class LazyPool {
public:
    explicit LazyPool(size_t threads) : m_threads(threads) {}
    net::thread_pool& get() {
        std::call_once(m_made, [this] { m_pool.emplace(m_threads); });
        return *m_pool;
    }
    // After this no pool is made.
    void join() {
        std::call_once(m_made, [] {});
        if (m_pool) m_pool->join();
    }

private:
    size_t m_threads;
    std::once_flag m_made;
    std::optional<net::thread_pool> m_pool;
};

struct ServeHost::Impl {
    ServeOptions options;
    // Read by connections as they go, also while `io` drops their handlers at the end, so they
    // are declared before it.
    bool stopping = false;
    // The connections holding a slot (all but event streams), in the order they came.
    std::vector<Connection*> open;
    net::io_context io{1};
    net::executor_work_guard<net::io_context::executor_type> keep_running{io.get_executor()};
    tcp::acceptor acceptor{io};
    net::steady_timer accept_pause{io};
    net::steady_timer idle_trim{io};
    net::steady_timer grace_over{io};
    bool grace_armed = false;
    bool accepting = false;
    // Accepted while every slot was at work: it starts once one is free or waiting.
    std::optional<tcp::socket> queued;
    uint16_t port = 0;
    app::App* app = nullptr;
    const bridge::CommandTable* commands = nullptr;
    std::atomic<int> exit_code{0};
    // Opens and reads local files, so that a slow disk never holds up the loop.
    LazyPool files{2};
    // Parses large calls, one at a time, so that they hold up neither the loop nor each other's memory.
    LazyPool parser{1};
    // Touched on the loop's thread only; declared after `io` so that they go first.
    // Event streams, oldest first.
    std::deque<std::weak_ptr<Connection>> subscribers;
    std::map<uint64_t, std::shared_ptr<Connection>> pending;  // calls waiting for their reply
    uint64_t next_call = 0;
    std::weak_ptr<Impl> self;

    void accept();
    // The connection whose slot a new one may take, if any.
    Connection* slot_to_take() const;
    // A waiting connection may become silent long enough to yield: look again then.
    void look_again_after_grace() {
        if (grace_armed) return;
        grace_armed = true;
        grace_over.expires_after(options.limits.silent_grace);
        grace_over.async_wait([this](SystemError error) {
            grace_armed = false;
            if (!error) accept();
        });
    }
    void slot_freed(Connection* connection) {
        open.erase(std::remove(open.begin(), open.end(), connection), open.end());
        if (!stopping) accept();
    }
    void add_subscriber(const std::shared_ptr<Connection>& stream);
    // After a load (calls, scans, their replies) the allocator keeps its peak; once the host
    // has been without a waiting call for a moment, that goes back, on the parse thread.
    void trim_when_idle() {
        if (!pending.empty()) return;
        idle_trim.expires_after(kIdleBeforeTrim);
        idle_trim.async_wait([this](SystemError error) {
            if (error || stopping || !pending.empty()) return;
            net::post(parser.get(), [] { memory::return_freed(); });
        });
    }
    bool host_allowed(const http::fields& fields) const {
        std::string host = single_field(fields, "host");
        return host == kLoopback || host == std::string(kLoopback) + ":" + std::to_string(port);
    }
    // "localhost" with or without this port, as a browser sends it for a typed address.
    bool named_localhost(const http::fields& fields) const {
        std::string host = text::ascii_lower(single_field(fields, "host"));
        return host == "localhost" || host == "localhost:" + std::to_string(port);
    }
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(ServeHost::Impl& host, tcp::socket socket)
        : m_host(host),
          m_limits(host.options.limits),
          m_stream(std::move(socket)),
          m_buffer(kReadBufferBytes),
          m_first_request_by(std::chrono::steady_clock::now() + m_limits.first_request_time) {
        m_host.open.push_back(this);
    }
    ~Connection() { release_slot(); }

    void start() { wait_for_request(); }

    // Waiting for a request of which no byte has come, nor is there to read: its slot may go
    // to a new connection. (One whose request has begun keeps its slot for the head's limit.)
    bool silent() {
        if (!m_waiting || m_request_begun || m_closed) return false;
        // A client that has just connected may not have sent yet.
        if (std::chrono::steady_clock::now() - m_waiting_since < m_limits.silent_grace) return false;
        SystemError error;
        return m_stream.socket().available(error) == 0 && !error;
    }
    bool authenticated() const { return m_authenticated; }
    std::chrono::steady_clock::time_point waiting_since() const { return m_waiting_since; }

    // Queues one event; drops the client when it has fallen too far behind.
    void push_event(const std::string& message) {
        if (!m_streaming || m_closed) return;
        if (m_backlog + message.size() > kMaxEventBacklog) {
            close();
            return;
        }
        m_backlog += message.size();
        m_events.push_back(message);
        if (!m_writing) write_next_event();
    }

    bool closed() const { return m_closed; }

    void close() {
        if (m_closed) return;
        m_closed = true;
        SystemError ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        m_stream.socket().close(ignored);
        release_slot();
    }

    void reply(std::string text, bool keep_alive) {
        respond(200, {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}, std::move(text), keep_alive);
    }

private:
    // The time limit for waiting for a request and reading its head: a connection that has not
    // shown the token has one short limit for both.
    void limit_head_time(std::chrono::milliseconds authenticated_limit) {
        if (m_authenticated)
            m_stream.expires_after(authenticated_limit);
        else
            m_stream.expires_at(m_first_request_by);
    }

    // An idle kept-alive connection waits for the first byte of its next request.
    void wait_for_request() {
        if (m_closed) return;
        if (!m_waiting) {
            m_waiting = true;
            m_request_begun = m_buffer.size() > 0;
            m_waiting_since = std::chrono::steady_clock::now();
            m_host.accept();  // a new connection may now take this one's slot
        }
        if (m_buffer.size() > 0) return read_head();
        limit_head_time(m_limits.idle_time);
        auto self = shared_from_this();
        m_stream.async_read_some(m_buffer.prepare(kMaxHeadBytes), [self](SystemError error, size_t got) {
            if (error) return self->close();
            self->m_buffer.commit(got);
            self->m_request_begun = true;
            self->read_head();
        });
    }

    // The whole head within the time limit, however slowly it trickles in.
    void read_head() {
        m_head.emplace();
        m_method = http::verb::unknown;
        m_head->header_limit(kMaxHeadBytes);
        // No body is read with this parser; route() decides. (boost::none here refuses every
        // length in this Boost version.)
        m_head->body_limit(std::numeric_limits<std::uint64_t>::max());
        limit_head_time(m_limits.request_time);
        auto self = shared_from_this();
        http::async_read_header(m_stream, m_buffer, *m_head, [self](SystemError error, size_t) {
            if (error) return self->refuse_unreadable(error);
            self->route();
        });
    }

    void refuse_unreadable(SystemError error) {
        if (error == http::error::body_limit) return respond(413, {}, "", false);
        bool malformed = error.category() == http::make_error_code(http::error::bad_target).category() &&
                         error != http::error::end_of_stream && error != http::error::partial_message;
        if (malformed) return respond(400, {}, "", false);
        close();  // timed out, reset or closed by the client
    }

    // Decides from the head alone; a body is read only for a call that passed every check.
    void route() {
        m_waiting = false;
        const auto& request = m_head->get();
        m_target = parse_target(std::string_view(request.target().data(), request.target().size()));
        m_method = request.method();
        m_window = single_field(request, "x-orvik-window");
        bool has_body = m_head->chunked() || m_head->content_length().value_or(0) > 0;
        // A body nobody reads leaves the connection out of step: answer, then close.
        m_keep_alive = request.keep_alive() && !has_body;
        const std::string& token = m_host.options.token;
        if (!m_host.host_allowed(request)) {
            // A page asked for as "localhost" gets the same explaining page as one without the
            // token (the cookie and the calls belong to 127.0.0.1); calls and events stay bare.
            bool page = m_target.path != "/ipc" && m_target.path != "/events";
            if (page && m_host.named_localhost(request)) return no_token_page();
            return forbid();
        }
        if (request.count(http::field::transfer_encoding) > 0) return respond(400, {}, "", false);  // ours send lengths
        if (m_target.path == "/ipc") {
            // Calls carry the token in a header only, never in a cookie a browser adds itself.
            if (!same_secret(single_field(request, "x-orvik-token"), token)) return forbid();
            m_authenticated = true;
            if (m_method != http::verb::post) return respond(405, {}, "", m_keep_alive);
            if (m_head->content_length().value_or(0) > m_limits.max_call_bytes) return respond(413, {}, "", false);
            m_keep_alive = request.keep_alive();
            return read_call_body();
        }
        auto query_token = m_target.query.find("token");
        bool by_query = query_token != m_target.query.end() && same_secret(query_token->second, token);
        if (!by_query && !same_secret(cookie_value(single_field(request, "cookie"), kCookieName), token)) {
            if (m_target.path == "/events") return forbid();
            return no_token_page();
        }
        m_authenticated = true;
        if (m_method != http::verb::get && m_method != http::verb::head) return respond(405, {}, "", m_keep_alive);
        if (m_target.path == "/events") return open_event_stream();
        if (m_target.path == "/asset") return serve_local_file();
        if (m_target.path == "/favicon.ico")
            return respond(200, {{"Content-Type", "image/x-icon"}, {"Cache-Control", "no-store"}},
                           std::string(reinterpret_cast<const char*>(kFaviconIco), kFaviconIcoSize), m_keep_alive);
        serve_asset(by_query);
    }

    void read_call_body() {
        m_call.emplace(std::move(*m_head));
        m_head.reset();
        m_call->body_limit(m_limits.max_call_bytes);
        auto self = shared_from_this();
        auto read = [self]() {
            self->m_stream.expires_after(self->m_limits.request_time);
            http::async_read(self->m_stream, self->m_buffer, *self->m_call, [self](SystemError error, size_t) {
                if (error) return self->refuse_unreadable(error);
                std::string body = std::move(self->m_call->get().body());
                self->m_call.reset();
                self->parse_call(std::move(body));
            });
        };
        // A client that asks first (curl does for large bodies) is told to go on.
        if (!text::iequals_ascii(single_field(m_call->get(), "expect"), "100-continue")) return read();
        static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        m_stream.expires_after(m_limits.write_time);
        net::async_write(m_stream, net::buffer(kContinue), [self, read](SystemError error, size_t) {
            if (error) return self->close();
            read();
        });
    }

    // What a call's body holds, or why it is none.
    struct ParsedCall {
        int status = 200;
        std::string error;
        std::string name;
        std::string label;
        std::shared_ptr<Json> args;
    };

    static ParsedCall read_call(const std::string& body, const std::string& window, size_t max_values) {
        ParsedCall call;
        auto parsed = parse_json_keeping_duplicates(body, 127, max_values);
        if (!parsed && parsed.error().text() == kTooManyJsonValues) {
            call.status = 413;
            call.error = "the call is too large";
            return call;
        }
        const Json* cmd = nullptr;
        if (parsed.ok() && parsed->is_object()) {
            auto found = parsed->find("cmd");
            if (found != parsed->end() && found->is_string()) cmd = &*found;
        }
        if (!cmd) {
            call.status = 400;
            call.error = "the request is not a call";
            return call;
        }
        call.name = cmd->get<std::string>();
        auto args_it = parsed->find("args");
        call.args = std::make_shared<Json>(args_it == parsed->end() ? Json::object() : std::move(*args_it));
        call.label = window;
        if (auto label_it = parsed->find("label"); label_it != parsed->end() && label_it->is_string())
            call.label = label_it->get<std::string>();
        if (call.label.empty()) call.label = "main";
        return call;
    }

    // A small call is parsed at once; a large one on the parse thread, so that the loop goes on
    // serving the others meanwhile, and there its tree is freed too.
    void parse_call(std::string body) {
        m_stream.expires_never();  // a call may run for long; its connection waits
        size_t max_values = m_limits.max_call_values;
        if (body.size() <= kInlineParseBytes) return call(read_call(body, m_window, max_values));
        net::post(m_host.parser.get(), [self = shared_from_this(), body = std::move(body), max_values]() mutable {
            auto parsed = std::make_shared<ParsedCall>(read_call(body, self->m_window, max_values));
            std::string().swap(body);
            Connection* connection = self.get();
            net::post(connection->m_host.io, [self = std::move(self), parsed]() {
                std::shared_ptr<Json> args = parsed->args;
                self->call(std::move(*parsed));
                // The arguments were copied or decoded by now: free the large tree off the loop.
                if (args) net::post(self->m_host.parser.get(), [args = std::move(args)]() mutable { args.reset(); });
            });
        });
    }

    void call(ParsedCall parsed) {
        if (m_closed) return;
        if (parsed.status != 200) {
            Json reply{{"ok", false}, {"error", parsed.error}};
            return respond(parsed.status, {{"Content-Type", "application/json"}}, reply.dump(), m_keep_alive);
        }
        const std::string& name = parsed.name;
        const std::string& label = parsed.label;
        const Json& args = *parsed.args;

        // The connection waits in the host for its reply, which may come from any thread.
        uint64_t id = ++m_host.next_call;
        m_host.pending.emplace(id, shared_from_this());
        std::weak_ptr<ServeHost::Impl> host = m_host.self;
        bool keep_alive = m_keep_alive;
        auto reply = [host, id, keep_alive](const bridge::Outcome& outcome) {
            // Written straight from the reply's value: a large reply is never copied into an envelope.
            std::string text = outcome.reply_text();
            auto alive = host.lock();
            if (!alive) return;
            ServeHost::Impl* impl = alive.get();
            net::post(impl->io, [impl, id, text = std::move(text), keep_alive]() mutable {
                auto waiting = impl->pending.find(id);
                if (waiting == impl->pending.end()) return;
                auto connection = std::move(waiting->second);
                impl->pending.erase(waiting);
                connection->reply(std::move(text), keep_alive);
                impl->trim_when_idle();
            });
        };
        if (!m_host.app || !m_host.commands) return reply(bridge::Outcome::failure(bridge::not_found_text(name)));
        dispatch_page_call(*m_host.app, *m_host.commands, m_host.options.capability, label, name, args, reply);
    }

    void open_event_stream() {
        m_streaming = true;
        m_stream.expires_never();  // the 4 MiB backlog, not a clock, drops a slow reader
        // Streams have a cap of their own, so that open windows never keep calls out.
        release_slot();
        m_host.add_subscriber(shared_from_this());
        std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
            "Connection: keep-alive\r\nX-Content-Type-Options: nosniff\r\n\r\n: connected\n\n";
        m_backlog += head.size();
        m_events.push_back(std::move(head));
        write_next_event();
        watch_for_close();
    }

    void watch_for_close() {
        auto self = shared_from_this();
        m_stream.async_read_some(net::buffer(m_discard), [self](SystemError error, size_t) {
            if (error) return self->close();
            self->watch_for_close();
        });
    }

    void write_next_event() {
        if (m_events.empty() || m_closed) {
            m_writing = false;
            return;
        }
        m_writing = true;
        auto self = shared_from_this();
        net::async_write(m_stream, net::buffer(m_events.front()), [self](SystemError error, size_t) {
            if (error) return self->close();
            self->m_backlog -= self->m_events.front().size();
            self->m_events.pop_front();
            self->write_next_event();
        });
    }

    void serve_asset(bool token_in_query) {
        std::string path = m_target.path == "/" ? "/index.html" : m_target.path;
        const config::Asset* asset = config::find_asset(path);
        if (!asset) return respond(404, {}, "", m_keep_alive);
        Headers headers{
            {"Content-Type", std::string(asset->content_type)},
            {"Cache-Control", "no-store"},
            {"X-Content-Type-Options", "nosniff"},
        };
        if (!m_host.options.content_security_policy.empty())
            headers.emplace_back("Content-Security-Policy", m_host.options.content_security_policy);
        if (token_in_query)
            headers.emplace_back("Set-Cookie",
                                 std::string(kCookieName) + "=" + m_host.options.token + "; Path=/; HttpOnly; SameSite=Strict");
        std::string body;
        if (!asset->brotli) {
            body = std::string(asset->data);
        } else {
            headers.emplace_back("Vary", "Accept-Encoding");
            if (accepts_brotli(single_field(m_head->get(), "accept-encoding"))) {
                headers.emplace_back("Content-Encoding", "br");
                body = std::string(asset->data);
            } else if (auto decoded = asset_bytes(*asset)) {
                body = std::move(*decoded);
            } else {
                return respond(500, {}, "", false);
            }
        }
        bool page = asset->content_type.substr(0, 9) == "text/html";
        respond(200, headers, std::move(body), m_keep_alive);
        if (page && m_host.options.on_first_page) std::exchange(m_host.options.on_first_page, nullptr)();
    }

    // A local file the page shows as an image: /asset?path=<Windows path>, every path in scope,
    // read through the Platform. It shares the page's origin, so it runs nothing: a file that
    // is a page of its own is sandboxed and may load nothing. The file is opened and read on
    // the file threads and goes out block by block, so neither a slow disk nor a large file
    // holds up calls.
    void serve_local_file() {
        auto path = m_target.query.find("path");
        if (path == m_target.query.end() || !m_host.app) return respond(404, {}, "", m_keep_alive);
        m_stream.expires_never();
        platform::Platform* platform = &m_host.app->platform;
        net::post(m_host.files.get(), [self = shared_from_this(), platform, windows_path = path->second]() mutable {
            auto opened = std::make_shared<Result<config::LocalAssetStream>>(
                config::open_local_asset(*platform, windows_path));
            Connection* connection = self.get();
            net::post(connection->m_host.io, [self = std::move(self), opened]() { self->send_local_file(*opened); });
        });
    }

    void send_local_file(Result<config::LocalAssetStream>& opened) {
        if (m_closed) return;
        if (!opened) return respond(opened.error().code() == ErrorCode::NotFound ? 404 : 403, {}, "", m_keep_alive);
        m_file = std::move(*opened);
        m_file_left = m_file->size;
        auto head = std::make_shared<http::response<http::empty_body>>();
        fill_head(*head,
                  200,
                  {{"Content-Type", m_file->content_type},
                   {"Cache-Control", "no-store"},
                   {"X-Content-Type-Options", "nosniff"},
                   {"Content-Security-Policy", "default-src 'none'; sandbox"}},
                  m_file->size, m_keep_alive);
        if (m_method == http::verb::head) m_file_left = 0;
        m_stream.expires_after(m_limits.write_time);
        auto self = shared_from_this();
        http::async_write(m_stream, *head, [self, head](SystemError error, size_t) {
            if (error) return self->close();
            self->send_next_block();
        });
    }

    void send_next_block() {
        if (m_file_left == 0) {
            m_file.reset();
            if (!m_keep_alive) return close();
            return wait_for_request();
        }
        m_block.resize(kFileBlockBytes);
        size_t want = static_cast<size_t>(std::min<uint64_t>(m_file_left, kFileBlockBytes));
        net::post(m_host.files.get(), [self = shared_from_this(), want]() mutable {
            // Only this task touches the reader and the block until it posts back.
            size_t filled = 0;
            bool failed = false;
            while (filled < want) {
                auto got = self->m_file->reader->read(self->m_block.data() + filled, want - filled);
                if (!got || *got == 0) {
                    failed = true;  // shorter than its length said: the answer cannot be finished
                    break;
                }
                filled += *got;
            }
            Connection* connection = self.get();
            net::post(connection->m_host.io, [self = std::move(self), filled, failed]() {
                if (failed || self->m_closed) return self->close();
                self->m_stream.expires_after(self->m_limits.write_time);
                net::async_write(self->m_stream, net::buffer(self->m_block.data(), filled),
                                 [self](SystemError error, size_t written) {
                                     if (error) return self->close();
                                     self->m_file_left -= written;
                                     self->send_next_block();
                                 });
            });
        });
    }

    void forbid() { respond(403, {}, "", false); }
    void no_token_page() {
        respond(403,
                {{"Content-Type", "text/html; charset=utf-8"},
                 {"Cache-Control", "no-store"},
                 {"X-Content-Type-Options", "nosniff"},
                 {"Content-Security-Policy", "default-src 'none'"}},
                std::string(kNoTokenPage), false);
    }

    void respond(int status, const Headers& headers, std::string body, bool keep_alive) {
        auto response = std::make_shared<http::response<http::string_body>>();
        fill_head(*response, status, headers, body.size(), keep_alive);
        // A HEAD answer carries the length of the body it leaves out.
        if (m_method != http::verb::head) response->body() = std::move(body);
        m_stream.expires_after(m_limits.write_time);
        auto self = shared_from_this();
        http::async_write(m_stream, *response, [self, response, keep_alive](SystemError error, size_t) {
            if (error || !keep_alive) return self->close();
            self->wait_for_request();
        });
    }

    void release_slot() {
        if (!m_holds_slot) return;
        m_holds_slot = false;
        m_host.slot_freed(this);
    }

    ServeHost::Impl& m_host;
    const ServeLimits& m_limits;
    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::empty_body>> m_head;
    std::optional<http::request_parser<http::string_body>> m_call;
    Target m_target;
    http::verb m_method = http::verb::unknown;
    std::string m_window;
    bool m_keep_alive = false;
    bool m_closed = false;
    bool m_holds_slot = true;
    // Has shown the token in a request: it keeps the idle limit and yields its slot last.
    bool m_authenticated = false;
    bool m_waiting = false;
    bool m_request_begun = false;
    std::chrono::steady_clock::time_point m_waiting_since;
    std::chrono::steady_clock::time_point m_first_request_by;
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

Connection* ServeHost::Impl::slot_to_take() const {
    Connection* chosen = nullptr;
    for (Connection* connection : open) {
        if (!connection->silent()) continue;
        // One that never showed the token goes first, then the one that has waited longest.
        auto rank = [](const Connection* c) { return std::make_pair(c->authenticated(), c->waiting_since()); };
        if (!chosen || rank(connection) < rank(chosen)) chosen = connection;
    }
    return chosen;
}

void ServeHost::Impl::add_subscriber(const std::shared_ptr<Connection>& stream) {
    size_t live = 0;
    for (auto it = subscribers.begin(); it != subscribers.end();) {
        auto subscriber = it->lock();
        if (!subscriber || subscriber->closed()) {
            it = subscribers.erase(it);
            continue;
        }
        ++live;
        ++it;
    }
    for (; live >= options.limits.max_event_streams && !subscribers.empty(); --live) {
        if (auto oldest = subscribers.front().lock()) oldest->close();
        subscribers.pop_front();
    }
    subscribers.push_back(stream);
}

void ServeHost::Impl::accept() {
    if (stopping) return;
    const size_t cap = options.limits.max_connections;
    if (queued) {
        if (open.size() >= cap) {
            // Its slot's closing comes back here and starts it.
            if (Connection* taken = slot_to_take())
                taken->close();
            else
                look_again_after_grace();
            return;
        }
        tcp::socket socket = std::move(*queued);
        queued.reset();
        std::make_shared<Connection>(*this, std::move(socket))->start();
    }
    // The next one waits in `queued` until it has a slot; the rest in the system's queue.
    if (accepting || queued) return;
    accepting = true;
    acceptor.async_accept([this](SystemError error, tcp::socket socket) {
        accepting = false;
        if (error == net::error::operation_aborted || stopping) return;
        if (error) {
            // Out of descriptors or memory: try again later instead of spinning on the failure.
            accept_pause.expires_after(kAcceptPause);
            accept_pause.async_wait([this](SystemError waited) {
                if (!waited) accept();
            });
            return;
        }
        queued = std::move(socket);
        accept();
    });
}

std::string random_token() {
    std::array<unsigned char, 32> bytes{};
    fill_system_random(bytes.data(), bytes.size());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token.push_back(kHex[byte >> 4]);
        token.push_back(kHex[byte & 15]);
    }
    return token;
}

ServeHost::ServeHost(ServeOptions options) : m_impl(std::make_shared<Impl>()) {
    m_impl->self = m_impl;
    m_impl->options = std::move(options);
    if (m_impl->options.token.empty()) m_impl->options.token = random_token();
}

ServeHost::~ServeHost() {
    m_impl->stopping = true;
    SystemError ignored;
    m_impl->acceptor.close(ignored);
    m_impl->io.stop();
    m_impl->files.join();
    m_impl->parser.join();
}

Status ServeHost::listen() {
    SystemError error;
    tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), m_impl->options.port);
    m_impl->acceptor.open(endpoint.protocol(), error);
#ifdef _WIN32
    // Windows lets any program bind a port opened with SO_REUSEADDR and take its connections;
    // the exclusive form keeps the port ours.
    using exclusive_address = net::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    if (!error) m_impl->acceptor.set_option(exclusive_address(true), error);
#else
    if (!error) m_impl->acceptor.set_option(tcp::acceptor::reuse_address(true), error);
#endif
    if (!error) m_impl->acceptor.bind(endpoint, error);
    if (!error) m_impl->acceptor.listen(net::socket_base::max_listen_connections, error);
    if (error) return Error::other("cannot listen on 127.0.0.1:" + std::to_string(m_impl->options.port) + ": " + error.message());
    m_impl->port = m_impl->acceptor.local_endpoint().port();
    m_impl->accept();
    return {};
}

uint16_t ServeHost::port() const { return m_impl->port; }
const std::string& ServeHost::token() const { return m_impl->options.token; }

std::string ServeHost::url() const {
    return "http://127.0.0.1:" + std::to_string(m_impl->port) + "/index.html?token=" + m_impl->options.token;
}

void ServeHost::attach(app::App& app, const bridge::CommandTable& commands) {
    m_impl->app = &app;
    m_impl->commands = &commands;
}

int ServeHost::run() {
    m_impl->io.run();
    return m_impl->exit_code.load();
}

void ServeHost::emit(std::string_view event, std::string payload_json) {
    auto message = std::make_shared<std::string>(event_message(event, payload_json));
    Impl* impl = m_impl.get();
    net::post(impl->io, [impl, message]() {
        auto& subscribers = impl->subscribers;
        for (auto it = subscribers.begin(); it != subscribers.end();) {
            auto connection = it->lock();
            if (!connection || connection->closed()) {
                it = subscribers.erase(it);
                continue;
            }
            connection->push_event(*message);
            ++it;
        }
    });
}

void ServeHost::post_to_main(std::function<void()> work) { net::post(m_impl->io, std::move(work)); }

void ServeHost::request_exit(int code) {
    m_impl->exit_code = code;
    Impl* impl = m_impl.get();
    net::post(impl->io, [impl]() { impl->io.stop(); });
}

void ServeHost::show_window(std::string_view label) {
    if (m_desktop) m_desktop->show_window(label);
}
void ServeHost::hide_window(std::string_view label) {
    if (m_desktop) m_desktop->hide_window(label);
}
void ServeHost::unminimize_window(std::string_view label) {
    if (m_desktop) m_desktop->unminimize_window(label);
}
void ServeHost::focus_window(std::string_view label) {
    if (m_desktop) m_desktop->focus_window(label);
}
bool ServeHost::has_window(std::string_view label) { return m_desktop && m_desktop->has_window(label); }
void ServeHost::minimize_window(std::string_view label) {
    if (m_desktop) m_desktop->minimize_window(label);
}
Status ServeHost::set_tray_menu(const std::vector<MenuEntry>& entries) {
    return m_desktop ? m_desktop->set_tray_menu(entries) : Host::set_tray_menu(entries);
}
void ServeHost::set_tray_checked(std::string_view id, bool checked) {
    if (m_desktop) m_desktop->set_tray_checked(id, checked);
}
void ServeHost::open_dialog(std::string_view label, const Json& options, std::function<void(Json)> done) {
    if (!m_desktop) return Host::open_dialog(label, options, std::move(done));
    // The dialog answers on the desktop's thread; the reply goes out from the loop.
    Impl* impl = m_impl.get();
    m_desktop->open_dialog(label, options, [impl, done = std::move(done)](Json chosen) mutable {
        net::post(impl->io, [done = std::move(done), chosen = std::move(chosen)]() mutable { done(std::move(chosen)); });
    });
}
Status ServeHost::open_url(std::string_view url) { return m_desktop ? m_desktop->open_url(url) : Host::open_url(url); }
Status ServeHost::reveal_item(std::string_view path) {
    return m_desktop ? m_desktop->reveal_item(path) : Host::reveal_item(path);
}

int run_serve_host(app::Startup& startup, const ServeRun& run) {
    ServeOptions options;
    if (const char* port = std::getenv("ORVIK_SERVE_PORT"); port && *port) {
        char* end = nullptr;
        long value = std::strtol(port, &end, 10);
        if (*end != '\0' || value < 1 || value > 65535) {
            std::fprintf(stderr, "orvik-cleaner: ORVIK_SERVE_PORT must be a port number, not \"%s\"\n", port);
            return 1;
        }
        options.port = static_cast<uint16_t>(value);
    }
    options.content_security_policy = startup.configuration.app.csp;
    options.capability = startup.configuration.capability;
    options.on_first_page = run.on_first_page;
    ServeHost host(std::move(options));
    util::startup_mark("serve host made");
    if (auto listening = host.listen(); !listening.ok()) {
        std::fprintf(stderr, "orvik-cleaner: %s\n", listening.error().text().c_str());
        return 1;
    }
    util::startup_mark("listening");
    host.set_desktop(run.desktop);
    app::App app{startup.platform, host, startup.state, startup.pools};
    host.attach(app, startup.commands);
    std::cout << host.url() << std::endl;
    util::startup_mark("address printed");
    if (run.on_listening) run.on_listening(host.url(), app);
    int code = host.run();
    if (run.on_stopped) run.on_stopped();
    return code;
}

}  // namespace orvik::host::serve
