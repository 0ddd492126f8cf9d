// A host for benchmarks: no windows, events dropped, work for the main thread run at once.
#pragma once

#include "host/host.h"

namespace orvik::bench {

class QuietHost final : public host::Host {
public:
    void emit(std::string_view, std::string) override {}
    void post_to_main(std::function<void()> work) override { work(); }
    void request_exit(int) override {}
    void show_window(std::string_view) override {}
    void hide_window(std::string_view) override {}
    void unminimize_window(std::string_view) override {}
    void focus_window(std::string_view) override {}
};

}  // namespace orvik::bench
