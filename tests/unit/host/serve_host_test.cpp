#include "unit/host/serve_host_fixture.h"

namespace orvik::host::serve {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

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
    // A page asked for without the token says which address to open.
    std::string page = exchange("GET /index.html?token=nope HTTP/1.1\r\n" + host_header() + "\r\n");
    EXPECT_EQ(page.rfind("HTTP/1.1 403 Forbidden\r\nContent-Type: text/html; charset=utf-8\r\n", 0), 0u) << page;
    EXPECT_NE(body_of(page).find("open the address the program printed"), std::string::npos) << page;
    EXPECT_EQ(exchange("GET /index.html HTTP/1.1\r\nHost: evil.example\r\n\r\n"), forbidden);
    EXPECT_EQ(exchange("GET /events?token=secret-token HTTP/1.1\r\nHost: evil.example\r\n\r\n"), forbidden);
    // "localhost" typed by hand gets that page too, never the program's pages; its calls and
    // events stay bare refusals.
    for (const std::string& name : {std::string("localhost"), "localhost:" + port, "LocalHost:" + port}) {
        SCOPED_TRACE(name);
        for (const char* target : {"/", "/index.html?token=secret-token"}) {
            std::string typed = exchange("GET " + std::string(target) + " HTTP/1.1\r\nHost: " + name + "\r\n\r\n");
            EXPECT_EQ(typed.rfind("HTTP/1.1 403 Forbidden\r\nContent-Type: text/html; charset=utf-8\r\n", 0), 0u) << typed;
            EXPECT_EQ(body_of(typed), body_of(page));
        }
        EXPECT_EQ(exchange("GET /events?token=secret-token HTTP/1.1\r\nHost: " + name + "\r\n\r\n"), forbidden);
    }
    EXPECT_EQ(exchange("GET / HTTP/1.1\r\nHost: localhost.evil.example\r\n\r\n"), forbidden);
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
    // A wait for the client would never end; the bound leaves room for sanitizer builds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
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

TEST_F(ServeHostTest, FaviconIsTheProgramsIcon) {
    std::string response =
        exchange("GET /favicon.ico HTTP/1.1\r\n" + host_header() + "Cookie: orvik_token=secret-token\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << response;
    EXPECT_NE(response.find("Content-Type: image/x-icon\r\n"), std::string::npos) << response;
    EXPECT_EQ(body_of(response).substr(0, 4), std::string("\0\0\1\0", 4));  // an icon directory
    EXPECT_GT(body_of(response).size(), 1000u);
}

struct PagesCounted {
    std::atomic<int> first_page_calls{0};
};
class ServeHostFirstPageTest : public PagesCounted, public Served<OnMemoryMachine> {
protected:
    ServeHostFirstPageTest() : Served({}, [this] { ++first_page_calls; }) {}
};

// What a start defers until its interface is served begins with the first page that goes out:
// not with a call, a refused page or another file, and only once.
TEST_F(ServeHostFirstPageTest, TheFirstPageServedStartsTheDeferredWorkOnce) {
    std::string cookie = "Cookie: orvik_token=secret-token\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(body_of(post_ipc(R"({"cmd":"show_main"})", call_headers())), R"({"ok":true,"value":null})");
    EXPECT_EQ(exchange("GET /index.html?token=nope HTTP/1.1\r\n" + host_header() + "\r\n").rfind("HTTP/1.1 403", 0), 0u);
    EXPECT_EQ(exchange("GET /favicon.ico HTTP/1.1\r\n" + host_header() + cookie).rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(exchange("GET /no-such-file.js HTTP/1.1\r\n" + host_header() + cookie).rfind("HTTP/1.1 404", 0), 0u);
    EXPECT_EQ(first_page_calls.load(), 0);
    for (const char* page : {"/index.html?token=secret-token", "/"}) {
        std::string answer = exchange("GET " + std::string(page) + " HTTP/1.1\r\n" + host_header() + cookie);
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    }
    // Called on the loop, just after the answer was handed to it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (first_page_calls.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(first_page_calls.load(), 1);
}

// Any request whose head fails a check is answered from the head: the body is never read.
TEST_F(ServeHostTest, TheHeadIsCheckedBeforeAnyBodyIsRead) {
    const size_t over = ServeLimits{}.max_call_bytes + 1;
    struct Case {
        const char* name;
        std::string head;
        const char* status;
    };
    const Case cases[] = {
        {"no token", "POST /ipc HTTP/1.1\r\n" + host_header() + "Content-Length: 4000000\r\n\r\n", "HTTP/1.1 403"},
        {"another host", "POST /ipc HTTP/1.1\r\nHost: evil.example\r\nX-Orvik-Token: secret-token\r\nContent-Length: 4000000\r\n\r\n",
         "HTTP/1.1 403"},
        {"a page with a body", "POST /index.html HTTP/1.1\r\n" + host_header() + "Content-Length: 4000000\r\n\r\n",
         "HTTP/1.1 403"},
        {"just above the limit", "POST /ipc HTTP/1.1\r\n" + call_headers() + "Content-Length: " + std::to_string(over) + "\r\n\r\n",
         "HTTP/1.1 413"},
        {"the old limit and one", "POST /ipc HTTP/1.1\r\n" + call_headers() + "Content-Length: 33554433\r\n\r\n",
         "HTTP/1.1 413"},
        {"a length beyond any number", "POST /ipc HTTP/1.1\r\n" + call_headers() + "Content-Length: 99999999999999999999999\r\n\r\n",
         "HTTP/1.1 400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Client client(host.port());
        client.send(c.head);  // and no body
        std::string response = client.read_all(2s);
        EXPECT_EQ(response.rfind(c.status, 0), 0u) << response;
    }
    // A call of a real size still goes through.
    std::string paths = R"({"cmd":"show_main","args":{},"pad":")" + std::string(1 << 20, 'x') + "\"}";
    EXPECT_EQ(body_of(post_ipc(paths, call_headers())), R"({"ok":true,"value":null})");
}

// The process's peak resident memory since the last reset_peak_memory(), in KiB.
long peak_resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

TEST_F(ServeHostTest, TokenlessClientsSendingLargeBodiesCostNoMemory) {
    reset_peak_memory();
    long before = peak_resident_kib();
    const std::string body_part(1 << 20, 'x');
    std::vector<std::thread> clients;
    for (int i = 0; i < 20; ++i) {
        clients.emplace_back([&] {
            Client client(host.port());
            client.send("POST /ipc HTTP/1.1\r\n" + host_header() + "Content-Length: 16000000\r\n\r\n");
            for (int block = 0; block < 16 && client.send(body_part); ++block) {
            }
            EXPECT_TRUE(client.closed_within(2s));
        });
    }
    for (auto& client : clients) client.join();
    EXPECT_LT(peak_resident_kib() - before, 64 * 1024) << "KiB grown at the peak";
}


// A call's cost is bounded by its count of values, and a large one is parsed off the loop.
TEST_F(ServeHostTest, ACallOfTooManyValuesIsRefusedCheaply) {
    std::string many = R"({"cmd":"show_main","args":{"x":[0)";
    while (many.size() < 15 * 1024 * 1024) many += ",0";
    many += "]}}";
    const std::string request = "POST /ipc HTTP/1.1\r\n" + call_headers() + "Content-Length: " +
                                std::to_string(many.size()) + "\r\nConnection: close\r\n\r\n" + many;
    std::string response;
    reset_peak_memory();
    long before = peak_resident_kib();
    std::thread caller([&] {
        Client client(host.port());
        client.send(request);
        response = client.read_all(10s);
    });
    // Calls go on meanwhile.
    for (int i = 0; i < 3; ++i) {
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(body_of(post_ipc(R"({"cmd":"show_main"})", call_headers())), R"({"ok":true,"value":null})");
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    }
    caller.join();
    EXPECT_EQ(response.rfind("HTTP/1.1 413", 0), 0u) << response.substr(0, 200);
    EXPECT_EQ(body_of(response), R"({"ok":false,"error":"the call is too large"})");
    EXPECT_LT(peak_resident_kib() - before, 64 * 1024) << "KiB grown at the peak";

    // The largest real call, a deletion of 100,000 paths, still goes through.
    std::string paths = R"({"cmd":"show_main","args":{"paths":[)";
    for (int i = 0; i < 100'000; ++i) {
        if (i) paths += ",";
        paths += "\"C:\\\\Users\\\\me\\\\Pictures\\\\" + std::string(110, 'p') + std::to_string(i) + ".jpg\"";
    }
    paths += "]}}";
    ASSERT_LT(paths.size(), ServeLimits{}.max_call_bytes);
    // Unoptimised sanitizer builds take seconds over 14 MB: wait longer than a plain exchange.
    Client large(host.port());
    large.send("POST /ipc HTTP/1.1\r\n" + call_headers() + "Content-Length: " + std::to_string(paths.size()) +
               "\r\nConnection: close\r\n\r\n" + paths);
    EXPECT_EQ(body_of(large.read_all(30s)), R"({"ok":true,"value":null})");
}

TEST_F(ServeHostTest, AcceptWaitsWhenOutOfDescriptors) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Connected once no descriptor is left: the host's accept then fails until they are back.
    Client queued(host.port(), false);
    int lowest_free = 0;
    while (::fcntl(lowest_free, F_GETFD) != -1) ++lowest_free;
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest_free);
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    queued.connect();
    std::this_thread::sleep_for(1s);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    auto cpu_us = [](const rusage& u) {
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000L + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
    };
    EXPECT_LT(cpu_us(after) - cpu_us(before), 100000) << "microseconds of processor time while waiting";
    // With descriptors back, the queued connection is served.
    const std::string body = R"({"cmd":"show_main"})";
    queued.send("POST /ipc HTTP/1.1\r\n" + call_headers() + "Content-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body);
    EXPECT_EQ(body_of(queued.read_all(3s)), R"({"ok":true,"value":null})");
}

// Percent-escapes every byte but letters and digits.
std::string encode_query(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    return out;
}

// Local files on the simulated machine, which has pipes, devices and links.
class ServeHostFileTest : public Served<OnTestMachine> {
protected:
    std::string get_asset(const std::string& windows_path, std::chrono::milliseconds limit = 5s) {
        Client client(host.port());
        client.send("GET /asset?token=secret-token&path=" + encode(windows_path) + " HTTP/1.1\r\n" + host_header() +
                    "Connection: close\r\n\r\n");
        return client.read_all(limit);
    }
    static std::string encode(std::string_view text) { return encode_query(text); }
};

TEST_F(ServeHostFileTest, OnlyRegularFilesUpToTheCapAreServed) {
    const std::string folder = "C:\\Users\\me\\Pictures\\";
    m.add_dir(folder);
    ASSERT_EQ(::mkfifo(m.host_path(folder + "pipe.png").c_str(), 0644), 0);
    m.add_symlink(folder + "zero.png", "/dev/zero");
    m.add_sparse_file(folder + "huge.png", config::kMaxLocalAssetBytes + 1);
    m.add_dir(folder + "album.png");
    for (const char* name : {"pipe.png", "zero.png", "huge.png", "album.png"}) {
        SCOPED_TRACE(name);
        std::string response = get_asset(folder + name, 2s);
        EXPECT_EQ(response.rfind("HTTP/1.1 403", 0), 0u) << response.substr(0, 200);
    }
    // A picture of several blocks goes out whole, with its length known up front.
    std::string picture;
    for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) picture.push_back(static_cast<char>(i * 7 % 251));
    m.add_file(folder + "photo.jpg", picture);
    std::string response = get_asset(folder + "photo.jpg");
    EXPECT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << response.substr(0, 200);
    EXPECT_NE(response.find("Content-Type: image/jpeg\r\n"), std::string::npos);
    EXPECT_NE(response.find("Content-Length: " + std::to_string(picture.size()) + "\r\n"), std::string::npos);
    EXPECT_TRUE(body_of(response) == picture);
}

// Hands every call on to another file system; tests override what they change.
class Forwarding : public platform::FileSystem {
public:
    explicit Forwarding(platform::FileSystem& inner) : m_inner(inner) {}
    Result<platform::FileStat> stat(std::string_view p) override { return m_inner.stat(p); }
    Result<std::unique_ptr<platform::FileReader>> open_read(std::string_view p) override { return m_inner.open_read(p); }
    Result<std::string> read_file(std::string_view p) override { return m_inner.read_file(p); }
    Result<std::vector<platform::DirEntry>> list(std::string_view p) override { return m_inner.list(p); }
    Status write_file(std::string_view p, std::string_view b, platform::Flush f) override { return m_inner.write_file(p, b, f); }
    Status remove_file(std::string_view p) override { return m_inner.remove_file(p); }
    Status remove_directory(std::string_view p) override { return m_inner.remove_directory(p); }
    Status create_directory(std::string_view p) override { return m_inner.create_directory(p); }
    Status rename(std::string_view a, std::string_view b, platform::Replace r) override { return m_inner.rename(a, b, r); }
    Status copy_file(std::string_view a, std::string_view b, const std::function<void(uint64_t)>& p) override {
        return m_inner.copy_file(a, b, p);
    }
    Status set_attributes(std::string_view p, uint32_t a) override { return m_inner.set_attributes(p, a); }
    Status create_junction(std::string_view p, std::string_view t) override { return m_inner.create_junction(p, t); }
    Result<std::string> read_junction(std::string_view p) override { return m_inner.read_junction(p); }
    Result<std::string> final_path(std::string_view p) override { return m_inner.final_path(p); }

protected:
    platform::FileSystem& m_inner;
};

// A file system that swaps a pipe in for a picture right after the picture is looked at, or
// just as it is opened: the moment between any look and the open.
class PipeSwappedIn final : public Forwarding {
public:
    explicit PipeSwappedIn(testing::TestMachine& machine) : Forwarding(machine.fs()), m_machine(machine) {}
    ~PipeSwappedIn() override {
        m_releasing = false;
        if (m_releaser.joinable()) m_releaser.join();
    }
    // Paths to swap, each once.
    void swap_on_use(const std::string& path) { m_to_swap.push_back(path); }
    // Swaps no more, and lets go any open that waits on a swapped pipe until this goes (after
    // the host), so that a host that does wait fails its test instead of hanging it.
    void keep_releasing() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_to_swap.clear();
        m_releasing = true;
        m_releaser = std::thread([this] {
            while (m_releasing) {
                for (const auto& path : m_swapped) {
                    int writer = ::open(m_machine.host_path(path).c_str(), O_WRONLY | O_NONBLOCK);
                    if (writer >= 0) ::close(writer);
                }
                std::this_thread::sleep_for(10ms);
            }
        });
    }

