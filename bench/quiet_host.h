// A host for benchmarks: events go nowhere, posted work runs at once.
#pragma once

#include <functional>
#include <string>
#include <string_view>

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
