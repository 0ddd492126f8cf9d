// A local stand-in for the speed-test service on 127.0.0.1: GET /__down?bytes=N sends N bytes,
// POST /__up reads the body. Status, extra headers, a delay before the answer, a stall in the
// body, an announced length and throttled rates (shared by all connections, like one link)
// are settable while it runs.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio.hpp>

namespace orvik::testing {

class SpeedServer {
public:
    using Clock = std::chrono::steady_clock;

    struct Request {
        std::string method;
        std::string target;  // path and query
        uint64_t index = 0;  // 0 for the first request the server saw
    };
    struct Answer {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::chrono::milliseconds delay{0};  // before the status line
        // Send this many body bytes, then hold the connection without sending more.
        std::optional<uint64_t> stall_after;
        // The body length announced and sent whatever the request asked (with a stall: a body
        // that never ends).
        std::optional<uint64_t> length;
    };

    SpeedServer() : m_acceptor(m_io) {
        asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
        m_acceptor.open(endpoint.protocol());
        m_acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
        // Small buffers keep the throttled rate close to what a client counts (accepted
        // connections inherit it).
        m_acceptor.set_option(asio::socket_base::receive_buffer_size(128 * 1024));
        m_acceptor.bind(endpoint);
        m_acceptor.listen();
        m_body.assign(1 << 20, 'x');
        m_accept_thread = std::thread([this] { accept_loop(); });
    }
    ~SpeedServer() { stop(); }
    SpeedServer(const SpeedServer&) = delete;
    SpeedServer& operator=(const SpeedServer&) = delete;

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_acceptor.local_endpoint().port()); }

    // How each request is answered (default: 200, no extra headers, no delay).
    void answer_with(std::function<Answer(const Request&)> answer) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_answer = std::move(answer);
    }
    // Bytes per second over all connections together; 0 is unlimited.
    void set_rates(uint64_t down, uint64_t up) {
        m_down.set_rate(down);
        m_up.set_rate(up);
    }
    uint64_t requests() const { return m_requests.load(); }
    uint64_t bytes_sent() const { return m_sent.load(); }
    uint64_t bytes_received() const { return m_received.load(); }

    void stop() {
        if (m_stopped.exchange(true)) return;
        std::error_code ignored;
        {
            // A blocked accept does not notice a close from another thread: wake it with a call.
            asio::ip::tcp::socket poke(m_io);
            poke.connect(m_acceptor.local_endpoint(), ignored);
        }
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (auto& socket : m_sockets) socket->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        }
        if (m_accept_thread.joinable()) m_accept_thread.join();
        m_acceptor.close(ignored);
        std::list<std::thread> threads;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            threads.swap(m_threads);
        }
        for (auto& thread : threads) thread.join();
    }

