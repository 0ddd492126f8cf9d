// Test doubles that come in through the Platform or the Host, never through a global.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "platform/clock.h"

namespace orvik::testing {

// A clock that moves only when told to.
class FakeClock final : public platform::Clock {
public:
    std::chrono::steady_clock::time_point monotonic() override { return m_now; }
    int64_t unix_ms() override { return m_unix_ms; }
    int32_t local_offset_minutes() override { return m_offset_minutes; }

    void advance(std::chrono::nanoseconds by) { m_now += by; m_unix_ms += std::chrono::duration_cast<std::chrono::milliseconds>(by).count(); }
    void set_unix_ms(int64_t ms) { m_unix_ms = ms; }
    void set_local_offset_minutes(int32_t minutes) { m_offset_minutes = minutes; }

private:
    std::chrono::steady_clock::time_point m_now{std::chrono::hours(1000)};
    int64_t m_unix_ms = 1'765'000'000'000;
    int32_t m_offset_minutes = 0;
};

// Records every event; runs posted work at once.
class RecordingHost final : public host::Host {
public:
    struct Event {
        std::string name;
        std::string payload;
    };

    void emit(std::string_view event, std::string payload_json) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back({std::string(event), std::move(payload_json)});
    }
    void post_to_main(std::function<void()> work) override { work(); }
    void request_exit(int code) override { exit_code = code; }
    void show_window(std::string_view label) override { window_calls.push_back("show " + std::string(label)); }
    void hide_window(std::string_view label) override { window_calls.push_back("hide " + std::string(label)); }
    void unminimize_window(std::string_view label) override {
        window_calls.push_back("unminimize " + std::string(label));
    }
    void focus_window(std::string_view label) override { window_calls.push_back("focus " + std::string(label)); }

    std::vector<Event> events() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events;
    }
    std::vector<Event> events_named(std::string_view name) {
        std::vector<Event> out;
        for (auto& e : events())
            if (e.name == name) out.push_back(e);
        return out;
    }

    int exit_code = -1;
    std::vector<std::string> window_calls;

private:
    std::mutex m_lock;
    std::vector<Event> m_events;
};

}  // namespace orvik::testing
