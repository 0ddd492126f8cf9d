// The command bridge: the 43 commands by name, at-once or as tasks, with exactly one reply.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/args.h"
#include "util/json.h"

namespace orvik::app {
struct App;
}

namespace orvik::bridge {

using app::App;

// A reply: a value, or a rejection carrying one text.
class Outcome {
public:
    static Outcome success(Json value = nullptr) { return Outcome(true, std::move(value), {}); }
    // A success whose value the work wrote as JSON text itself (JsonTextWriter): a reply too
    // large to build as a tree first. The text must be one JSON value.
    static Outcome success_text(std::string json_text);
    static Outcome failure(std::string text) { return Outcome(false, nullptr, std::move(text)); }

    bool ok() const { return m_ok; }
    // The value as a tree (read from the text of a success_text).
    Json value() const;
    // The value as compact JSON text, text that is not UTF-8 replaced.
    std::string value_text() const;
    const std::string& error() const { return m_error; }
    // The reply as a host sends it, {"ok":true,"value":...} or {"ok":false,"error":"..."}, with
    // text that is not UTF-8 replaced: written straight from the value, so a large reply's tree
    // is never copied on its way out.
    std::string reply_text() const;

private:
    Outcome(bool ok, Json value, std::string error)
        : m_ok(ok), m_value(std::move(value)), m_error(std::move(error)) {}
    bool m_ok;
    Json m_value;
    std::optional<std::string> m_value_text;  // set by success_text, instead of m_value
    std::string m_error;
};

enum class Runs { AtOnce, Task };

// The work of one call, decoded and ready: runs on the main thread (at once) or on the
// blocking pool (task).
using Work = std::function<Outcome()>;
// Decodes the arguments (throwing ArgumentRejected) and returns the work. Runs on the main
// thread for at-once commands, inside the task for task commands.
using Prepare = std::function<Work(App&, const CallArgs&)>;
using ReplyFn = std::function<void(const Outcome&)>;
// For an at-once command whose answer may take long (it waits for a lock a long run holds):
// decodes the arguments on the calling thread (throwing ArgumentRejected) and takes the reply,
// which it must call exactly once, from any thread.
using PrepareDeferred = std::function<void(App&, const CallArgs&, ReplyFn)>;

struct CommandInfo {
    std::string_view name;
    Runs runs;
};

// Every command of the program, with where it runs.
const std::array<CommandInfo, 43>& command_names();

class CommandTable {
public:
    // Binds a command of command_names(); a name outside it is a programming error.
    void bind(std::string_view name, Prepare prepare);
    // Binds an at-once command that replies later (see PrepareDeferred).
    void bind_deferred(std::string_view name, PrepareDeferred prepare);
    bool is_bound(std::string_view name) const;

    // Handles one call. False when the name is not a bound command: the host then rejects
    // with not_found_text(name). Never waits for a task.
    bool invoke(App& app, std::string_view name, const Json& args, const ReplyFn& reply) const;

    // Decodes a call's arguments without running its work: the rejection text, or none when
    // they decode (also for a name that is not bound, or whose decoding starts its work).
    std::optional<std::string> check_arguments(App& app, std::string_view name, const Json& args) const;

private:
    std::array<Prepare, 43> m_prepare;
    std::array<PrepareDeferred, 43> m_deferred;
};

std::string not_found_text(std::string_view name);


}  // namespace orvik::bridge
