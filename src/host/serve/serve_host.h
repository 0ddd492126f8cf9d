// The loopback host: the back end behind 127.0.0.1 for a browser and the end-to-end tests.
//   POST /ipc            X-Orvik-Token header; body {"label", "cmd", "args"} (label "main"
//                        unless the body or X-Orvik-Window names another window);
//                        reply {"ok":true,"value":V} or {"ok":false,"error":TEXT}
//   GET  /events?token=  server-sent events: "event: NAME" and "data: PAYLOAD"
//   GET  /<asset path>   the embedded interface; ?token= on the first page, then a cookie
// Every request must carry the run's token and name 127.0.0.1 in its Host header; anything
// else gets a bare 403.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/permissions.h"
#include "host/host.h"
#include "bridge/commands.h"
#include "app/startup.h"
#include "util/result.h"

namespace orvik::host::serve {

struct ServeOptions {
    uint16_t port = 0;  // 0: a free port
    std::string token;  // empty: a fresh random one
    std::string content_security_policy;
    config::Capability capability;  // which windows and framework calls pages may use
};

// 32 bytes from the operating system's random source, as hex.
std::string random_token();

class ServeHost final : public Host {
public:
    explicit ServeHost(ServeOptions options);
    ~ServeHost() override;

    // Binds 127.0.0.1. The error text says why it could not.
    Status listen();
    uint16_t port() const;
    const std::string& token() const;
    // http://127.0.0.1:PORT/index.html?token=TOKEN
    std::string url() const;

    // Calls go to `commands` with `app`; both must outlive the event loop.
    void attach(app::App& app, const bridge::CommandTable& commands);
    // The event loop on the calling thread, until request_exit; gives the exit code.
    int run();

    void emit(std::string_view event, std::string payload_json) override;
    void post_to_main(std::function<void()> work) override;
    void request_exit(int code) override;
    void show_window(std::string_view) override {}
    void hide_window(std::string_view) override {}
    void unminimize_window(std::string_view) override {}
    void focus_window(std::string_view) override {}

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

// The serve host's entry for start-up: ORVIK_SERVE_PORT or a free port, the address printed
// as one line on standard output.
int run_serve_host(app::Startup& startup);

}  // namespace orvik::host::serve
