// An HTTPS/1.1 server on 127.0.0.1 for tests, with the TEST-ONLY certificate of
// tests/fixtures/tls (a machine trusts it through machine.json's "trusted_certificates").
// Each path has its own canned reply; a body can go out in slow chunks.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>
#include <asio/ssl.hpp>

namespace orvik::testing {

inline std::string tls_fixture(const std::string& name) { return std::string(ORVIK_SOURCE_DIR) + "/tests/fixtures/tls/" + name; }

class LocalHttpsServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        bool announce_length = true;  // false: no Content-Length, the end of the body closes
        size_t chunk = 0;             // send the body in pieces of this size...
        std::chrono::milliseconds pause{0};  // ...with this pause between them
        std::string location;         // a Location header (for redirects)
        size_t missing_bytes = 0;     // announce this many more bytes than sent: a body cut short
    };

    LocalHttpsServer() : m_tls(asio::ssl::context::tls_server), m_acceptor(m_io) {
        m_tls.use_certificate_chain_file(tls_fixture("test-localhost.pem"));
        m_tls.use_private_key_file(tls_fixture("TEST-ONLY-localhost.key"), asio::ssl::context::pem);
        asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
        m_acceptor.open(endpoint.protocol());
        m_acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
        m_acceptor.bind(endpoint);
        m_acceptor.listen();
        m_thread = std::thread([this] { serve_forever(); });
    }
    ~LocalHttpsServer() {
        m_stopping = true;
        // A blocked accept is woken by one more connection.
        std::error_code error;
        asio::ip::tcp::socket wake(m_io);
        wake.connect(m_acceptor.local_endpoint(), error);
        m_thread.join();
        m_acceptor.close(error);
    }
    LocalHttpsServer(const LocalHttpsServer&) = delete;
    LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;

    void set(const std::string& path, Reply reply) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_routes[path] = std::move(reply);
    }
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(m_acceptor.local_endpoint().port()) + path;
    }
    // The request heads received so far.
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_requests;
    }

private:
    void serve_forever() {
        while (!m_stopping) {
            std::error_code error;
            asio::ip::tcp::socket socket(m_io);
            m_acceptor.accept(socket, error);
            if (error || m_stopping) return;
            serve(std::move(socket));
        }
    }

    void serve(asio::ip::tcp::socket socket) {
        asio::ssl::stream<asio::ip::tcp::socket> stream(std::move(socket), m_tls);
        std::error_code error;
        stream.handshake(asio::ssl::stream_base::server, error);
        if (error) return;
        std::string head;
        asio::read_until(stream, asio::dynamic_buffer(head), "\r\n\r\n", error);
        if (error) return;
        head = head.substr(0, head.find("\r\n\r\n"));
        std::string target = head.substr(head.find(' ') + 1);
        target = target.substr(0, target.find(' '));
        std::string path = target.substr(0, target.find('?'));
        Reply reply;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_requests.push_back(head);
            auto it = m_routes.find(path);
            if (it != m_routes.end()) reply = it->second;
            else reply = Reply{404, "not found"};
        }
        std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " Canned\r\n";
        if (reply.announce_length) response += "Content-Length: " + std::to_string(reply.body.size() + reply.missing_bytes) + "\r\n";
        if (!reply.location.empty()) response += "Location: " + reply.location + "\r\n";
        response += "Connection: close\r\n\r\n";
        asio::write(stream, asio::buffer(response), error);
        size_t step = reply.chunk ? reply.chunk : reply.body.size();
        for (size_t at = 0; at < reply.body.size() && !error; at += step) {
            asio::write(stream, asio::buffer(reply.body.data() + at, std::min(step, reply.body.size() - at)), error);
            if (reply.pause.count()) std::this_thread::sleep_for(reply.pause);
        }
        stream.shutdown(error);
    }

    asio::io_context m_io;
    asio::ssl::context m_tls;
    asio::ip::tcp::acceptor m_acceptor;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::map<std::string, Reply> m_routes;
    std::vector<std::string> m_requests;
};

}  // namespace orvik::testing
