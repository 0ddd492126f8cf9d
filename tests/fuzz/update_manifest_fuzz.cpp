// The update manifest, its signature text and the versions it names come from the network.
#include <cstdint>
#include <string_view>

#include "updater/manifest.h"
#include "updater/minisign.h"
#include "updater/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto manifest = orvik::updater::parse_manifest(text);
    (void)manifest;
    auto wrapped = orvik::updater::parse_signature(text, true);
    (void)wrapped;
    auto plain = orvik::updater::parse_signature(text, false);
    (void)plain;
    auto key = orvik::updater::parse_public_key(text);
    (void)key;
    size_t cut = text.find('\n');
    if (cut != std::string_view::npos) orvik::updater::compare_versions(text.substr(0, cut), text.substr(cut + 1));
    return 0;
}