    Result<platform::FileStat> stat(std::string_view p) override {
        auto looked = m_inner.stat(p);
        swap(p);
        return looked;
    }
    Result<std::unique_ptr<platform::FileReader>> open_read(std::string_view p) override {
        swap(p);
        return m_inner.open_read(p);
    }
    Result<std::unique_ptr<platform::FileReader>> open_regular_file(std::string_view p) override {
        swap(p);
        return m_inner.open_regular_file(p);
    }

private:
    void swap(std::string_view path) {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = std::find(m_to_swap.begin(), m_to_swap.end(), path);
        if (it == m_to_swap.end()) return;
        std::string host = m_machine.host_path(path);
        ::unlink(host.c_str());
        ::mkfifo(host.c_str(), 0644);
        m_swapped.push_back(*it);
        m_to_swap.erase(it);
    }

    testing::TestMachine& m_machine;
    std::mutex m_lock;
    std::vector<std::string> m_to_swap;
    std::vector<std::string> m_swapped;
    std::atomic<bool> m_releasing{false};
    std::thread m_releaser;
};

struct OnSwappingMachine {
    testing::TestMachine m;
    PipeSwappedIn swapping{m};
    platform::Platform swapping_platform = m.platform_with(swapping);
    platform::Platform& platform() { return swapping_platform; }
};

