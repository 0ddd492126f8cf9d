#include "host/serve/connection.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "app/app.h"
#include "config/assets.h"
#include "host/page_calls.h"
#include "host/shared/asset_bytes.h"
#include "util/text.h"

namespace orvik::host::serve {

extern const unsigned char kFaviconIco[];
extern const unsigned kFaviconIcoSize;

namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using SystemError = boost::system::error_code;

// The read buffer: a head, or the part of a body read ahead of the parser.
constexpr size_t kReadBufferBytes = 64 * 1024;
// A streamed local file goes out in blocks of this size, each read off the loop's thread.
constexpr size_t kFileBlockBytes = 64 * 1024;
// An event stream whose client reads slower than this much backlog is dropped, so that an
// emit never waits for a client.
constexpr size_t kMaxEventBacklog = 4 * 1024 * 1024;
// A call's body up to this size is parsed on the loop's thread; a larger one on the parse thread.
constexpr size_t kInlineParseBytes = 64 * 1024;

// What a browser shows for a page asked for without the token (typed by hand, or an old
// address from an earlier run).
constexpr std::string_view kNoTokenPage =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Orvik Cleaner</title></head>\n"
    "<body style=\"font-family: sans-serif; margin: 3em\">\n<h1>Orvik Cleaner</h1>\n"
    "<p>This address needs the key of the running program. Please open the address the program printed "
    "when it started (it ends with <code>?token=</code> and a long key).</p>\n</body></html>\n";

}  // namespace

Connection::Connection(ServeHost::Impl& host, tcp::socket socket, std::chrono::steady_clock::time_point opened)
    : m_host(host),
      m_limits(host.options.limits),
      m_stream(std::move(socket)),
      m_buffer(kReadBufferBytes),
      m_slot_given(std::chrono::steady_clock::now()),
      m_first_request_by(opened + m_limits.first_request_time) {
    m_host.admission.hold(this);
}

Connection::~Connection() { release_slot(); }

bool Connection::silent() {
    if (!m_waiting || m_request_begun || m_closed) return false;
    // A client that has just connected may not have sent yet.
    if (std::chrono::steady_clock::now() - m_waiting_since < m_limits.silent_grace) return false;
    SystemError error;
    return m_stream.socket().available(error) == 0 && !error;
}

bool Connection::has_unread_request() {
    // Given its slot for bytes that have come: until its first read is handled they may sit in
    // the buffer, no longer in the system's. (Part of a head stays in the buffer until the rest
    // comes: that is not unread.)
    if (m_waiting && !m_request_begun) return true;
    if (m_head && m_head->is_header_done()) return true;
    SystemError error;
    return m_stream.socket().available(error) > 0 && !error;
}

std::optional<StalledBody> Connection::stalled_body() {
    if (!m_reading_body || m_closed) return std::nullopt;
    // Bytes waiting to be read mean the loop is behind, not the client.
    SystemError error;
    if (m_stream.socket().available(error) > 0 || error) return std::nullopt;
    return StalledBody{m_body_byte_at, m_call->get().body().size()};
}

void Connection::push_event(const std::string& message) {
    if (!m_streaming || m_closed) return;
    if (m_backlog + message.size() > kMaxEventBacklog) {
        close();
        return;
    }
    m_backlog += message.size();
    m_events.push_back(message);
    if (!m_writing) write_next_event();
}

void Connection::close() {
    if (m_closed) return;
    m_closed = true;
    SystemError ignored;
    m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    m_stream.socket().close(ignored);
    release_slot();
}

void Connection::reply(std::string text, bool keep_alive) {
    respond(200, {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}, std::move(text), keep_alive);
}

// The time limit for waiting for a request and reading its head: a connection that has not
// shown the token has one short limit for both.
void Connection::limit_head_time(std::chrono::milliseconds authenticated_limit) {
    if (m_authenticated)
        m_stream.expires_after(authenticated_limit);
    else
        m_stream.expires_at(m_first_request_by);
}

