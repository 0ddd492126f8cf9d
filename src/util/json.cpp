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

namespace {

// Builds an ordered_json without merging repeated keys.
class KeepDuplicatesSax {
public:
    KeepDuplicatesSax(size_t max_depth, size_t max_values) : m_max_depth(max_depth), m_values_left(max_values) {}

    bool null() { return put(Json(nullptr)) != nullptr; }
    bool boolean(bool value) { return put(Json(value)) != nullptr; }
    bool number_integer(Json::number_integer_t value) { return put(Json(value)) != nullptr; }
    bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)) != nullptr; }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return put(Json(value)) != nullptr; }
    bool string(Json::string_t& value) { return put(Json(std::move(value))) != nullptr; }
    bool binary(Json::binary_t&) { return fail("binary values are not JSON"); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(Json::string_t& key) {
        m_key = std::move(key);
        return true;
    }
    bool end_object() {
        m_stack.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() {
        m_stack.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        return fail(error.what());
    }

    Json& root() { return m_root; }
    const std::string& error() const { return m_error; }

private:
    bool fail(std::string text) {
        if (m_error.empty()) m_error = std::move(text);
        return false;
    }

    bool open(Json container) {
        if (m_stack.size() >= m_max_depth) return fail("recursion limit exceeded");
        Json* slot = put(std::move(container));
        if (!slot) return false;
        m_stack.push_back(slot);
        return true;
    }

    // Appends to the open container (children never outlive their parent's open phase, so the
    // pointers on the stack stay valid).
    Json* put(Json value) {
        if (m_values_left == 0) {
            fail(std::string(kTooManyJsonValues));
            return nullptr;
        }
        --m_values_left;
        if (m_stack.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Json& top = *m_stack.back();
        if (top.is_array()) {
            auto& array = top.get_ref<Json::array_t&>();
            array.push_back(std::move(value));
            return &array.back();
        }
        auto& object = top.get_ref<Json::object_t&>();
        object.emplace_back(std::move(m_key), std::move(value));  // the vector's, not the map's
        return &object.back().second;
    }

    size_t m_max_depth;
    size_t m_values_left;
    Json m_root;
    std::vector<Json*> m_stack;
    std::string m_key;
    std::string m_error;
};

}  // namespace

Result<Json> parse_json_keeping_duplicates(std::string_view text, size_t max_depth, size_t max_values) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        return Error(ErrorCode::InvalidArgument, "expected value at line 1 column 1");
    KeepDuplicatesSax sax(max_depth, max_values);
    bool parsed = Json::sax_parse(text.begin(), text.end(), &sax, Json::input_format_t::json, true, false);
    if (!parsed) return Error(ErrorCode::InvalidArgument, sax.error().empty() ? "invalid JSON" : sax.error());
    return std::move(sax.root());
}

std::string first_duplicate_key(const Json& object) {
    if (!object.is_object()) return {};
    std::set<std::string> seen;
    for (const auto& [key, value] : object.items())
        if (!seen.insert(key).second) return key;
    return {};
}

std::string to_pretty_json(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

std::string to_reply_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

JsonTextWriter::JsonTextWriter(std::string& out)
    : m_out(out),
      m_scratch(std::string()),
      m_serializer(nlohmann::detail::output_adapter<char>(out), ' ', Json::error_handler_t::replace) {}

void JsonTextWriter::string(std::string_view value) {
    m_scratch.get_ref<std::string&>().assign(value);
    m_serializer.dump(m_scratch, false, false, 0);
}

}  // namespace orvik