class ServeHostSwapTest : public Served<OnSwappingMachine> {
protected:
    ~ServeHostSwapTest() override { swapping.keep_releasing(); }
};

TEST_F(ServeHostSwapTest, APipeSwappedInForAPictureHoldsUpNoFileThread) {
    const std::string folder = "C:\\Users\\me\\Pictures\\";
    m.add_file(folder + "photo.jpg", "jpeg bytes");
    // More swapped pictures than file threads: none may keep a thread.
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        m.add_file(folder + name, "picture");
        swapping.swap_on_use(folder + name);
    }
    auto get = [&](const std::string& name) {
        Client client(host.port());
        client.send("GET /asset?token=secret-token&path=" + encode_query(folder + name) + " HTTP/1.1\r\n" + host_header() +
                    "Connection: close\r\n\r\n");
        return client.read_all(2s);
    };
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        SCOPED_TRACE(name);
        std::string response = get(name);
        EXPECT_EQ(response.rfind("HTTP/1.1 403", 0), 0u) << response.substr(0, 200);
    }
    std::string response = get("photo.jpg");
    EXPECT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << response.substr(0, 200);
    EXPECT_EQ(body_of(response), "jpeg bytes");
}

// A file system whose reads are slow, as a network share or a waking disk would be.
class SlowReads final : public Forwarding {
public:
    explicit SlowReads(platform::FileSystem& inner) : Forwarding(inner) {}
    class Reader final : public platform::FileReader {
    public:
        explicit Reader(std::unique_ptr<platform::FileReader> inner) : m_inner(std::move(inner)) {}
        Result<size_t> read(void* buffer, size_t size) override {
            std::this_thread::sleep_for(20ms);
            return m_inner->read(buffer, std::min<size_t>(size, 64 * 1024));
        }
        Result<platform::FileStat> stat() override { return m_inner->stat(); }