// An idle kept-alive connection waits for the first byte of its next request.
void Connection::wait_for_request() {
    if (m_closed) return;
    if (!m_waiting) {
        m_waiting = true;
        m_request_begun = m_buffer.size() > 0;
        m_waiting_since = std::chrono::steady_clock::now();
        m_host.admission.admit();  // a waiting request may now take this one's slot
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
void Connection::read_head() {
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

void Connection::refuse_unreadable(SystemError error) {
    if (error == http::error::body_limit) return respond(413, {}, "", false);
    bool malformed = error.category() == http::make_error_code(http::error::bad_target).category() &&
                     error != http::error::end_of_stream && error != http::error::partial_message;
    if (malformed) return respond(400, {}, "", false);
    close();  // timed out, reset or closed by the client
}

// Decides from the head alone; a body is read only for a call that passed every check.
void Connection::route() {
    m_waiting = false;
    const auto& request = m_head->get();
    m_target = parse_target(std::string_view(request.target().data(), request.target().size()));
    m_method = request.method();
    m_window = single_field(request, "x-orvik-window");
    bool has_body = m_head->chunked() || m_head->content_length().value_or(0) > 0;
    // A body nobody reads leaves the connection out of step: answer, then close.
    m_keep_alive = request.keep_alive() && !has_body;
    if (!m_host.host_allowed(request)) {
        // A page asked for as "localhost" gets the same explaining page as one without the
        // token (the cookie and the calls belong to 127.0.0.1); calls and events stay bare.
        bool page = m_target.path != "/ipc" && m_target.path != "/events";
        if (page && m_host.named_localhost(request)) return no_token_page();
        return forbid();
    }
    if (request.count(http::field::transfer_encoding) > 0) return respond(400, {}, "", false);  // ours send lengths
    TokenShown shown = m_host.token_shown(request, m_target);
    if (m_target.path == "/ipc") {
        if (shown == TokenShown::no) return forbid();
        m_authenticated = true;
        if (m_method != http::verb::post) return respond(405, {}, "", m_keep_alive);
        if (m_head->content_length().value_or(0) > m_limits.max_call_bytes) return respond(413, {}, "", false);
        m_keep_alive = request.keep_alive();
        return read_call_body();
    }
    if (shown == TokenShown::no) {
        if (m_target.path == "/events") return forbid();
        return no_token_page();
    }
    bool by_query = shown == TokenShown::in_query;
    m_authenticated = true;
    if (m_method != http::verb::get && m_method != http::verb::head) return respond(405, {}, "", m_keep_alive);
    if (m_target.path == "/events") return open_event_stream();
    if (m_target.path == "/asset") return serve_local_file();
    if (m_target.path == "/favicon.ico")
        return respond(200, {{"Content-Type", "image/x-icon"}, {"Cache-Control", "no-store"}},
                       std::string(reinterpret_cast<const char*>(kFaviconIco), kFaviconIcoSize), m_keep_alive);
    serve_asset(by_query);
}

void Connection::read_call_body() {
    m_call.emplace(std::move(*m_head));
    m_head.reset();
    m_call->body_limit(m_limits.max_call_bytes);
    auto self = shared_from_this();
    auto read = [self]() {
        auto now = std::chrono::steady_clock::now();
        self->m_reading_body = true;
        self->m_body_due = now + self->m_limits.request_time;
        self->m_body_byte_at = now;
        self->read_body_part();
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

// The body part by part: the whole within the request time, and each part within the idle
// time of the one before, so that a body that stops coming is dropped early.
void Connection::read_body_part() {
    if (m_call->is_done()) {
        m_reading_body = false;
        std::string body = std::move(m_call->get().body());
        m_call.reset();
        return parse_call(std::move(body));
    }
    m_stream.expires_at(std::min(m_body_due, std::chrono::steady_clock::now() + m_limits.body_idle_time));
    auto self = shared_from_this();
    http::async_read_some(m_stream, m_buffer, *m_call, [self](SystemError error, size_t) {
        if (error) {
            self->m_reading_body = false;
            return self->refuse_unreadable(error);
        }
        self->m_body_byte_at = std::chrono::steady_clock::now();
        self->read_body_part();
    });
}

// A small call is parsed at once; a large one on the parse thread, so that the loop goes on
// serving the others meanwhile, and there its tree is freed too.
void Connection::parse_call(std::string body) {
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

void Connection::call(ParsedCall parsed) {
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

void Connection::open_event_stream() {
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

void Connection::watch_for_close() {
    auto self = shared_from_this();
    m_stream.async_read_some(net::buffer(m_discard), [self](SystemError error, size_t) {
        if (error) return self->close();
        self->watch_for_close();
    });
}

void Connection::write_next_event() {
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

void Connection::serve_asset(bool token_in_query) {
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
                             std::string(kTokenCookie) + "=" + m_host.options.token + "; Path=/; HttpOnly; SameSite=Strict");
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
void Connection::serve_local_file() {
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

void Connection::send_local_file(Result<config::LocalAssetStream>& opened) {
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

void Connection::send_next_block() {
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

void Connection::forbid() { respond(403, {}, "", false); }

void Connection::no_token_page() {
    respond(403,
            {{"Content-Type", "text/html; charset=utf-8"},
             {"Cache-Control", "no-store"},
             {"X-Content-Type-Options", "nosniff"},
             {"Content-Security-Policy", "default-src 'none'"}},
            std::string(kNoTokenPage), false);
}

void Connection::respond(int status, const Headers& headers, std::string body, bool keep_alive) {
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

void Connection::release_slot() {
    if (!m_holds_slot) return;
    m_holds_slot = false;
    // At the end the host goes before its connections do.
    if (!m_host.stopping) m_host.admission.release(this);
}

}  // namespace orvik::host::serve
