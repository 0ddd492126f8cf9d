#include "host/serve/serve_host.h"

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
#include "unit/app_support/memory_platform.h"

namespace orvik::host::serve {
namespace {

using asio::ip::tcp;

class ServeHostTest : public ::testing::Test {
protected:
    ServeHostTest() : host(ServeOptions{0, "secret-token", "default-src 'self'", config::app_capability()}) {
        EXPECT_TRUE(host.listen().ok());
        table.bind("show_main", [](app::App&, const bridge::CallArgs&) -> bridge::Work {
            return [] { return bridge::Outcome::success(); };
        });
        settings::register_commands(table);
        host.attach(app, table);
        loop = std::thread([this] { exit_code = host.run(); });
    }
    ~ServeHostTest() override {
        host.request_exit(3);
        loop.join();
        EXPECT_EQ(exit_code, 3);
    }

    // Sends one request and reads the whole answer (the server closes or we ask it to).
    std::string exchange(const std::string& request) {
        asio::io_context io;
        tcp::socket socket(io);
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), host.port()));
        asio::write(socket, asio::buffer(request));
        std::string response;
        std::error_code error;
        std::array<char, 4096> chunk;
        for (;;) {
            size_t got = socket.read_some(asio::buffer(chunk), error);
            response.append(chunk.data(), got);
            if (error) break;
        }
        return response;
    }

    std::string post_ipc(const std::string& body, const std::string& headers) {
        return exchange("POST /ipc HTTP/1.1\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body);
    }

    std::string host_header() { return "Host: 127.0.0.1:" + std::to_string(host.port()) + "\r\n"; }

    testing::MemoryPlatform m;
    ServeHost host;
    app::AppState state;
    bridge::Pools pools;
    app::App app{m.platform, host, state, pools};
    bridge::CommandTable table;
    std::thread loop;
    int exit_code = -1;
};

std::string body_of(const std::string& response) {
    size_t at = response.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : response.substr(at + 4);
}

TEST_F(ServeHostTest, RandomTokensAndTheAddressLine) {
    std::string a = random_token();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, random_token());
    EXPECT_EQ(host.url(), "http://127.0.0.1:" + std::to_string(host.port()) + "/index.html?token=secret-token");
}

TEST_F(ServeHostTest, ForbidsWithoutTokenOrWithAnotherHost) {
    const std::string call = R"({"label":"main","cmd":"show_main","args":{}})";
    const std::string forbidden = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    struct Case {
        const char* name;
        std::string headers;
        bool allowed;
    };
    const std::string port = std::to_string(host.port());
    const Case cases[] = {
        {"token and loopback host", "Host: 127.0.0.1:" + port + "\r\nX-Orvik-Token: secret-token\r\n", true},
        {"host without port", "Host: 127.0.0.1\r\nX-Orvik-Token: secret-token\r\n", true},
        {"no token", "Host: 127.0.0.1:" + port + "\r\n", false},
        {"wrong token", "Host: 127.0.0.1:" + port + "\r\nX-Orvik-Token: secret-tokeN\r\n", false},
        {"empty token", "Host: 127.0.0.1:" + port + "\r\nX-Orvik-Token: \r\n", false},
        {"token only in a cookie", "Host: 127.0.0.1:" + port + "\r\nCookie: orvik_token=secret-token\r\n", false},
        {"another host", "Host: evil.example:" + port + "\r\nX-Orvik-Token: secret-token\r\n", false},
        {"localhost", "Host: localhost:" + port + "\r\nX-Orvik-Token: secret-token\r\n", false},
        {"another port", "Host: 127.0.0.1:1\r\nX-Orvik-Token: secret-token\r\n", false},
        {"no host", "X-Orvik-Token: secret-token\r\n", false},
        {"two hosts", "Host: 127.0.0.1:" + port + "\r\nHost: evil.example\r\nX-Orvik-Token: secret-token\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string response = post_ipc(call, c.headers);
        if (c.allowed) {
            EXPECT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << response;
            EXPECT_EQ(body_of(response), R"({"ok":true,"value":null})");
        } else {
            EXPECT_EQ(response, forbidden);
        }
    }
    // Events and pages need the token too.
    EXPECT_EQ(exchange("GET /events HTTP/1.1\r\n" + host_header() + "\r\n"), forbidden);
    EXPECT_EQ(exchange("GET /index.html?token=nope HTTP/1.1\r\n" + host_header() + "\r\n"), forbidden);
    EXPECT_EQ(exchange("GET /events?token=secret-token HTTP/1.1\r\nHost: evil.example\r\n\r\n"), forbidden);
}

TEST_F(ServeHostTest, CallsReplyValuesAndRejections) {
    const std::string headers = host_header() + "X-Orvik-Token: secret-token\r\n";
    EXPECT_EQ(body_of(post_ipc(R"({"label":"main","cmd":"sys_info","args":{}})", headers)),
              R"({"ok":false,"error":"Command sys_info not found"})");
    EXPECT_EQ(body_of(post_ipc(R"({"cmd":"Show_main"})", headers)),
              R"({"ok":false,"error":"Command Show_main not found"})");
    EXPECT_EQ(body_of(post_ipc(R"({"label":"main","cmd":"save_settings","args":{"value":{"dupMinSize":-1}}})", headers)),
              R"({"ok":false,"error":"invalid args `value` for command `save_settings`: invalid value: integer `-1`, expected u64"})");
    EXPECT_EQ(
        body_of(post_ipc(R"({"cmd":"save_settings","args":{"value":{"language":"en","language":"tr"}}})", headers)),
        R"({"ok":false,"error":"invalid args `value` for command `save_settings`: duplicate field `language`"})");
    std::string saved = body_of(post_ipc(R"({"cmd":"save_settings","args":{"value":{"language":"tr"}}})", headers));
    EXPECT_EQ(saved.rfind(R"({"ok":true,"value":{"language":"tr","closeAction":"tray")", 0), 0u) << saved;
    EXPECT_EQ(post_ipc("not json", headers).rfind("HTTP/1.1 400", 0), 0u);
    EXPECT_EQ(body_of(post_ipc(R"({"label":"elsewhere","cmd":"show_main"})", headers)),
              R"({"ok":false,"error":"show_main not allowed on window \"elsewhere\""})");
}

