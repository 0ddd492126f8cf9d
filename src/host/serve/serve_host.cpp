#include "host/serve/serve_host.h"

#include <sys/random.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <map>
#include <vector>

#include <asio/buffer.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>

#include "app/app.h"
#include "config/asset_protocol.h"
#include "config/assets.h"
#include "host/page_calls.h"
#include "host/shared/asset_bytes.h"
#include "util/text.h"

namespace orvik::host::serve {

using asio::ip::tcp;

namespace {

constexpr size_t kMaxHeadBytes = 64 * 1024;
constexpr size_t kMaxBodyBytes = 32 * 1024 * 1024;
// An event stream whose client reads slower than this much backlog is dropped, so that an
// emit never waits for a client.
constexpr size_t kMaxEventBacklog = 4 * 1024 * 1024;
constexpr std::string_view kLoopback = "127.0.0.1";
constexpr std::string_view kCookieName = "orvik_token";

struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> query;
    std::map<std::string, std::string> headers;  // names lower-cased
    bool keep_alive = true;
    size_t content_length = 0;

    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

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

bool parse_head(std::string_view head, Request& request) {
    auto lines = text::split(head, '\n');
    if (lines.empty()) return false;
    auto strip_cr = [](std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    };
    auto parts = text::split(strip_cr(lines[0]), ' ');
    if (parts.size() != 3 || !text::istarts_with_ascii(parts[2], "HTTP/1.")) return false;
    request.method = std::string(parts[0]);
    std::string_view target = parts[1];
    size_t question = target.find('?');
    request.path = percent_decode(target.substr(0, question));
    if (question != std::string_view::npos) {
        for (auto pair : text::split(target.substr(question + 1), '&')) {
            size_t equals = pair.find('=');
            std::string key = percent_decode(pair.substr(0, equals));
            std::string value = equals == std::string_view::npos ? std::string() : percent_decode(pair.substr(equals + 1));
            request.query.emplace(std::move(key), std::move(value));
        }
    }
    request.keep_alive = parts[2] == "HTTP/1.1";
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = strip_cr(lines[i]);
        if (line.empty()) continue;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) return false;
        std::string name = text::ascii_lower(text::trim(line.substr(0, colon)));
        std::string value(text::trim(line.substr(colon + 1)));
        if (request.headers.count(name)) {
            // Repeated Host or token headers join into a value that no check accepts.
            if (name == "content-length") return false;
            request.headers[name] += ", " + value;
        } else {
            request.headers.emplace(std::move(name), std::move(value));
        }
    }
    std::string connection = text::ascii_lower(request.header("connection"));
    if (connection.find("close") != std::string::npos) request.keep_alive = false;
    if (connection.find("keep-alive") != std::string::npos) request.keep_alive = true;
    std::string length = request.header("content-length");
    if (!length.empty()) {
        uint64_t value = 0;
        for (char c : length) {
            if (c < '0' || c > '9' || value > kMaxBodyBytes) return false;
            value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        request.content_length = static_cast<size_t>(value);
    }
    if (!request.header("transfer-encoding").empty()) return false;  // our clients send lengths
    return true;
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

std::string status_line(int status) {
    switch (status) {
    case 200: return "HTTP/1.1 200 OK\r\n";
    case 400: return "HTTP/1.1 400 Bad Request\r\n";
    case 403: return "HTTP/1.1 403 Forbidden\r\n";
    case 404: return "HTTP/1.1 404 Not Found\r\n";
    case 405: return "HTTP/1.1 405 Method Not Allowed\r\n";
    default: return "HTTP/1.1 500 Internal Server Error\r\n";
    }
}

std::string event_message(std::string_view event, std::string_view payload) {
    std::string message = "event: " + std::string(event) + "\n";
    for (auto line : text::split(payload, '\n')) message += "data: " + std::string(line) + "\n";
    message += "\n";
    return message;
}

}  // namespace

class Connection;

struct ServeHost::Impl {
    ServeOptions options;
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> keep_running{io.get_executor()};
    tcp::acceptor acceptor{io};
    uint16_t port = 0;
    app::App* app = nullptr;
    const bridge::CommandTable* commands = nullptr;
    std::atomic<int> exit_code{0};
    // Touched on the loop's thread only; declared after `io` so that they go first.
    std::vector<std::weak_ptr<Connection>> subscribers;
    std::map<uint64_t, std::shared_ptr<Connection>> pending;  // calls waiting for their reply
    uint64_t next_call = 0;
    std::weak_ptr<Impl> self;

    void accept();
    bool host_allowed(const Request& request) const {
        std::string host = request.header("host");
        return host == kLoopback || host == std::string(kLoopback) + ":" + std::to_string(port);
    }
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(ServeHost::Impl& host, tcp::socket socket)
        : m_host(host), m_socket(std::move(socket)), m_buffer(kMaxHeadBytes + kMaxBodyBytes) {}

