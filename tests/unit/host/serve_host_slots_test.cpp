#include "unit/host/serve_host_fixture.h"

// How the host shares its connection slots: idle, silent, trickling and stalled clients against
// a call.
namespace orvik::host::serve {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

// Limits small enough for a test to reach.
ServeLimits tight_limits() {
    ServeLimits limits;
    limits.idle_time = 500ms;
    limits.request_time = 500ms;
    limits.first_request_time = 500ms;
    limits.write_time = 500ms;
    return limits;
}

class ServeHostLimitsTest : public Served<OnMemoryMachine> {
protected:
    ServeHostLimitsTest() : Served(tight_limits()) {}
};

TEST_F(ServeHostLimitsTest, IdleAndSlowConnectionsAreClosed) {
    Client idle(host.port());
    EXPECT_TRUE(idle.closed_within(2s));

    // A head that trickles in, a line at a time, never ends within the limit.
    Client slow(host.port());
    auto started = std::chrono::steady_clock::now();
    slow.send("GET /index.html HTTP/1.1\r\n");
    bool closed = false;
    for (int i = 0; i < 40 && !closed; ++i) {
        closed = !slow.send("X-Slow: " + std::to_string(i) + "\r\n") || slow.closed_within(100ms);
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);

    // A call's body that trickles in the same.
    Client slow_body(host.port());
    slow_body.send("POST /ipc HTTP/1.1\r\n" + call_headers() + "Content-Length: 1000\r\n\r\n");
    closed = false;
    for (int i = 0; i < 40 && !closed; ++i) closed = !slow_body.send("x") || slow_body.closed_within(100ms);
    EXPECT_TRUE(closed);

    // A kept-alive connection is closed once it has idled past the limit.
    Client kept(host.port());
    const std::string body = R"({"cmd":"show_main"})";
    kept.send("POST /ipc HTTP/1.1\r\n" + call_headers() + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    std::string answered = kept.read_for(1s);
    EXPECT_NE(answered.find("Connection: keep-alive"), std::string::npos) << answered;
    EXPECT_TRUE(kept.closed_within(2s));
}

ServeLimits four_connections() {
    ServeLimits limits;
    limits.max_connections = 4;
    return limits;
}

class ServeHostCapTest : public Served<OnMemoryMachine> {
protected:
    ServeHostCapTest() : Served(four_connections()) {}
};

TEST_F(ServeHostCapTest, ConnectionsAreCapped) {
    // Connections at work (a call's body coming in) keep their slots; only then do more wait.
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<Client>(host.port()));
        held.back()->send("POST /ipc HTTP/1.1\r\n" + call_headers() + "Content-Length: 100\r\n\r\n{");
    }
    std::this_thread::sleep_for(50ms);
    Client waiting(host.port());  // the system takes it; the host does not yet
    const std::string body = R"({"cmd":"show_main"})";
    waiting.send("POST /ipc HTTP/1.1\r\n" + call_headers() + "Content-Length: " + std::to_string(body.size()) +
                 "\r\nConnection: close\r\n\r\n" + body);
    for (int i = 0; i < 6; ++i) {
        for (auto& client : held) client->send(" ");
        EXPECT_EQ(waiting.read_for(50ms), "");
    }
    // Once one of the held ones goes, it is served.
    held.front().reset();
    EXPECT_EQ(body_of(waiting.read_all(3s)), R"({"ok":true,"value":null})");
}

