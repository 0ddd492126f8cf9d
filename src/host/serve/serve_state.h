// What the serve host's parts share: its options, event loop, threads, admission, and the calls
// and event streams in flight. Touched on the loop's thread unless said otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/http/fields.hpp>

#include "host/serve/admission.h"
#include "host/serve/http_text.h"
#include "host/serve/serve_host.h"

namespace orvik::host::serve {

class Connection;

enum class TokenShown { no, in_header, in_query, in_cookie };

// An Asio thread pool made at its first use: a start makes no thread it does not need yet
// (under Wine each costs milliseconds before the first page).
class LazyPool {
public:
    explicit LazyPool(size_t threads) : m_threads(threads) {}
    boost::asio::thread_pool& get() {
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
    std::optional<boost::asio::thread_pool> m_pool;
};

struct ServeHost::Impl {
    Impl();

    ServeOptions options;
    // Read by connections as they go, also while `io` drops their handlers at the end, so it is
    // declared before it; once set, connections leave admission alone.
    bool stopping = false;
    boost::asio::io_context io{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running{io.get_executor()};
    Admission admission;
    boost::asio::steady_timer idle_trim{io};
    uint16_t port = 0;
    app::App* app = nullptr;
    const bridge::CommandTable* commands = nullptr;
    std::atomic<int> exit_code{0};
    // Opens and reads local files, so that a slow disk never holds up the loop.
    LazyPool files{2};
    // Parses large calls, one at a time, so that they hold up neither the loop nor each other's memory.
    LazyPool parser{1};
    // Event streams, oldest first.
    std::deque<std::weak_ptr<Connection>> subscribers;
    std::map<uint64_t, std::shared_ptr<Connection>> pending;  // calls waiting for their reply
    uint64_t next_call = 0;
    std::weak_ptr<Impl> self;

    // Adds an event stream; past the cap the oldest goes.
    void add_subscriber(const std::shared_ptr<Connection>& stream);
    // After a load (calls, scans, their replies) the allocator keeps its peak; once the host
    // has been without a waiting call for a moment, that goes back, on the parse thread.
    void trim_when_idle();
    // The Host header names 127.0.0.1, with or without this port.
    bool host_allowed(const boost::beast::http::fields& fields) const;
    // "localhost" with or without this port, as a browser sends it for a typed address.
    bool named_localhost(const boost::beast::http::fields& fields) const;
    // Where a request's head shows the run's token.
    TokenShown token_shown(const boost::beast::http::fields& fields, const Target& target) const;
};

}  // namespace orvik::host::serve
