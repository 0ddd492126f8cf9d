// minisign signatures (Ed25519, the file prehashed with BLAKE2b-512 or, in the legacy form,
// signed whole), checked with libsodium. Parsing is pure; only verify_* touch libsodium.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace orvik::updater {

struct PublicKey {
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = false;  // "ED": the signed message is BLAKE2b-512 of the file
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<uint8_t, 64> global_signature{};  // over signature and trusted comment
};

// The configured key: Base64 of the two-line public-key text ("untrusted comment: ..." and
// the Base64 of "Ed", the key id and the 32-byte key).
Result<PublicKey> parse_public_key(std::string_view config_text);
// The text of a .minisig file: untrusted comment, signature line, trusted comment, global
// signature. `base64_wrapped` when the whole text arrives Base64-encoded (as in a manifest).
Result<Signature> parse_signature(std::string_view text, bool base64_wrapped);

// Incremental BLAKE2b-512, for hashing a package while it downloads.
class PackageHasher {
public:
    PackageHasher();
    void update(std::string_view bytes);
    std::array<uint8_t, 64> finish();

private:
    alignas(64) unsigned char m_state[384];
};

// Checks that `signature` was made by `key` over a file whose bytes are `file` (the legacy
// form needs them) and whose BLAKE2b-512 is `file_hash`. The error says what failed.
Status verify_signature(const PublicKey& key, const Signature& signature, std::string_view file,
                        const std::array<uint8_t, 64>& file_hash);

}  // namespace orvik::updater
