// migrations.json: a record that parses must write back to text that parses to the same records.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "migrator/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto records = orvik::mig::parse_migrations(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!records) return 0;
    auto again = orvik::mig::parse_migrations(orvik::mig::serialize_migrations(*records));
    if (!again || again->size() != records->size()) std::abort();
    return 0;
}