    void start() { read_head(); }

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

private:
    void read_head() {
        auto self = shared_from_this();
        asio::async_read_until(m_socket, m_buffer, "\r\n\r\n", [self](std::error_code error, size_t head_size) {
            if (error) return self->close();
            if (head_size > kMaxHeadBytes) return self->close();
            std::string head(asio::buffers_begin(self->m_buffer.data()),
                             asio::buffers_begin(self->m_buffer.data()) + static_cast<std::ptrdiff_t>(head_size));
            self->m_buffer.consume(head_size);
            self->m_request = Request{};
            if (!parse_head(head, self->m_request)) return self->respond(400, {}, "", false);
            self->read_body();
        });
    }

    void read_body() {
        size_t need = m_request.content_length;
        if (m_buffer.size() >= need) return handle(take_body(need));
        auto self = shared_from_this();
        asio::async_read(m_socket, m_buffer, asio::transfer_exactly(need - m_buffer.size()),
                         [self, need](std::error_code error, size_t) {
                             if (error) return self->close();
                             self->handle(self->take_body(need));
                         });
    }

    std::string take_body(size_t size) {
        std::string body(asio::buffers_begin(m_buffer.data()),
                         asio::buffers_begin(m_buffer.data()) + static_cast<std::ptrdiff_t>(size));
        m_buffer.consume(size);
        return body;
    }

    void handle(std::string body) {
        const Request& request = m_request;
        const std::string& token = m_host.options.token;
        if (!m_host.host_allowed(request)) return forbid();
        if (request.path == "/ipc") {
            // Calls carry the token in a header only, never in a cookie a browser adds itself.
            if (!same_secret(request.header("x-orvik-token"), token)) return forbid();
            if (request.method != "POST") return respond(405, {}, "", request.keep_alive);
            return call(body);
        }
        auto query_token = request.query.find("token");
        bool by_query = query_token != request.query.end() && same_secret(query_token->second, token);
        if (!by_query && !same_secret(cookie_value(request.header("cookie"), kCookieName), token)) return forbid();
        if (request.method != "GET" && request.method != "HEAD") return respond(405, {}, "", request.keep_alive);
        if (request.path == "/events") return open_event_stream();
        if (request.path == "/asset") return serve_local_file();
        serve_asset(by_query);
    }

    void call(const std::string& body) {
        auto parsed = parse_json_keeping_duplicates(body);
        const Json* cmd = nullptr;
        if (parsed.ok() && parsed->is_object()) {
            auto found = parsed->find("cmd");
            if (found != parsed->end() && found->is_string()) cmd = &*found;
        }
        if (!cmd) {
            Json reply{{"ok", false}, {"error", "the request is not a call"}};
            return respond(400, {{"Content-Type", "application/json"}}, reply.dump(), m_request.keep_alive);
        }
        std::string name = cmd->get<std::string>();
        auto args_it = parsed->find("args");
        Json args = args_it == parsed->end() ? Json::object() : *args_it;
        std::string label = m_request.header("x-orvik-window");
        if (auto label_it = parsed->find("label"); label_it != parsed->end() && label_it->is_string())
            label = label_it->get<std::string>();
        if (label.empty()) label = "main";

        // The connection waits in the host for its reply, which may come from any thread.
        uint64_t id = ++m_host.next_call;
        m_host.pending.emplace(id, shared_from_this());
        std::weak_ptr<ServeHost::Impl> host = m_host.self;
        bool keep_alive = m_request.keep_alive;
        auto reply = [host, id, keep_alive](const bridge::Outcome& outcome) {
            Json json = Json::object();
            json["ok"] = outcome.ok();
            if (outcome.ok())
                json["value"] = outcome.value();
            else
                json["error"] = outcome.error();
            std::string text = json.dump(-1, ' ', false, Json::error_handler_t::replace);
            auto alive = host.lock();
            if (!alive) return;
            ServeHost::Impl* impl = alive.get();
            asio::post(impl->io, [impl, id, text = std::move(text), keep_alive]() {
                auto waiting = impl->pending.find(id);
                if (waiting == impl->pending.end()) return;
                auto connection = std::move(waiting->second);
                impl->pending.erase(waiting);
                connection->reply(text, keep_alive);
            });
        };
        if (!m_host.app || !m_host.commands) return reply(bridge::Outcome::failure(bridge::not_found_text(name)));
        dispatch_page_call(*m_host.app, *m_host.commands, m_host.options.capability, label, name, args, reply);
    }

public:
    void reply(const std::string& text, bool keep_alive) {
        respond(200, {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}, text, keep_alive);
    }

private:
    void open_event_stream() {
        m_streaming = true;
        m_host.subscribers.push_back(weak_from_this());
        std::string head = status_line(200) +
                           "Content-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                           "Connection: keep-alive\r\nX-Content-Type-Options: nosniff\r\n\r\n: connected\n\n";
        m_backlog += head.size();
        m_events.push_back(std::move(head));
        write_next_event();
        watch_for_close();
    }

