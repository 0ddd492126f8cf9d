#include "updater/minisign.h"

#include <sodium.h>

#include <cstring>

#include "util/base64.h"
#include "util/text.h"

namespace orvik::updater {
namespace {

static_assert(sizeof(crypto_generichash_state) <= 384, "BLAKE2b state does not fit");

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

Error bad(std::string text) { return Error(ErrorCode::InvalidArgument, std::move(text)); }

bool init_sodium() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Lines split at LF, a CR before it dropped; a final empty line (after the last LF) ignored.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines = text::split(text, '\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (auto& line : lines)
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return lines;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view config_text) {
    auto decoded = util::base64_decode(config_text);
    if (!decoded) return bad("the update key is not Base64");
    auto lines = lines_of(*decoded);
    if (lines.size() != 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted)
        return bad("the update key is not a minisign public key");
    auto key = util::base64_decode(lines[1]);
    if (!key || key->size() != 42 || key->substr(0, 2) != "Ed") return bad("the update key is not an Ed25519 key");
    PublicKey out;
    std::memcpy(out.key_id.data(), key->data() + 2, 8);
    std::memcpy(out.key.data(), key->data() + 10, 32);
    return out;
}

Result<Signature> parse_signature(std::string_view text, bool base64_wrapped) {
    std::string unwrapped;
    if (base64_wrapped) {
        auto decoded = util::base64_decode(text::trim(text));
        if (!decoded) return bad("the signature is not Base64");
        unwrapped = std::move(*decoded);
        text = unwrapped;
    }
    auto lines = lines_of(text);
    if (lines.size() != 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
        lines[2].substr(0, kTrusted.size()) != kTrusted)
        return bad("the signature is not in the minisign format");
    Signature out;
    auto sig = util::base64_decode(lines[1]);
    if (!sig || sig->size() != 74) return bad("the signature line is damaged");
    std::string_view alg = std::string_view(*sig).substr(0, 2);
    if (alg == "ED") out.prehashed = true;
    else if (alg != "Ed") return bad("the signature uses an unknown algorithm");
    std::memcpy(out.key_id.data(), sig->data() + 2, 8);
    std::memcpy(out.signature.data(), sig->data() + 10, 64);
    out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    auto global = util::base64_decode(lines[3]);
    if (!global || global->size() != 64) return bad("the signature's comment signature is damaged");
    std::memcpy(out.global_signature.data(), global->data(), 64);
    return out;
}

PackageHasher::PackageHasher() {
    init_sodium();
    crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(m_state), nullptr, 0, 64);
}

void PackageHasher::update(std::string_view bytes) {
    crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(m_state),
                              reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::array<uint8_t, 64> PackageHasher::finish() {
    std::array<uint8_t, 64> out{};
    crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(m_state), out.data(), out.size());
    return out;
}

Status verify_signature(const PublicKey& key, const Signature& signature, std::string_view file,
                        const std::array<uint8_t, 64>& file_hash) {
    if (!init_sodium()) return Error::other("the signature library could not start");
    if (signature.key_id != key.key_id) return bad("the package was signed with another key");
    const unsigned char* message = signature.prehashed ? file_hash.data()
                                                       : reinterpret_cast<const unsigned char*>(file.data());
    size_t length = signature.prehashed ? file_hash.size() : file.size();
    if (crypto_sign_verify_detached(signature.signature.data(), message, length, key.key.data()) != 0)
        return bad("the package does not match its signature");
    std::string global(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    global += signature.trusted_comment;
    if (crypto_sign_verify_detached(signature.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                                    key.key.data()) != 0)
        return bad("the signature's trusted comment was changed");
    return {};
}

}  // namespace orvik::updater
