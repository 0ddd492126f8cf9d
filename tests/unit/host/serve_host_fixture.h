// The serve host on its own thread, with a client that has deadlines: shared by its tests.
#pragma once

#include "host/serve/serve_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include "app/command_registration.h"
#include "config/asset_protocol.h"
#include "support/test_machine.h"
#include "unit/app_support/memory_platform.h"

namespace orvik::host::serve {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

// A client socket with deadlines, so that a server that never answers fails a test instead of
// hanging it.
class Client {
public:
    // With `connect_now` false the socket is only opened, for connect() later.
    explicit Client(uint16_t port, bool connect_now = true) : m_port(port), m_socket(m_io) {
        if (connect_now)
            connect();
        else
            m_socket.open(tcp::v4());
    }

    void connect() { m_socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), m_port)); }

    // False when the server has stopped taking data (it closed the connection).
    bool send(std::string_view bytes) {
        std::error_code error;
        asio::write(m_socket, asio::buffer(bytes.data(), bytes.size()), error);
        return !error;
    }

    // What arrives until the server closes or `limit` passes.
    std::string read_all(std::chrono::milliseconds limit = 5s) {
        std::string out;
        read_until_closed(limit, &out);
        return out;
    }

    // Whether the server closed the connection within `limit`; data before that is dropped.
    bool closed_within(std::chrono::milliseconds limit) { return read_until_closed(limit, nullptr); }

    // What arrives within `limit` without waiting for the close.
    std::string read_for(std::chrono::milliseconds limit) {
        std::string out;
        auto end = std::chrono::steady_clock::now() + limit;
        while (readable_before(end)) {
            std::error_code error;
            std::array<char, 4096> chunk;
            size_t got = m_socket.read_some(asio::buffer(chunk), error);
            out.append(chunk.data(), got);
            if (error) break;
        }
        return out;
    }

    tcp::socket& socket() { return m_socket; }

private:
    bool readable_before(std::chrono::steady_clock::time_point end) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() < 0) return false;
        pollfd watched{m_socket.native_handle(), POLLIN, 0};
        return ::poll(&watched, 1, static_cast<int>(left.count())) > 0;
    }

    bool read_until_closed(std::chrono::milliseconds limit, std::string* out) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (readable_before(end)) {
            std::error_code error;
            std::array<char, 65536> chunk;
            size_t got = m_socket.read_some(asio::buffer(chunk), error);
            if (out) out->append(chunk.data(), got);
            if (error) return true;
        }
        return false;
    }

    uint16_t m_port;
    asio::io_context m_io;
    tcp::socket m_socket;
};

std::string exchange(uint16_t port, const std::string& request) {
    Client client(port);
    client.send(request);
    return client.read_all();
}

struct OnMemoryMachine {
    testing::MemoryPlatform m;
    platform::Platform& platform() { return m.platform; }
};

struct OnTestMachine {
    testing::TestMachine m;
    platform::Platform& platform() { return m.platform(); }
};

// The host on its own thread with an app over the machine `Base` holds.
template <class Base>
class Served : public Base, public ::testing::Test {
protected:
    explicit Served(ServeLimits limits = {}, std::function<void()> on_first_page = {})
        : host(ServeOptions{0, "secret-token", "default-src 'self'", config::app_capability(), limits,
                            std::move(on_first_page)}) {
        EXPECT_TRUE(host.listen().ok());
        table.bind("show_main", [](app::App&, const bridge::CallArgs&) -> bridge::Work {
            return [] { return bridge::Outcome::success(); };
        });
        settings::register_commands(table);
        host.attach(app, table);
        // Not through `this`: the derived test object is still being built as the loop starts.
        loop = std::thread([served = &host, code = &exit_code] { *code = served->run(); });
    }
    ~Served() override {
        host.request_exit(3);
        loop.join();
        EXPECT_EQ(exit_code, 3);
    }

    std::string exchange(const std::string& request) { return serve::exchange(host.port(), request); }

    std::string post_ipc(const std::string& body, const std::string& headers) {
        return exchange("POST /ipc HTTP/1.1\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body);
    }

    std::string host_header() { return "Host: 127.0.0.1:" + std::to_string(host.port()) + "\r\n"; }
    std::string call_headers() { return host_header() + "X-Orvik-Token: secret-token\r\n"; }

    ServeHost host;
    app::AppState state;
    bridge::Pools pools;
    app::App app{this->platform(), host, state, pools};
    bridge::CommandTable table;
    std::thread loop;
    int exit_code = -1;
};

using ServeHostTest = Served<OnMemoryMachine>;

std::string body_of(const std::string& response) {
    size_t at = response.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : response.substr(at + 4);
}

}  // namespace
}  // namespace orvik::host::serve
