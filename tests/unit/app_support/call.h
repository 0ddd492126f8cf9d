// Calls a command through the table and waits for its one reply.
#pragma once

#include <chrono>
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "bridge/commands.h"

namespace orvik::testing {

inline bridge::Outcome call_command(const bridge::CommandTable& table, app::App& app, std::string_view name,
                                 const Json& args = Json::object()) {
    auto promise = std::make_shared<std::promise<bridge::Outcome>>();
    auto replies = std::make_shared<std::atomic<int>>(0);
    auto future = promise->get_future();
    bool handled = table.invoke(app, name, args, [promise, replies](const bridge::Outcome& outcome) {
        if (replies->fetch_add(1) == 0) promise->set_value(outcome);
    });
    if (!handled) return bridge::Outcome::failure(bridge::not_found_text(name));
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "no reply from " << name;
        return bridge::Outcome::failure("timeout");
    }
    return future.get();
}

}  // namespace orvik::testing
