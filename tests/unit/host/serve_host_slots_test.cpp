#include "unit/host/serve_host_fixture.h"

#include "host/serve/slot_choice.h"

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
    Client waiting(host.port());  // taken into the waiting set at once, where it waits without a slot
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

// `calls` calls, `pause` apart, each answered within `bound`.
void expect_calls_answer_within(uint16_t port, const std::string& headers, int calls, std::chrono::milliseconds bound,
                                std::chrono::milliseconds pause) {
    for (int i = 0; i < calls; ++i) {
        SCOPED_TRACE(i);
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(timed_call(port, headers, 3s), R"({"ok":true,"value":null})");
        EXPECT_LT(std::chrono::steady_clock::now() - started, bound);
        std::this_thread::sleep_for(pause);
    }
}

// `count` connections that send `first` (maybe nothing) and stop, each opened again as soon as
// the host closes it, until the flood is stopped.
class Flood {
public:
    Flood(uint16_t port, int count, std::function<void(Client&)> first) {
        m_thread = std::thread([this, port, count, first = std::move(first)] {
            auto open_one = [&] {
                auto client = std::make_unique<Client>(port);
                first(*client);
                return client;
            };
            std::vector<std::unique_ptr<Client>> clients;
            for (int i = 0; i < count && m_running; ++i) clients.push_back(open_one());
            m_ready = true;
            while (m_running) {
                for (auto& client : clients) {
                    if (!client->closed_within(0ms)) continue;
                    client = open_one();
                    ++m_reopened;
                }
                std::this_thread::sleep_for(1ms);
            }
        });
        while (!m_ready) std::this_thread::sleep_for(10ms);
    }
    ~Flood() { stop(); }

    void stop() {
        m_running = false;
        if (m_thread.joinable()) m_thread.join();
    }
    // How many the host closed.
    int reopened() const { return m_reopened; }

private:
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_ready{false};
    std::atomic<int> m_reopened{0};
    std::thread m_thread;
};

// Long time limits and few slots: only giving up slots, never a clock, lets a call in.
ServeLimits few_slots() {
    ServeLimits limits;
    limits.max_connections = 4;
    limits.max_waiting = 10;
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
    // The oldest ones made room among those waiting.
    EXPECT_TRUE(silent.front()->closed_within(1s));
    EXPECT_FALSE(silent.back()->closed_within(100ms));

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
    expect_calls_answer_within(host.port(), call_headers(), 6, 1s, 500ms);
    running = false;
    trickle.join();
    // The host did close half-sent requests to make room.
    EXPECT_GT(reopened.load(), 0);
}

TEST_F(ServeHostTrickleTest, StalledCallBodiesHoldNoSlotAgainstACall) {
    // 300 connections that show the token, send a head and half a body and stop, reopened
    // (the same again) whenever the host closes one: a runaway script of the page.
    const std::string half_a_call = "POST /ipc HTTP/1.1\r\n" + call_headers() + "Content-Length: 100\r\n\r\n" +
                                    R"({"cmd":"show_main","args":{},"pad":")" + std::string(13, 'x');
    Flood stalling(host.port(), 300, [&](Client& client) { client.send(half_a_call); });
    expect_calls_answer_within(host.port(), call_headers(), 5, 2s, 300ms);
    stalling.stop();
    EXPECT_GT(stalling.reopened(), 0);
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

// Few slots, long time limits and room for every connection to wait: a flood reaches no slot
// it should not.
class ServeHostWaitingTest : public Served<OnMemoryMachine> {
protected:
    static ServeLimits limits() {
        ServeLimits limits;
        limits.max_connections = 4;
        limits.first_request_time = 30s;
        return limits;
    }
    ServeHostWaitingTest() : Served(limits()) {}
};

TEST_F(ServeHostWaitingTest, ConnectionsThatSendNothingOrAByteKeepNoCallWaiting) {
    struct Case {
        const char* name;
        std::string first;
    };
    for (const Case& flooding : {Case{"silent", ""}, Case{"one byte", "G"}}) {
        SCOPED_TRACE(flooding.name);
        // Fifty times the slots, without the token, reopened when closed.
        Flood flood(host.port(), 200, [&](Client& client) {
            if (!flooding.first.empty()) client.send(flooding.first);
        });
        expect_calls_answer_within(host.port(), call_headers(), 5, 500ms, 100ms);
    }
}

