#include "stats/install_id.h"

#include <blake3.h>
#include <sodium.h>

#include <chrono>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "util/files.h"
#include "util/text.h"
#include "util/winpath.h"

namespace orvik::stats {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochAsFiletime = 116444736000000000ull;

}  // namespace

std::optional<std::string> parse_install_id(std::string_view file_text) {
    std::string_view id = text::trim(file_text);
    if (id.size() != 32) return std::nullopt;
    for (char c : id)
        if (!is_hex(c)) return std::nullopt;
    return text::ascii_lower(id);
}

IdEntropy current_entropy() {
    IdEntropy e;
    if (sodium_init() >= 0) {
        std::array<uint8_t, 16> value{};
        randombytes_buf(value.data(), value.size());
        e.guid = value;
    }
#ifdef _WIN32
    e.process_id = static_cast<uint32_t>(_getpid());
#else
    e.process_id = static_cast<uint32_t>(::getpid());
#endif
    auto since_unix = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    e.filetime = kUnixEpochAsFiletime + static_cast<uint64_t>(since_unix.count() / 100);
    return e;
}

std::string make_install_id(const IdEntropy& entropy) {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    if (entropy.guid) {
        uint8_t little_endian[16];
        for (size_t i = 0; i < 16; ++i) little_endian[i] = (*entropy.guid)[15 - i];
        blake3_hasher_update(&hasher, little_endian, sizeof(little_endian));
    }
    uint8_t pid[4];
    for (int i = 0; i < 4; ++i) pid[i] = static_cast<uint8_t>(entropy.process_id >> (8 * i));
    blake3_hasher_update(&hasher, pid, sizeof(pid));
    std::string time = std::to_string(entropy.filetime);
    blake3_hasher_update(&hasher, time.data(), time.size());
    uint8_t digest[32];
    blake3_hasher_finalize(&hasher, digest, sizeof(digest));
    static const char* digits = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 16; ++i) {
        id.push_back(digits[digest[i] >> 4]);
        id.push_back(digits[digest[i] & 15]);
    }
    return id;
}

std::string read_or_create_install_id(platform::Platform& platform) {
    std::string path = winpath::join(util::data_dir(platform), kInstallIdFile);
    if (auto text = platform.fs.read_file(path); text.ok())
        if (auto id = parse_install_id(*text)) return *id;
    std::string id = make_install_id(current_entropy());
    (void)platform.fs.write_file(path, id, platform::Flush::No);
    return id;
}

}  // namespace orvik::stats
