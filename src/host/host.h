// What the back end needs of the web-view framework: events to the pages, windows by label,
// the event loop. Implemented by the gtk host (a real window) and the serve host (loopback).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orvik::host {

class Host {
public:
    virtual ~Host() = default;

    // Broadcasts an event to every page and back-end listener. Never waits for the main thread.
    virtual void emit(std::string_view event, std::string payload_json) = 0;
    // Runs `work` on the main thread soon; returns at once.
    virtual void post_to_main(std::function<void()> work) = 0;
    // Ends the event loop with `code`.
    virtual void request_exit(int code) = 0;

    // Window operations by label ("main", "widget"). Unknown labels are ignored; the serve
    // host has no windows and ignores them all.
    virtual void show_window(std::string_view label) = 0;
    virtual void hide_window(std::string_view label) = 0;
    virtual void unminimize_window(std::string_view label) = 0;
    virtual void focus_window(std::string_view label) = 0;
};

}  // namespace orvik::host
