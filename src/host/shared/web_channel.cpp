#include "host/shared/web_channel.h"

namespace orvik::host {

std::optional<PageCall> parse_page_call(std::string_view text) {
    auto parsed = parse_json_strict(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& message = *parsed;
    if (!message.contains("id") || !message["id"].is_number_unsigned()) return std::nullopt;
    if (!message.contains("cmd") || !message["cmd"].is_string()) return std::nullopt;
    PageCall call;
    call.id = message["id"].get<uint64_t>();
    call.cmd = message["cmd"].get<std::string>();
    call.args = message.contains("args") ? message["args"] : Json::object();
    if (!call.args.is_object()) return std::nullopt;
    return call;
}

std::string reply_message(uint64_t id, const bridge::Outcome& outcome) {
    // The reply's own text follows the id, so a large value is not built again as a tree.
    std::string text = outcome.reply_text();
    return "{\"id\":" + std::to_string(id) + "," + text.substr(1);
}

std::string event_message(std::string_view event, std::string_view payload_json) {
    Json name(std::string{event});
    // The payload is already JSON text; it goes in as it is.
    return "{\"event\":" + name.dump(-1, ' ', false, Json::error_handler_t::replace) + ",\"payload\":" +
           (payload_json.empty() ? std::string("null") : std::string(payload_json)) + "}";
}

}  // namespace orvik::host
