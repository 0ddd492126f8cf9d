// startup_list, startup_set, services_list, service_set_start, service_control, menu_list,
// menu_set and restart_explorer.
#include "app/command_registration.h"
#include "optimizer/context_menu.h"
#include "optimizer/explorer.h"
#include "optimizer/services.h"
#include "optimizer/startup.h"

namespace orvik::optimizer {
namespace {

bridge::Outcome reply(const Status& status) {
    return status.ok() ? bridge::Outcome::success() : bridge::Outcome::failure(status.error().text());
}

template <typename Row, typename ToJson>
Json rows_json(const std::vector<Row>& rows, ToJson to_json) {
    Json list = Json::array();
    for (const auto& row : rows) list.push_back(to_json(row));
    return list;
}

}  // namespace

void register_commands(bridge::CommandTable& table) {
    table.bind("startup_list", [](app::App& app, const bridge::CallArgs&) -> bridge::Work {
        return [&app]() {
            return bridge::Outcome::success(rows_json(list_startup_items(app.platform), startup_item_json));
        };
    });
    table.bind("startup_set", [](app::App& app, const bridge::CallArgs& args) -> bridge::Work {
        auto id = args.get<std::string>("id");
        bool enabled = args.get<bool>("enabled");
        return [&app, id, enabled]() { return reply(startup_set(app.platform, id, enabled)); };
    });
    table.bind("services_list", [](app::App& app, const bridge::CallArgs&) -> bridge::Work {
        return [&app]() { return bridge::Outcome::success(rows_json(list_services(app.platform), service_item_json)); };
    });
    table.bind("service_set_start", [](app::App& app, const bridge::CallArgs& args) -> bridge::Work {
        auto name = args.get<std::string>("name");
        auto start = args.get<std::string>("start");
        return [&app, name, start]() { return reply(change_service_start(app.platform, name, start)); };
    });
    table.bind("service_control", [](app::App& app, const bridge::CallArgs& args) -> bridge::Work {
        auto name = args.get<std::string>("name");
        bool run = args.get<bool>("run");
        return [&app, name, run]() { return reply(control_service(app.platform, name, run)); };
    });
    table.bind("menu_list", [](app::App& app, const bridge::CallArgs&) -> bridge::Work {
        return [&app]() {
            return bridge::Outcome::success(rows_json(list_menu_items(app.platform), context_menu_item_json));
        };
    });
    table.bind("menu_set", [](app::App& app, const bridge::CallArgs& args) -> bridge::Work {
        auto id = args.get<std::string>("id");
        bool enabled = args.get<bool>("enabled");
        return [&app, id, enabled]() { return reply(menu_set(app.platform, id, enabled)); };
    });
    table.bind("restart_explorer", [](app::App& app, const bridge::CallArgs&) -> bridge::Work {
        return [&app]() {
            return bridge::Outcome::success(explorer_restart_name(restart_explorer_blocking(app.platform)));
        };
    });
}

}  // namespace orvik::optimizer
