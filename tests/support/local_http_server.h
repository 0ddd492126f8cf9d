// A tiny HTTP/1.1 server on 127.0.0.1 for tests: every request gets the same canned reply.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

namespace orvik::testing {

class LocalHttpServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        // Announce this many more bytes than sent, then close: a body cut short.
        size_t missing_bytes = 0;
    };

    explicit LocalHttpServer(Reply reply) : m_reply(std::move(reply)), m_acceptor(m_io) {
        asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
        m_acceptor.open(endpoint.protocol());
        m_acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
        m_acceptor.bind(endpoint);
        m_acceptor.listen();
        accept();
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~LocalHttpServer() {
        m_io.stop();
        m_thread.join();
    }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    std::string url(const std::string& path = "/winapp2.ini") const {
        return "http://127.0.0.1:" + std::to_string(m_acceptor.local_endpoint().port()) + path;
    }
    // The request heads received so far.
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_requests;
    }

private:
    void accept() {
        m_acceptor.async_accept([this](std::error_code error, asio::ip::tcp::socket socket) {
            if (error) return;
            serve(socket);
            accept();
        });
    }

    void serve(asio::ip::tcp::socket& socket) {
        std::error_code error;
        std::string head;
        asio::read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n", error);
        if (error) return;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_requests.push_back(head);
        }
        std::string response = "HTTP/1.1 " + std::to_string(m_reply.status) + " Canned\r\nContent-Length: " +
                               std::to_string(m_reply.body.size() + m_reply.missing_bytes) +
                               "\r\nConnection: close\r\n\r\n" + m_reply.body;
        asio::write(socket, asio::buffer(response), error);
        socket.shutdown(asio::ip::tcp::socket::shutdown_both, error);
        socket.close(error);
    }

    Reply m_reply;
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<std::string> m_requests;
};

}  // namespace orvik::testing
