#include "migrator/records.h"

#include <limits>
#include <set>

#include "migrator/folder_ops.h"
#include "util/files.h"
#include "util/json.h"
#include "util/winpath.h"

namespace orvik::mig {
namespace {

constexpr int kMaxDepth = 128;

std::optional<int64_t> as_time(const Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
    if (value.is_number_unsigned() && value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return static_cast<int64_t>(value.get<uint64_t>());
    return std::nullopt;
}

std::optional<uint64_t> as_id(const Json& value) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer() && value.get<int64_t>() >= 0) return static_cast<uint64_t>(value.get<int64_t>());
    return std::nullopt;
}

// {"volume": N, "file": N}; none when malformed.
std::optional<platform::FileIdentity> parse_identity(const Json& value) {
    if (!value.is_object() || value.size() != 2) return std::nullopt;
    auto volume = value.find("volume");
    auto file = value.find("file");
    if (volume == value.end() || file == value.end()) return std::nullopt;
    auto v = as_id(*volume);
    auto f = as_id(*file);
    if (!v || !f) return std::nullopt;
    return platform::FileIdentity{*v, *f};
}

std::optional<Record> parse_record(const Json& element) {
    if (element.is_array()) {
        if (element.size() != 3 || !element[0].is_string() || !element[1].is_string()) return std::nullopt;
        auto time = as_time(element[2]);
        if (!time) return std::nullopt;
        return Record{element[0].get<std::string>(), element[1].get<std::string>(), *time, std::nullopt};
    }
    if (!element.is_object()) return std::nullopt;
    auto source = element.find("source");
    auto target = element.find("target");
    auto time = element.find("time");
    if (source == element.end() || target == element.end() || time == element.end()) return std::nullopt;
    if (!source->is_string() || !target->is_string()) return std::nullopt;
    auto ms = as_time(*time);
    if (!ms) return std::nullopt;
    Record record{source->get<std::string>(), target->get<std::string>(), *ms, std::nullopt};
    if (auto identity = element.find("identity"); identity != element.end()) {
        record.moved = parse_identity(*identity);
        if (!record.moved) return std::nullopt;
    }
    return record;
}

}  // namespace

std::optional<platform::FileIdentity> kept_identity(const platform::FileIdentity& identity) {
    if (identity == platform::FileIdentity{}) return std::nullopt;
    return identity;
}

std::string migrations_path(platform::Platform& platform) {
    return util::data_file(platform, util::DataFile::Migrations);
}

std::optional<std::vector<Record>> parse_migrations(std::string_view text) {
    // A byte-order mark is not JSON whitespace; the reader would skip it, so refuse it here.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    bool too_deep = false;
    bool repeated_key = false;
    std::vector<std::set<std::string>> keys;
    auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (depth > kMaxDepth) too_deep = true;
        if (event == Json::parse_event_t::object_start) keys.emplace_back();
        if (event == Json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
        if (event == Json::parse_event_t::key && !keys.empty()) {
            const auto& key = parsed.get_ref<const std::string&>();
            if ((key == "source" || key == "target" || key == "time" || key == "identity" || key == "volume" ||
                 key == "file") &&
                !keys.back().insert(key).second)
                repeated_key = true;
        }
        return true;
    };
    Json root;
    try {
        root = Json::parse(text.begin(), text.end(), callback);
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    if (too_deep || repeated_key || !root.is_array()) return std::nullopt;
    std::vector<Record> records;
    for (const auto& element : root) {
        auto record = parse_record(element);
        if (!record) return std::nullopt;
        records.push_back(std::move(*record));
    }
    return records;
}

LoadedRecords load_migrations(platform::Platform& platform) {
    auto bytes = platform.fs.read_file(migrations_path(platform));
    if (!bytes.ok()) return {};
    auto records = parse_migrations(*bytes);
    if (!records) return {{}, true};
    return {std::move(*records), false};
}

std::string serialize_migrations(const std::vector<Record>& records) {
    if (records.empty()) return "[]";
    std::string out = "[";
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& record = records[i];
        out += i == 0 ? "\n  {" : ",\n  {";
        out += "\n    \"source\": " + Json(record.source).dump(-1, ' ', false, Json::error_handler_t::replace);
        out += ",\n    \"target\": " + Json(record.target).dump(-1, ' ', false, Json::error_handler_t::replace);
        out += ",\n    \"time\": " + std::to_string(record.time);
        if (record.moved)
            out += ",\n    \"identity\": {\"volume\": " + std::to_string(record.moved->volume) +
                   ", \"file\": " + std::to_string(record.moved->file) + "}";
        out += "\n  }";
    }
    out += "\n]";
    return out;
}

Status save_migrations(platform::Platform& platform, const std::vector<Record>& records) {
    return util::write_atomic(platform.fs, migrations_path(platform), serialize_migrations(records));
}

Result<std::string> keep_damaged_aside(platform::Platform& platform) {
    std::string path = migrations_path(platform);
    std::string aside = path + ".damaged-" + std::to_string(platform.clock.unix_ms());
    TRY_STATUS(platform.fs.rename(path, aside, platform::Replace::No));
    return aside;
}

void remove_records_for(std::vector<Record>& records, std::string_view path) {
    std::erase_if(records, [&](const Record& record) { return ascii_iequals(record.source, path); });
}

}  // namespace orvik::mig