// A call on a connection of its own, answered within `limit` or not at all.
std::string timed_call(uint16_t port, const std::string& headers, std::chrono::milliseconds limit) {
    Client client(port);
    const std::string body = R"({"cmd":"show_main"})";
    client.send("POST /ipc HTTP/1.1\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body);
    return body_of(client.read_all(limit));
}

// Long time limits and few slots: only giving up slots, never a clock, lets a call in.
ServeLimits few_slots() {
    ServeLimits limits;
    limits.max_connections = 4;
    limits.max_event_streams = 2;
    limits.first_request_time = 30s;
    return limits;
}

class ServeHostSlotTest : public Served<OnMemoryMachine> {
protected:
    ServeHostSlotTest() : Served(few_slots()) {}
};

TEST_F(ServeHostSlotTest, SilentConnectionsGiveTheirSlotsToACall) {
    const std::string ok = R"({"ok":true,"value":null})";
    std::vector<std::unique_ptr<Client>> silent;
    for (int i = 0; i < 12; ++i) silent.push_back(std::make_unique<Client>(host.port()));
    EXPECT_EQ(timed_call(host.port(), call_headers(), 1s), ok);
    // The oldest ones made room.
    EXPECT_TRUE(silent.front()->closed_within(1s));

    // A program that reopens every silent connection the host closes keeps no caller out.
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        std::vector<std::unique_ptr<Client>> held;
        for (int rounds = 0; flooding && rounds < 2000; ++rounds) {
            held.push_back(std::make_unique<Client>(host.port()));
            if (held.size() > 16) held.erase(held.begin());
            std::this_thread::sleep_for(2ms);
        }
    });
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(timed_call(host.port(), call_headers(), 2s), ok);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    }
    flooding = false;
    flood.join();
}

TEST_F(ServeHostSlotTest, IdleKeptAliveCallersGiveTheirSlotsToNewOnes) {
    const std::string body = R"({"cmd":"show_main"})";
    std::vector<std::unique_ptr<Client>> callers;
    for (int i = 0; i < 4; ++i) {
        callers.push_back(std::make_unique<Client>(host.port()));
        callers.back()->send("POST /ipc HTTP/1.1\r\n" + call_headers() + "Content-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body);
        EXPECT_NE(callers.back()->read_for(300ms).find("Connection: keep-alive"), std::string::npos);
    }
    EXPECT_EQ(timed_call(host.port(), call_headers(), 1s), R"({"ok":true,"value":null})");
    EXPECT_TRUE(callers.front()->closed_within(1s));  // the longest idle
    EXPECT_FALSE(callers.back()->closed_within(100ms));
}

TEST_F(ServeHostSlotTest, EventStreamsHaveACapOfTheirOwn) {
    std::vector<std::unique_ptr<Client>> streams;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        streams.push_back(std::make_unique<Client>(host.port()));
        streams.back()->send("GET /events?token=secret-token HTTP/1.1\r\n" + host_header() + "\r\n");
        EXPECT_NE(streams.back()->read_for(500ms).find(": connected"), std::string::npos);
    }
    // More streams than slots: calls still get in, and the newest streams get events.
    EXPECT_EQ(timed_call(host.port(), call_headers(), 1s), R"({"ok":true,"value":null})");
    host.emit("scan-progress", R"({"percent":1})");
    for (size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE(i);
        if (i < 4) {
            EXPECT_TRUE(streams[i]->closed_within(1s));  // the oldest were dropped
        } else {
            EXPECT_NE(streams[i]->read_for(500ms).find("data: {\"percent\":1}"), std::string::npos);
        }
    }
}

// The default slots, and time limits long enough that only giving up slots lets a call in.
class ServeHostTrickleTest : public Served<OnMemoryMachine> {
protected:
    static ServeLimits limits() {
        ServeLimits limits;
        limits.first_request_time = 60s;
        limits.request_time = 60s;
        return limits;
    }
    ServeHostTrickleTest() : Served(limits()) {}
};

TEST_F(ServeHostTrickleTest, HalfSentRequestsHoldNoSlotAgainstACall) {
    // 300 connections that send half a request line, then a byte every two seconds, reopened
    // (half a line again) whenever the host closes one.
    std::atomic<bool> running{true};
    std::atomic<int> opened{0};
    std::atomic<int> reopened{0};
    std::thread trickle([&] {
        auto open_one = [&] {
            auto client = std::make_unique<Client>(host.port());
            client->send("GET /index.html HT");
            return client;
        };
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 300 && running; ++i, ++opened) clients.push_back(open_one());
        for (int round = 0; running && round < 30; ++round) {
            for (auto& client : clients) {
                if (!running) break;
                if (client->closed_within(1ms) || !client->send("T")) {
                    client = open_one();
                    ++reopened;
                }
            }
            for (int wait = 0; running && wait < 20; ++wait) std::this_thread::sleep_for(100ms);
        }
    });
    while (opened < 300) std::this_thread::sleep_for(10ms);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(timed_call(host.port(), call_headers(), 3s), R"({"ok":true,"value":null})");
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
        std::this_thread::sleep_for(500ms);
    }
    running = false;
    trickle.join();
    // The host did close half-sent requests to make room.
    EXPECT_GT(reopened.load(), 0);
}

