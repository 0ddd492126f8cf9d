// BLAKE3 digests (default mode, 32 bytes) of byte streams.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvik::dup {

using Digest = std::array<uint8_t, 32>;

struct DigestHash {
    size_t operator()(const Digest& digest) const {
        size_t value;
        std::memcpy(&value, digest.data(), sizeof value);
        return value;
    }
};

class Blake3 {
public:
    Blake3();
    ~Blake3();
    Blake3(const Blake3&) = delete;
    Blake3& operator=(const Blake3&) = delete;

    void update(const void* data, size_t size);
    Digest finish() const;

    static Digest of(std::string_view bytes);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

std::string to_hex(const Digest& digest);

}  // namespace orvik::dup