TEST_F(ServeHostTest, KeepAliveServesSeveralCallsOnOneConnection) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), host.port()));
    const std::string body = R"({"cmd":"show_main","args":{}})";
    const std::string request = "POST /ipc HTTP/1.1\r\n" + host_header() + "X-Orvik-Token: secret-token\r\n" +
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    asio::streambuf buffer;
    for (int i = 0; i < 3; ++i) {
        asio::write(socket, asio::buffer(request));
        size_t head = asio::read_until(socket, buffer, "\r\n\r\n");
        std::string text(asio::buffers_begin(buffer.data()), asio::buffers_begin(buffer.data()) + head);
        buffer.consume(head);
        EXPECT_NE(text.find("Connection: keep-alive"), std::string::npos);
        const std::string expected = R"({"ok":true,"value":null})";
        if (buffer.size() < expected.size()) asio::read(socket, buffer, asio::transfer_exactly(expected.size() - buffer.size()));
        std::string reply(asio::buffers_begin(buffer.data()), asio::buffers_begin(buffer.data()) + expected.size());
        buffer.consume(expected.size());
        EXPECT_EQ(reply, expected);
    }
}

TEST_F(ServeHostTest, EventsStreamAsServerSentEvents) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), host.port()));
    asio::write(socket, asio::buffer("GET /events?token=secret-token HTTP/1.1\r\n" + host_header() + "\r\n"));
    asio::streambuf buffer;
    size_t head = asio::read_until(socket, buffer, ": connected\n\n");
    std::string text(asio::buffers_begin(buffer.data()), asio::buffers_begin(buffer.data()) + head);
    buffer.consume(head);
    EXPECT_NE(text.find("Content-Type: text/event-stream"), std::string::npos);
    // Emitting never waits for the client; the event arrives by itself.
    host.emit("scan-progress", R"({"percent":0.5})");
    host.emit("settings-changed", "null");
    size_t got = asio::read_until(socket, buffer, "data: null\n\n");
    std::string events(asio::buffers_begin(buffer.data()), asio::buffers_begin(buffer.data()) + got);
    EXPECT_EQ(events, "event: scan-progress\ndata: {\"percent\":0.5}\n\nevent: settings-changed\ndata: null\n\n");
}

TEST_F(ServeHostTest, AStalledEventClientDoesNotHoldUpEmits) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), host.port()));
    asio::write(socket, asio::buffer("GET /events?token=secret-token HTTP/1.1\r\n" + host_header() + "\r\n"));
    // Never read: the backlog grows until the host drops this client.
    std::string big(64 * 1024, 'x');
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 400; ++i) host.emit("scan-progress", big);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    // The host still answers others.
    std::string response = post_ipc(R"({"cmd":"show_main"})", host_header() + "X-Orvik-Token: secret-token\r\n");
    EXPECT_EQ(body_of(response), R"({"ok":true,"value":null})");
}

TEST_F(ServeHostTest, MissingAssetsAre404WithTheToken) {
    std::string response = exchange("GET /no-such-file.js?token=secret-token HTTP/1.1\r\n" + host_header() +
                                    "Connection: close\r\n\r\n");
    EXPECT_EQ(response.rfind("HTTP/1.1 404", 0), 0u) << response;
    response = exchange("GET /no-such-file.js HTTP/1.1\r\n" + host_header() +
                        "Cookie: a=b; orvik_token=secret-token\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(response.rfind("HTTP/1.1 404", 0), 0u) << response;
}

TEST_F(ServeHostTest, LocalFilesAreServedAsImagesWithTheToken) {
    ASSERT_TRUE(m.fs.write_file("C:\\Users\\me\\Pictures\\a b+c.PNG", "png bytes", platform::Flush::No).ok());
    const std::string target = "/asset?path=C%3A%5CUsers%5Cme%5CPictures%5Ca%20b%2Bc.PNG";
    std::string response =
        exchange("GET " + target + "&token=secret-token HTTP/1.1\r\n" + host_header() + "Connection: close\r\n\r\n");
    EXPECT_EQ(response.rfind("HTTP/1.1 200", 0), 0u) << response;
    EXPECT_NE(response.find("Content-Type: image/png\r\n"), std::string::npos) << response;
    // Served from the page's own origin, so nothing in it may run.
    EXPECT_NE(response.find("Content-Security-Policy: default-src 'none'; sandbox\r\n"), std::string::npos);
    EXPECT_EQ(body_of(response), "png bytes");

    const std::string missing = "/asset?path=C%3A%5Cnope.png&token=secret-token";
    for (const std::string& request : {missing, std::string("/asset?token=secret-token")}) {
        SCOPED_TRACE(request);
        response = exchange("GET " + request + " HTTP/1.1\r\n" + host_header() + "Connection: close\r\n\r\n");
        EXPECT_EQ(response.rfind("HTTP/1.1 404", 0), 0u) << response;
    }
    // Without the token the file stays unread.
    response = exchange("GET " + target + " HTTP/1.1\r\n" + host_header() + "Connection: close\r\n\r\n");
    EXPECT_EQ(response.rfind("HTTP/1.1 403", 0), 0u) << response;
}

}  // namespace
}  // namespace orvik::host::serve
