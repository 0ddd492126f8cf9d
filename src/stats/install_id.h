// The anonymous install identifier: 128 bits as 32 lower-case hex digits, kept in the file
// install-id in the data folder.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace orvik::stats {

inline constexpr std::string_view kInstallIdFile = "install-id";

// The id a file holds: its text trimmed must be exactly 32 hex digits (either case); they come
// back lower-cased. None otherwise.
std::optional<std::string> parse_install_id(std::string_view file_text);

// What a new id is made from: a random 128-bit value (given most significant byte first), the
// process id and the precise time in 100-ns intervals since 1601. None of it is sent.
struct IdEntropy {
    std::optional<std::array<uint8_t, 16>> guid;  // none when no random value could be had
    uint32_t process_id = 0;
    uint64_t filetime = 0;
};
IdEntropy current_entropy();

// BLAKE3 over the value least significant byte first, the process id (4 bytes, least
// significant first) and the time as decimal text; the first 16 bytes of the digest in hex.
std::string make_install_id(const IdEntropy& entropy);

// The stored id, or a new one written to the file (a failed write is ignored: the new id serves
// this run). A file with upper-case digits or white space is used as it is, not rewritten.
std::string read_or_create_install_id(platform::Platform& platform);

}  // namespace orvik::stats
