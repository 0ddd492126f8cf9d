// The loopback host: the back end behind 127.0.0.1 for a browser and the end-to-end tests.
//   POST /ipc            X-Orvik-Token header; body {"label", "cmd", "args"} (label "main"
//                        unless the body or X-Orvik-Window names another window);
//                        reply {"ok":true,"value":V} or {"ok":false,"error":TEXT}
//   GET  /events?token=  server-sent events: "event: NAME" and "data: PAYLOAD"
//   GET  /asset?path=    a local picture (the asset protocol), streamed
//   GET  /favicon.ico    the program's icon
//   GET  /<asset path>   the embedded interface; ?token= on the first page, then a cookie
// Every request must carry the run's token and name 127.0.0.1 in its Host header, both read
// from the request's head before any body; anything else gets a 403 (a page saying which
// address to open when only the token is missing from a page request).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "config/permissions.h"
#include "host/host.h"
#include "bridge/commands.h"
#include "app/startup.h"
#include "util/result.h"

namespace orvik::host::serve {

// What one local program may hold of the host.
struct ServeLimits {
    // Between requests on a kept-alive connection.
    std::chrono::milliseconds idle_time{60'000};
    // For a request's head once it has begun, and again for a call's body.
    std::chrono::milliseconds request_time{10'000};
    // A call's body that stops coming for this long is dropped: a client sends its body at
    // once, so one that stalls has stopped, and must not keep its slot for the whole body time.
    std::chrono::milliseconds body_idle_time{1'000};
    // A call's body with no byte for this long, nor any to read, is close to being dropped
    // anyway: its slot may go to a connection that has shown the token when every slot is taken
    // (the body that has received least first). A body that keeps coming, in pauses well under
    // its idle time, is never taken.
    std::chrono::milliseconds body_yield_time{800};
    // A connection that has not yet shown the token: from its opening to the end of its first
    // request's head. A browser sends at once; a silent one must not wait for long.
    std::chrono::milliseconds first_request_time{5'000};
    // A kept-alive connection keeps its slot this long into its silence between requests
    // before a request that has shown the token may take it; a silent waiting connection is
    // closed for room before this only when no other may go.
    std::chrono::milliseconds silent_grace{250};
    // One that has not shown the token keeps its slot only this long from being given it: a
    // client that has the token sends its head at once, so a head still unfinished by then is
    // trickling in, and many such would otherwise keep calls waiting.
    std::chrono::milliseconds begun_head_grace{50};
    // For each write of an answer (each block of a streamed file).
    std::chrono::milliseconds write_time{10'000};
    // Connections with a slot: those whose request has begun, other than event streams. A
    // connection that has sent nothing holds none. When all are taken, a request whose whole
    // head has come takes the slot of the oldest one that has not shown the token (a head still
    // coming); one that has shown the token may also take that of a body close to its idle
    // limit, else of the longest-idle kept-alive one. Otherwise it waits until a slot is free.
    size_t max_connections = 64;
    // Accepted connections without a slot: silent ones, and requests that have begun while
    // every slot was taken. The host takes the system's queue into this set at once; when it is
    // full the oldest silent one past `silent_grace` goes, else the oldest with a head still
    // coming, without the token, with a body still coming, else the oldest silent one; a call
    // in hand stays. Each costs a descriptor and a few hundred bytes, no buffer.
    size_t max_waiting = 512;
    // Open event streams (a window each); a new one past this drops the oldest.
    size_t max_event_streams = 16;
    // A call's body: the largest real one is dup_delete with every copy of a large scan
    // chosen (100,000 paths of about 160 bytes as JSON).
    size_t max_call_bytes = 16 * 1024 * 1024;
    // JSON values in one call (the same dup_delete holds 100,000): what parsing may cost.
    size_t max_call_values = 400'000;
};

struct ServeOptions {
    uint16_t port = 0;  // 0: a free port
    std::string token;  // empty: a fresh random one
    std::string content_security_policy;
    config::Capability capability;  // which windows and framework calls pages may use
    ServeLimits limits;
    // Called once, on the loop, when the first page has been answered: work that a start
    // defers until its interface is served begins then.
    std::function<void()> on_first_page;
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
    // The desktop around the browser (the Windows program without its web view): its tray
    // icon, native dialogs, opener and the browser window itself. Without one the window calls
    // do nothing and the page's facilities answer as a plain browser's.
    void set_desktop(Host* desktop) { m_desktop = desktop; }

    void show_window(std::string_view label) override;
    void hide_window(std::string_view label) override;
    void unminimize_window(std::string_view label) override;
    void focus_window(std::string_view label) override;
    bool has_window(std::string_view label) override;
    void minimize_window(std::string_view label) override;
    Status set_tray_menu(const std::vector<MenuEntry>& entries) override;
    void set_tray_checked(std::string_view id, bool checked) override;
    void open_dialog(std::string_view label, const Json& options, std::function<void(Json)> done) override;
    Status open_url(std::string_view url) override;
    Status reveal_item(std::string_view path) override;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
    Host* m_desktop = nullptr;
};

// What a program around the serve host adds to its run.
struct ServeRun {
    // Called once the host listens, with its address and the application it serves.
    std::function<void(const std::string& url, app::App& app)> on_listening;
    // Called when the loop has ended, while the application still exists.
    std::function<void()> on_stopped;
    // See ServeOptions::on_first_page.
    std::function<void()> on_first_page;
    // See ServeHost::set_desktop.
    Host* desktop = nullptr;
};

// The serve host's entry for start-up: ORVIK_SERVE_PORT or a free port, the address printed
// as one line on standard output.
int run_serve_host(app::Startup& startup, const ServeRun& run = {});

}  // namespace orvik::host::serve
