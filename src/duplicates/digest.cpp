#include "duplicates/digest.h"

#include <blake3.h>

namespace orvik::dup {

struct Blake3::State {
    blake3_hasher hasher;
};

namespace {

// BLAKE3 detects the processor's features on first use into a plain global; hashing once under
// a thread-safe static makes that write happen before any hasher runs on the pools.
void detect_cpu_features_once() {
    static const bool detected = [] {
        blake3_hasher hasher;
        blake3_hasher_init(&hasher);
        uint8_t out[BLAKE3_OUT_LEN];
        blake3_hasher_finalize(&hasher, out, sizeof out);
        return true;
    }();
    (void)detected;
}

}  // namespace

Blake3::Blake3() : m_state(std::make_unique<State>()) {
    detect_cpu_features_once();
    blake3_hasher_init(&m_state->hasher);
}
Blake3::~Blake3() = default;

void Blake3::update(const void* data, size_t size) { blake3_hasher_update(&m_state->hasher, data, size); }

Digest Blake3::finish() const {
    Digest out{};
    blake3_hasher_finalize(&m_state->hasher, out.data(), out.size());
    return out;
}

Digest Blake3::of(std::string_view bytes) {
    Blake3 hasher;
    hasher.update(bytes.data(), bytes.size());
    return hasher.finish();
}

std::string to_hex(const Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (uint8_t byte : digest) {
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 15]);
    }
    return out;
}

}  // namespace orvik::dup