TEST_F(ServeHostTrickleTest, StalledCallBodiesHoldNoSlotAgainstACall) {
    // 300 connections that show the token, send a head and half a body and stop, reopened
    // (the same again) whenever the host closes one: a runaway script of the page.
    std::atomic<bool> running{true};
    std::atomic<int> opened{0};
    std::atomic<int> reopened{0};
    std::thread stalling([&] {
        auto open_one = [&] {
            auto client = std::make_unique<Client>(host.port());
            client->send("POST /ipc HTTP/1.1\r\n" + call_headers() + "Content-Length: 100\r\n\r\n" +
                         R"({"cmd":"show_main","args":{},"pad":")" + std::string(13, 'x'));
            return client;
        };
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 300 && running; ++i, ++opened) clients.push_back(open_one());
        while (running) {
            for (auto& client : clients) {
                if (!running) break;
                if (client->closed_within(1ms)) {
                    client = open_one();
                    ++reopened;
                }
            }
        }
    });
    while (opened < 300) std::this_thread::sleep_for(10ms);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(timed_call(host.port(), call_headers(), 3s), R"({"ok":true,"value":null})");
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        std::this_thread::sleep_for(300ms);
    }
    running = false;
    stalling.join();
    EXPECT_GT(reopened.load(), 0);
}

TEST_F(ServeHostTrickleTest, ABodyThatKeepsComingIsReadAndOneThatStopsIsDropped) {
    // The page's largest call, sent in pieces with pauses: slow, but never a second without a byte.
    std::string paths = R"({"cmd":"show_main","args":{"paths":[)";
    for (int i = 0; i < 100'000; ++i) {
        if (i) paths += ",";
        paths += "\"C:\\\\Users\\\\me\\\\Pictures\\\\" + std::string(110, 'p') + std::to_string(i) + ".jpg\"";
    }
    paths += "]}}";
    Client slow(host.port());
    slow.send("POST /ipc HTTP/1.1\r\n" + call_headers() + "Content-Length: " + std::to_string(paths.size()) +
              "\r\nConnection: close\r\n\r\n");
    const size_t piece = paths.size() / 6 + 1;
    for (size_t at = 0; at < paths.size(); at += piece) {
        std::this_thread::sleep_for(600ms);
        ASSERT_TRUE(slow.send(std::string_view(paths).substr(at, piece)));
    }
    EXPECT_EQ(body_of(slow.read_all(30s)), R"({"ok":true,"value":null})");

    // One that stops for longer than a second is closed, long before the body's whole time.
    Client stopped(host.port());
    stopped.send("POST /ipc HTTP/1.1\r\n" + call_headers() + "Content-Length: 100\r\n\r\n{\"cmd\"");
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(stopped.closed_within(3s));
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 2s);
}

class ServeHostFirstRequestTest : public Served<OnMemoryMachine> {
protected:
    static ServeLimits limits() {
        ServeLimits limits;
        limits.first_request_time = 300ms;
        return limits;
    }
    ServeHostFirstRequestTest() : Served(limits()) {}
};

TEST_F(ServeHostFirstRequestTest, ConnectionsWithoutTheTokenHaveAShortLimit) {
    Client silent(host.port());
    Client trickling(host.port());
    trickling.send("GET /index.html HTTP/1.1\r\n");
    // One that has shown the token keeps the long idle limit between requests.
    Client kept(host.port());
    const std::string body = R"({"cmd":"show_main"})";
    kept.send("POST /ipc HTTP/1.1\r\n" + call_headers() + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_NE(kept.read_for(300ms).find("Connection: keep-alive"), std::string::npos);
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(silent.closed_within(2s));
    for (int i = 0; i < 20 && trickling.send("X-Slow: 1\r\n") && !trickling.closed_within(50ms); ++i) {
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
    EXPECT_FALSE(kept.closed_within(500ms));
}

}  // namespace
}  // namespace orvik::host::serve
