#include "app/second_instance.h"

#include "app/main_window.h"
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
    return out;
}

void on_second_instance(App& app, const HandOver& hand_over) {
    (void)hand_over;
    show_main_window(app);
}

}  // namespace orvik::app