TEST_F(ServeHostWaitingTest, ABodyThatKeepsComingIsReadWhileOthersStall) {
    const std::string head_with_token = "POST /ipc HTTP/1.1\r\n" + call_headers();
    struct Case {
        const char* name;
        int count;
        std::string first;
    };
    const Case cases[] = {
        // Twice the slots, with the token, each stopped half-way through its body.
        {"stalled bodies", 8,
         head_with_token + "Content-Length: 100\r\n\r\n" + R"({"cmd":"show_main","args":{},"pad":")" + std::string(13, 'x')},
        // Many times the slots, without the token, silent.
        {"silent", 50, ""},
    };
    for (const Case& flooding : cases) {
        SCOPED_TRACE(flooding.name);
        // A call of 3 kB in six pieces, 0.4 s apart: well within the body's idle limit. It has
        // its slot before the others come.
        std::string body = R"({"cmd":"show_main","args":{},"pad":")" + std::string(3000, 'p') + "\"}";
        const size_t piece = body.size() / 6 + 1;
        Client steady(host.port());
        bool sent = steady.send(head_with_token + "Content-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n\r\n" + body.substr(0, piece));
        Flood flood(host.port(), flooding.count, [&](Client& client) {
            if (!flooding.first.empty()) client.send(flooding.first);
        });
        for (size_t at = piece; sent && at < body.size(); at += piece) {
            std::this_thread::sleep_for(400ms);
            sent = steady.send(std::string_view(body).substr(at, piece));
        }
        EXPECT_TRUE(sent);
        EXPECT_EQ(body_of(steady.read_all(5s)), R"({"ok":true,"value":null})");
    }
}

// A slot holder as admission sees it.
struct HeldSlot final : SlotHolder {
    bool has_token = false;
    std::chrono::milliseconds held_for{1000};
    bool unread = false;
    std::optional<std::chrono::milliseconds> idle_for;  // kept-alive, waiting for its next request
    std::optional<std::chrono::milliseconds> body_stalled_for;
    uint64_t body_received = 0;
    std::chrono::steady_clock::time_point now;

    bool authenticated() const override { return has_token; }
    bool has_unread_request() override { return unread; }
    std::chrono::steady_clock::time_point slot_given_at() const override { return now - held_for; }
    bool silent() override { return idle_for && *idle_for >= ServeLimits{}.silent_grace; }
    std::chrono::steady_clock::time_point waiting_since() const override { return now - idle_for.value_or(0ms); }
    std::optional<StalledBody> stalled_body() override {
        if (!body_stalled_for) return std::nullopt;
        return StalledBody{now - *body_stalled_for, body_received};
    }
    void close() override {}
};

TEST(ServeSlotChoiceTest, ARequestTakesOnlyASlotItMay) {
    auto head_coming = [](std::chrono::milliseconds held, bool unread = false) {
        HeldSlot slot;
        slot.held_for = held;
        slot.unread = unread;
        return slot;
    };
    auto body = [](std::chrono::milliseconds stalled, uint64_t received) {
        HeldSlot slot;
        slot.has_token = true;
        slot.body_stalled_for = stalled;
        slot.body_received = received;
        return slot;
    };
    auto kept_alive = [](std::chrono::milliseconds idle) {
        HeldSlot slot;
        slot.has_token = true;
        slot.idle_for = idle;
        return slot;
    };
    struct Case {
        const char* name;
        std::vector<HeldSlot> slots;
        RequestStart taker;
        int taken;  // index into slots, -1: none
    };
    const RequestStart in_hand = RequestStart::call_in_hand, body_coming = RequestStart::token_shown,
                       no_token = RequestStart::without_token, trickling = RequestStart::head_coming;
    const Case cases[] = {
        {"a head still coming past its grace, to a whole head", {body(900ms, 10), head_coming(60ms)}, no_token, 1},
        {"not to another head still coming", {head_coming(900ms)}, trickling, -1},
        {"the oldest such head first", {head_coming(60ms), head_coming(900ms)}, body_coming, 1},
        {"not within its grace", {head_coming(10ms)}, in_hand, -1},
        {"not while what it sent waits to be read", {head_coming(900ms, true)}, in_hand, -1},
        {"a body close to its idle limit, not to a request without the token", {body(900ms, 10)}, no_token, -1},
        {"a body close to its idle limit, to one with the token", {body(900ms, 10)}, body_coming, 0},
        {"not a body still coming in pauses", {body(600ms, 10)}, in_hand, -1},
        {"the body that has received least first", {body(950ms, 4000), body(850ms, 40), body(990ms, 400)}, in_hand, 1},
        {"a kept-alive one idle past its grace, not to a request without the token", {kept_alive(1s)}, no_token, -1},
        {"a kept-alive one idle past its grace, to one with the token", {kept_alive(100ms), kept_alive(1s)}, in_hand, 1},
        {"a body about to be dropped before a kept-alive one", {kept_alive(1s), body(900ms, 10)}, in_hand, 1},
    };
    auto now = std::chrono::steady_clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HeldSlot> slots = c.slots;
        std::vector<SlotHolder*> holders;
        for (HeldSlot& slot : slots) {
            slot.now = now;
            holders.push_back(&slot);
        }
        SlotHolder* taken = slot_to_take(holders, ServeLimits{}, c.taker, now);
        EXPECT_EQ(taken, c.taken < 0 ? nullptr : holders[static_cast<size_t>(c.taken)]);
    }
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