    private:
        std::unique_ptr<platform::FileReader> m_inner;
    };
    Result<std::unique_ptr<platform::FileReader>> open_read(std::string_view path) override {
        auto reader = TRY(m_inner.open_read(path));
        return std::unique_ptr<platform::FileReader>(new Reader(std::move(reader)));
    }
    Result<std::string> read_file(std::string_view path) override {
        auto reader = TRY(open_read(path));
        std::string out;
        std::vector<char> block(64 * 1024);
        for (;;) {
            size_t got = TRY(reader->read(block.data(), block.size()));
            if (got == 0) return out;
            out.append(block.data(), got);
        }
    }
};

struct OnSlowMachine {
    testing::TestMachine m;
    SlowReads slow{m.fs()};
    platform::Platform slow_platform = m.platform_with(slow);
    platform::Platform& platform() { return slow_platform; }
};

using ServeHostSlowFileTest = Served<OnSlowMachine>;

TEST_F(ServeHostSlowFileTest, ALargeSlowFileDoesNotHoldUpCalls) {
    const std::string path = "C:\\Users\\me\\Pictures\\scan.tif";
    m.add_sparse_file(path, 8 * 1024 * 1024);  // 128 slow reads: over 2.5 s in all
    Client reader(host.port());
    reader.send("GET /asset?token=secret-token&path=C%3A%5CUsers%5Cme%5CPictures%5Cscan.tif HTTP/1.1\r\n" +
                host_header() + "Connection: close\r\n\r\n");
    std::this_thread::sleep_for(100ms);
    for (int i = 0; i < 3; ++i) {
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(body_of(post_ipc(R"({"cmd":"show_main"})", call_headers())), R"({"ok":true,"value":null})");
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);  // the whole file takes over 2.5 s
    }
    std::string response = reader.read_all(10s);
    EXPECT_EQ(body_of(response).size(), 8u * 1024 * 1024);
}

}  // namespace
}  // namespace orvik::host::serve
