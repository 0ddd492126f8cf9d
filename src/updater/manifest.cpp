#include "updater/manifest.h"

#include "updater/version.h"
#include "util/json.h"
#include "util/text.h"

namespace orvik::updater {
namespace {

Error bad_manifest(std::string text) { return Error(ErrorCode::InvalidArgument, "the update manifest " + std::move(text)); }

const Json* member(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

bool is_https_url(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (!text::istarts_with_ascii(url, scheme)) return false;
    std::string_view rest = url.substr(scheme.size());
    size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    if (authority.find('@') != std::string_view::npos) return false;  // no credentials in update addresses
    return !authority.empty() && authority[0] != ':';
}

Result<Manifest> parse_manifest(std::string_view text, std::string_view platform_key) {
    // The depth limit keeps a hostile manifest from exhausting the stack.
    auto parsed = parse_json_keeping_duplicates(text, 32);
    if (!parsed.ok()) return bad_manifest("is not JSON: " + parsed.error().text());
    const Json& root = *parsed;
    if (!root.is_object()) return bad_manifest("is not an object");
    Manifest m;
    const Json* version = member(root, "version");
    if (!version || !version->is_string() || !parse_semver(version->get<std::string>()))
        return bad_manifest("has no valid version");
    m.version = version->get<std::string>();
    if (const Json* notes = member(root, "notes"); notes && !notes->is_null()) {
        if (!notes->is_string()) return bad_manifest("has notes that are not text");
        m.notes = notes->get<std::string>();
    }
    if (const Json* date = member(root, "pub_date"); date && !date->is_null()) {
        if (!date->is_string()) return bad_manifest("has a date that is not text");
        m.pub_date = date->get<std::string>();
    }
    const Json* platforms = member(root, "platforms");
    if (!platforms || !platforms->is_object()) return bad_manifest("lists no platforms");
    const Json* entry = member(*platforms, std::string(platform_key).c_str());
    if (!entry || !entry->is_object()) return bad_manifest("has no package for " + std::string(platform_key));
    const Json* url = member(*entry, "url");
    const Json* signature = member(*entry, "signature");
    if (!url || !url->is_string() || !is_https_url(url->get<std::string>()))
        return bad_manifest("names a package address that is not https");
    if (!signature || !signature->is_string() || signature->get<std::string>().empty())
        return bad_manifest("has no package signature");
    m.url = url->get<std::string>();
    m.signature = signature->get<std::string>();
    return m;
}

}  // namespace orvik::updater
