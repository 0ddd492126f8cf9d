#include "app/second_instance.h"

#include "app/main_window.h"
#include "updater/version.h"
#include "util/json.h"

namespace orvik::app {

InstanceNames instance_names(std::string_view identifier) {
    std::string base(identifier);
    return {base + "-sic", base + "-siw", base + "-sim"};
}

std::string encode_hand_over(const HandOver& hand_over) {
    Json message = Json::object();
    message["args"] = hand_over.args;
    message["cwd"] = hand_over.working_dir;
    if (!hand_over.version.empty()) message["version"] = hand_over.version;
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<HandOver> decode_hand_over(std::string_view text) {
    auto parsed = parse_json_strict(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& message = *parsed;
    HandOver out;
    if (message.contains("args")) {
        if (!message["args"].is_array()) return std::nullopt;
        for (const Json& arg : message["args"]) {
            if (!arg.is_string()) return std::nullopt;
            out.args.push_back(arg.get<std::string>());
        }
    }
    if (message.contains("cwd") && message["cwd"].is_string()) out.working_dir = message["cwd"].get<std::string>();
    if (message.contains("version") && message["version"].is_string())
        out.version = message["version"].get<std::string>();
    return out;
}

bool gives_way_to(const HandOver& launch, std::string_view own_version, bool running_is_sign_in_copy) {
    if (!running_is_sign_in_copy || launch.version.empty()) return false;
    // A version either side cannot read is no reason to end.
    return updater::compare_versions(launch.version, own_version).value_or(0) > 0;
}

void on_second_instance(App& app, const HandOver& hand_over) {
    (void)hand_over;
    show_main_window(app);
}

}  // namespace orvik::app