    void watch_for_close() {
        auto self = shared_from_this();
        m_socket.async_read_some(asio::buffer(m_discard), [self](std::error_code error, size_t) {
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
        asio::async_write(m_socket, asio::buffer(m_events.front()), [self](std::error_code error, size_t) {
            if (error) return self->close();
            self->m_backlog -= self->m_events.front().size();
            self->m_events.pop_front();
            self->write_next_event();
        });
    }

    void serve_asset(bool token_in_query) {
        std::string path = m_request.path == "/" ? "/index.html" : m_request.path;
        const config::Asset* asset = config::find_asset(path);
        if (!asset) return respond(404, {}, "", m_request.keep_alive);
        std::vector<std::pair<std::string, std::string>> headers{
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
            if (accepts_brotli(m_request.header("accept-encoding"))) {
                headers.emplace_back("Content-Encoding", "br");
                body = std::string(asset->data);
            } else if (auto decoded = asset_bytes(*asset)) {
                body = std::move(*decoded);
            } else {
                return respond(500, {}, "", false);
            }
        }
        respond(200, headers, std::move(body), m_request.keep_alive, m_request.method == "HEAD");
    }

    // A local file the page shows as an image: /asset?path=<Windows path>, every path in scope,
    // read through the Platform. It shares the page's origin, so it runs nothing: a file that
    // is a page of its own is sandboxed and may load nothing.
    void serve_local_file() {
        auto path = m_request.query.find("path");
        if (path == m_request.query.end() || !m_host.app) return respond(404, {}, "", m_request.keep_alive);
        auto file = config::read_local_asset(m_host.app->platform, path->second);
        if (!file) return respond(404, {}, "", m_request.keep_alive);
        respond(200,
                {{"Content-Type", file->content_type},
                 {"Cache-Control", "no-store"},
                 {"X-Content-Type-Options", "nosniff"},
                 {"Content-Security-Policy", "default-src 'none'; sandbox"}},
                std::move(file->bytes), m_request.keep_alive, m_request.method == "HEAD");
    }

    void forbid() { respond(403, {}, "", false); }

    void respond(int status, const std::vector<std::pair<std::string, std::string>>& headers, std::string body,
                 bool keep_alive, bool head_only = false) {
        std::string out = status_line(status);
        for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        if (!head_only) out += body;
        auto message = std::make_shared<std::string>(std::move(out));
        auto self = shared_from_this();
        asio::async_write(m_socket, asio::buffer(*message), [self, message, keep_alive](std::error_code error, size_t) {
            if (error || !keep_alive) return self->close();
            self->read_head();
        });
    }

    void close() {
        if (m_closed) return;
        m_closed = true;
        std::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
    }

    ServeHost::Impl& m_host;
    tcp::socket m_socket;
    asio::streambuf m_buffer;
    Request m_request;
    bool m_closed = false;
    bool m_streaming = false;
    bool m_writing = false;
    std::deque<std::string> m_events;
    size_t m_backlog = 0;
    std::array<char, 256> m_discard{};
};

void ServeHost::Impl::accept() {
    acceptor.async_accept([this](std::error_code error, tcp::socket socket) {
        if (error == asio::error::operation_aborted) return;
        if (!error) std::make_shared<Connection>(*this, std::move(socket))->start();
        accept();
    });
}

std::string random_token() {
    std::array<unsigned char, 32> bytes{};
    size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            std::fputs("orvik-cleaner: the system's random source failed\n", stderr);
            std::abort();
        }
        filled += static_cast<size_t>(got);
    }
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
    std::error_code ignored;
    m_impl->acceptor.close(ignored);
    m_impl->io.stop();
}

Status ServeHost::listen() {
    std::error_code error;
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), m_impl->options.port);
    m_impl->acceptor.open(endpoint.protocol(), error);
    if (!error) m_impl->acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) m_impl->acceptor.bind(endpoint, error);
    if (!error) m_impl->acceptor.listen(asio::socket_base::max_listen_connections, error);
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
    asio::post(impl->io, [impl, message]() {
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

void ServeHost::post_to_main(std::function<void()> work) { asio::post(m_impl->io, std::move(work)); }

void ServeHost::request_exit(int code) {
    m_impl->exit_code = code;
    Impl* impl = m_impl.get();
    asio::post(impl->io, [impl]() { impl->io.stop(); });
}

int run_serve_host(app::Startup& startup) {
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
    ServeHost host(std::move(options));
    if (auto listening = host.listen(); !listening.ok()) {
        std::fprintf(stderr, "orvik-cleaner: %s\n", listening.error().text().c_str());
        return 1;
    }
    app::App app{startup.platform, host, startup.state, startup.pools};
    host.attach(app, startup.commands);
    std::cout << host.url() << std::endl;
    return host.run();
}

}  // namespace orvik::host::serve
