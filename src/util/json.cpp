#include "util/json.h"

#include <set>
#include <vector>

namespace orvik {

Result<Json> parse_json_strict(std::string_view text) {
    std::string duplicate;
    // One set of seen keys per open object.
    std::vector<std::set<std::string>> seen;
    auto callback = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start: seen.emplace_back(); break;
        case Json::parse_event_t::object_end:
            if (!seen.empty()) seen.pop_back();
            break;
        case Json::parse_event_t::key:
            if (!seen.empty() && !seen.back().insert(parsed.get<std::string>()).second && duplicate.empty())
                duplicate = parsed.get<std::string>();
            break;
        default: break;
        }
        return true;
    };
    Json value;
    try {
        value = Json::parse(text.begin(), text.end(), callback);
    } catch (const Json::parse_error& error) {
        return Error(ErrorCode::InvalidArgument, error.what());
    }
    if (!duplicate.empty()) return Error(ErrorCode::InvalidArgument, "duplicate field `" + duplicate + "`");
    return value;
}

std::string to_pretty_json(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace orvik