private:
    // A shared budget of bytes per second: each piece waits for its turn on the link.
    class Throttle {
    public:
        void set_rate(uint64_t rate) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_rate = rate;
            m_next = Clock::now();
        }
        bool limited() {
            std::lock_guard<std::mutex> guard(m_lock);
            return m_rate != 0;
        }
        void take(size_t bytes) {
            Clock::time_point at;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_rate == 0) return;
                auto now = Clock::now();
                // A link idle for a while does not save up a burst.
                if (m_next < now - std::chrono::milliseconds(20)) m_next = now - std::chrono::milliseconds(20);
                at = m_next;
                m_next += std::chrono::nanoseconds(static_cast<int64_t>(bytes * 1e9 / static_cast<double>(m_rate)));
            }
            std::this_thread::sleep_until(at);
        }

    private:
        std::mutex m_lock;
        uint64_t m_rate = 0;
        Clock::time_point m_next = Clock::now();
    };

    void accept_loop() {
        while (!m_stopped.load()) {
            auto socket = std::make_shared<asio::ip::tcp::socket>(m_io);
            std::error_code error;
            m_acceptor.accept(*socket, error);
            if (error) {
                if (m_stopped.load()) return;
                continue;
            }
            if (m_stopped.load()) return;
            socket->set_option(asio::ip::tcp::no_delay(true), error);
            std::lock_guard<std::mutex> guard(m_lock);
            m_sockets.push_back(socket);
            m_threads.emplace_back([this, socket] { serve(*socket); });
        }
    }

    static std::string lower(std::string text) {
        for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    void serve(asio::ip::tcp::socket& socket) {
        std::string buffer;
        std::vector<char> chunk(256 * 1024);
        std::error_code error;
        while (!m_stopped.load()) {
            size_t head_end;
            while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
                size_t got = socket.read_some(asio::buffer(chunk), error);
                if (error) return;
                buffer.append(chunk.data(), got);
            }
            std::string head = buffer.substr(0, head_end);
            buffer.erase(0, head_end + 4);
            Request request;
            request.index = m_requests.fetch_add(1);
            size_t first_space = head.find(' ');
            size_t second_space = head.find(' ', first_space + 1);
            request.method = head.substr(0, first_space);
            request.target = head.substr(first_space + 1, second_space - first_space - 1);
            uint64_t content_length = 0;
            std::string lowered = lower(head);
            if (size_t at = lowered.find("\r\ncontent-length:"); at != std::string::npos)
                content_length = std::strtoull(lowered.c_str() + at + 17, nullptr, 10);

            Answer answer;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_answer) answer = m_answer(request);
            }
            // The request body first (an upload), throttled.
            uint64_t body_left = content_length;
            size_t buffered = static_cast<size_t>(std::min<uint64_t>(body_left, buffer.size()));
            if (buffered) {
                m_up.take(buffered);
                m_received += buffered;
                buffer.erase(0, buffered);
                body_left -= buffered;
            }
            while (body_left > 0) {
                size_t want = static_cast<size_t>(std::min<uint64_t>(body_left, 64 * 1024));
                size_t got = socket.read_some(asio::buffer(chunk.data(), want), error);
                if (error) return;
                m_up.take(got);
                m_received += got;
                body_left -= got;
            }
            for (auto until = Clock::now() + answer.delay; Clock::now() < until && !m_stopped.load();)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (m_stopped.load()) return;

            uint64_t length = 0;
            if (request.method == "GET" && request.target.rfind("/__down", 0) == 0 && answer.status < 400) {
                size_t at = request.target.find("bytes=");
                if (at != std::string::npos) length = std::strtoull(request.target.c_str() + at + 6, nullptr, 10);
            }
            if (answer.length) length = *answer.length;
            std::string response = "HTTP/1.1 " + std::to_string(answer.status) + " Answer\r\nContent-Length: " +
                                   std::to_string(length) + "\r\nContent-Type: application/octet-stream\r\n";
            for (const auto& [name, value] : answer.headers) response += name + ": " + value + "\r\n";
            response += "\r\n";
            asio::write(socket, asio::buffer(response), error);
            if (error) return;
            uint64_t sent = 0;
            while (sent < length) {
                if (answer.stall_after && sent >= *answer.stall_after) {
                    while (!m_stopped.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    return;
                }
                uint64_t limit = answer.stall_after ? std::min(length, *answer.stall_after) : length;
                size_t piece = static_cast<size_t>(std::min<uint64_t>(limit - sent, m_body.size()));
                // Throttled links go in 64 KiB steps so the rate holds over short spans.
                if (m_down.limited()) piece = std::min<size_t>(piece, 64 * 1024);
                m_down.take(piece);
                asio::write(socket, asio::buffer(m_body.data(), piece), error);
                if (error) return;
                sent += piece;
                m_sent += piece;
            }
        }
    }

    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
    std::string m_body;
    std::thread m_accept_thread;
    std::mutex m_lock;
    std::list<std::shared_ptr<asio::ip::tcp::socket>> m_sockets;
    std::list<std::thread> m_threads;
    std::function<Answer(const Request&)> m_answer;
    Throttle m_down, m_up;
    std::atomic<bool> m_stopped{false};
    std::atomic<uint64_t> m_requests{0}, m_sent{0}, m_received{0};
};

}  // namespace orvik::testing
