#include "bridge/commands.h"

#include <cassert>
#include <exception>
#include <memory>

#include "app/app.h"

namespace orvik::bridge {
namespace {

constexpr std::array<CommandInfo, 43> kCommands{{
    {"get_settings", Runs::Task},      {"save_settings", Runs::Task},   {"app_info", Runs::Task},
    {"set_widget_visible", Runs::Task}, {"show_main", Runs::AtOnce},    {"quit_app", Runs::AtOnce},
    {"save_widget_pos", Runs::AtOnce}, {"live_stats", Runs::AtOnce},    {"clean_scan", Runs::Task},
    {"clean_run", Runs::Task},         {"clean_cancel", Runs::AtOnce},  {"clean_details", Runs::AtOnce},
    {"update_rules", Runs::Task},      {"file_icons", Runs::Task},      {"recycle_info", Runs::Task},
    {"empty_recycle", Runs::Task},     {"sys_info", Runs::Task},        {"drives", Runs::Task},
    {"memory_boost", Runs::Task},      {"flush_dns", Runs::Task},       {"speed_test", Runs::Task},
    {"speed_cancel", Runs::AtOnce},    {"power_schedule", Runs::AtOnce}, {"power_cancel", Runs::AtOnce},
    {"power_state", Runs::AtOnce},     {"startup_list", Runs::Task},    {"startup_set", Runs::AtOnce},
    {"services_list", Runs::Task},     {"service_set_start", Runs::Task}, {"service_control", Runs::Task},
    {"menu_list", Runs::Task},         {"menu_set", Runs::AtOnce},      {"restart_explorer", Runs::Task},
    {"winupdate_status", Runs::Task},  {"winupdate_set", Runs::Task},   {"dup_scan", Runs::Task},
    {"dup_delete", Runs::Task},        {"dup_cancel", Runs::AtOnce},    {"dup_no_recycle", Runs::AtOnce},
    {"mig_candidates", Runs::Task},    {"mig_custom", Runs::Task},      {"mig_move", Runs::Task},
    {"mig_restore", Runs::Task},
}};

// Every name is 6 to 18 bytes long, so other lengths fail before any comparison.
int find_command(std::string_view name) {
    if (name.size() < 6 || name.size() > 18) return -1;
    for (size_t i = 0; i < kCommands.size(); ++i)
        if (kCommands[i].name == name) return static_cast<int>(i);
    return -1;
}

Outcome run_work(const Work& work) {
    try {
        return work();
    } catch (const std::exception& error) {
        return Outcome::failure(error.what());
    }
}

}  // namespace

Outcome Outcome::success_text(std::string json_text) {
    Outcome outcome(true, nullptr, {});
    outcome.m_value_text = std::move(json_text);
    return outcome;
}

Json Outcome::value() const {
    if (!m_value_text) return m_value;
    return Json::parse(*m_value_text, nullptr, false);
}

std::string Outcome::value_text() const { return m_value_text ? *m_value_text : to_reply_json(m_value); }

std::string Outcome::reply_text() const {
    std::string text = m_ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
    if (m_ok && m_value_text) {
        // Sized once: growing to a large reply would hold two buffers at once.
        text.reserve(text.size() + m_value_text->size() + 1);
        text += *m_value_text;
    } else {
        nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char>(text), ' ',
                                                  Json::error_handler_t::replace);
        if (m_ok)
            writer.dump(m_value, false, false, 0);
        else
            writer.dump(Json(m_error), false, false, 0);
    }
    text.push_back('}');
    return text;
}

const std::array<CommandInfo, 43>& command_names() { return kCommands; }

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

void CommandTable::bind(std::string_view name, Prepare prepare) {
    int index = find_command(name);
    assert(index >= 0 && "unknown command name");
    if (index >= 0) m_prepare[static_cast<size_t>(index)] = std::move(prepare);
}

void CommandTable::bind_deferred(std::string_view name, PrepareDeferred prepare) {
    int index = find_command(name);
    assert(index >= 0 && kCommands[static_cast<size_t>(index)].runs == Runs::AtOnce);
    if (index >= 0) m_deferred[static_cast<size_t>(index)] = std::move(prepare);
}

bool CommandTable::is_bound(std::string_view name) const {
    int index = find_command(name);
    return index >= 0 && (static_cast<bool>(m_prepare[static_cast<size_t>(index)]) ||
                          static_cast<bool>(m_deferred[static_cast<size_t>(index)]));
}

bool CommandTable::invoke(App& app, std::string_view name, const Json& args, const ReplyFn& reply) const {
    int index = find_command(name);
    if (index < 0) return false;
    const CommandInfo& info = kCommands[static_cast<size_t>(index)];
    if (const PrepareDeferred& deferred = m_deferred[static_cast<size_t>(index)]) {
        try {
            CallArgs call_args(args, info.name);
            deferred(app, call_args, reply);
        } catch (const ArgumentRejected& rejected) {
            reply(Outcome::failure(rejected.what()));
        } catch (const std::exception& error) {
            reply(Outcome::failure(error.what()));
        }
        return true;
    }
    if (!m_prepare[static_cast<size_t>(index)]) return false;
    const Prepare& prepare = m_prepare[static_cast<size_t>(index)];

    if (info.runs == Runs::AtOnce) {
        try {
            CallArgs call_args(args, info.name);
            Work work = prepare(app, call_args);
            reply(run_work(work));
        } catch (const ArgumentRejected& rejected) {
            reply(Outcome::failure(rejected.what()));
        } catch (const std::exception& error) {
            reply(Outcome::failure(error.what()));
        }
        return true;
    }

    // Task: decode inside the task, run the work on the blocking pool, reply from there.
    auto shared_args = std::make_shared<Json>(args);
    app.pools.spawn_task([&app, &prepare, name = info.name, shared_args, reply]() {
        Work work;
        try {
            CallArgs call_args(*shared_args, name);
            work = prepare(app, call_args);
        } catch (const ArgumentRejected& rejected) {
            reply(Outcome::failure(rejected.what()));
            return;
        } catch (const std::exception& error) {
            reply(Outcome::failure(error.what()));
            return;
        }
        auto outcome = std::make_shared<Outcome>(Outcome::success());
        app.pools.run_blocking([work = std::move(work), outcome]() { *outcome = work(); },
                               [outcome, reply](const std::string& failure) {
                                   // The value is handed on as it is, never copied.
                                   if (failure.empty())
                                       reply(*outcome);
                                   else
                                       reply(Outcome::failure(failure));
                               });
    });
    return true;
}

std::optional<std::string> CommandTable::check_arguments(App& app, std::string_view name, const Json& args) const {
    int index = find_command(name);
    if (index < 0 || !m_prepare[static_cast<size_t>(index)]) return std::nullopt;
    try {
        CallArgs call_args(args, kCommands[static_cast<size_t>(index)].name);
        m_prepare[static_cast<size_t>(index)](app, call_args);
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

}  // namespace orvik::bridge
