#include "host/serve/serve_host.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

#include <boost/asio/post.hpp>

#include "app/app.h"
#include "host/serve/connection.h"
#include "host/serve/request_start.h"
#include "host/serve/system_random.h"
#include "util/memory.h"
#include "util/startup_trace.h"
#include "util/text.h"

namespace orvik::host::serve {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using SystemError = boost::system::error_code;

namespace {

// Once no call has been waiting this long, freed memory goes back to the system.
constexpr std::chrono::milliseconds kIdleBeforeTrim{1'000};
constexpr std::string_view kLoopback = "127.0.0.1";

}  // namespace

ServeHost::Impl::Impl()
    : admission(
          io, options.limits, stopping,
          [this](tcp::socket socket, std::chrono::steady_clock::time_point opened) {
              std::make_shared<Connection>(*this, std::move(socket), opened)->start();
          },
          [this](std::string_view first_bytes) { return look_at_request_start(*this, first_bytes); }) {}

void ServeHost::Impl::trim_when_idle() {
    if (!pending.empty()) return;
    idle_trim.expires_after(kIdleBeforeTrim);
    idle_trim.async_wait([this](SystemError error) {
        if (error || stopping || !pending.empty()) return;
        net::post(parser.get(), [] { memory::return_freed(); });
    });
}

bool ServeHost::Impl::host_allowed(const boost::beast::http::fields& fields) const {
    std::string host = single_field(fields, "host");
    return host == kLoopback || host == std::string(kLoopback) + ":" + std::to_string(port);
}

bool ServeHost::Impl::named_localhost(const boost::beast::http::fields& fields) const {
    std::string host = text::ascii_lower(single_field(fields, "host"));
    return host == "localhost" || host == "localhost:" + std::to_string(port);
}

TokenShown ServeHost::Impl::token_shown(const boost::beast::http::fields& fields, const Target& target) const {
    // A call carries it in a header only, never in a cookie a browser adds itself.
    if (target.path == "/ipc")
        return same_secret(single_field(fields, "x-orvik-token"), options.token) ? TokenShown::in_header : TokenShown::no;
    auto query_token = target.query.find("token");
    if (query_token != target.query.end() && same_secret(query_token->second, options.token)) return TokenShown::in_query;
    if (same_secret(cookie_value(single_field(fields, "cookie"), kTokenCookie), options.token)) return TokenShown::in_cookie;
    return TokenShown::no;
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
    m_impl->admission.acceptor().close(ignored);
    m_impl->io.stop();
    m_impl->files.join();
    m_impl->parser.join();
}

Status ServeHost::listen() {
    SystemError error;
    tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), m_impl->options.port);
    m_impl->admission.acceptor().open(endpoint.protocol(), error);
#ifdef _WIN32
    // Windows lets any program bind a port opened with SO_REUSEADDR and take its connections;
    // the exclusive form keeps the port ours.
    using exclusive_address = net::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    if (!error) m_impl->admission.acceptor().set_option(exclusive_address(true), error);
#else
    if (!error) m_impl->admission.acceptor().set_option(tcp::acceptor::reuse_address(true), error);
#endif
    if (!error) m_impl->admission.acceptor().bind(endpoint, error);
    if (!error) m_impl->admission.acceptor().listen(net::socket_base::max_listen_connections, error);
    if (error) return Error::other("cannot listen on 127.0.0.1:" + std::to_string(m_impl->options.port) + ": " + error.message());
    m_impl->port = m_impl->admission.acceptor().local_endpoint().port();
    m_impl->admission.accept();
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
