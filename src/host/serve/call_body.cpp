#include "host/serve/call_body.h"

namespace orvik::host::serve {

ParsedCall read_call(const std::string& body, const std::string& window, size_t max_values) {
    ParsedCall call;
    auto parsed = parse_json_keeping_duplicates(body, 127, max_values);
    if (!parsed && parsed.error().text() == kTooManyJsonValues) {
        call.status = 413;
        call.error = "the call is too large";
        return call;
    }
    const Json* cmd = nullptr;
    if (parsed.ok() && parsed->is_object()) {
        auto found = parsed->find("cmd");
        if (found != parsed->end() && found->is_string()) cmd = &*found;
    }
    if (!cmd) {
        call.status = 400;
        call.error = "the request is not a call";
        return call;
    }
    call.name = cmd->get<std::string>();
    auto args_it = parsed->find("args");
    call.args = std::make_shared<Json>(args_it == parsed->end() ? Json::object() : std::move(*args_it));
    call.label = window;
    if (auto label_it = parsed->find("label"); label_it != parsed->end() && label_it->is_string())
        call.label = label_it->get<std::string>();
    if (call.label.empty()) call.label = "main";
    return call;
}

}  // namespace orvik::host::serve
