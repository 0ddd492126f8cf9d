// migrations.json: the folders this program moved, so they can be listed and restored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "util/result.h"

namespace orvik::mig {

struct Record {
    std::string source;  // as moved, trailing separators removed, case kept
    std::string target;
    int64_t time = 0;    // milliseconds since the Unix epoch
    // The moved copy's folder as the move made it, so that a folder put in its place later is
    // not taken for it. None in records of older versions, or where the system gives no identity.
    std::optional<platform::FileIdentity> moved = std::nullopt;
    bool operator==(const Record&) const = default;
};

// The file's records. `damaged` is set when the file exists but cannot be read as records:
// the list is then empty and must not be written back over it.
struct LoadedRecords {
    std::vector<Record> records;
    bool damaged = false;
};

// What a record keeps of the moved copy's identity: none where the system gave none.
std::optional<platform::FileIdentity> kept_identity(const platform::FileIdentity& identity);

std::string migrations_path(platform::Platform& platform);
LoadedRecords load_migrations(platform::Platform& platform);
// Parses the file's text; none when it is not a valid list of records.
std::optional<std::vector<Record>> parse_migrations(std::string_view text);
std::string serialize_migrations(const std::vector<Record>& records);
Status save_migrations(platform::Platform& platform, const std::vector<Record>& records);
// Moves a damaged file aside ("migrations.json.damaged-<ms>") and returns its new path.
Result<std::string> keep_damaged_aside(platform::Platform& platform);
void remove_records_for(std::vector<Record>& records, std::string_view path);

}  // namespace orvik::mig
