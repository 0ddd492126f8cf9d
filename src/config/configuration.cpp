#include "config/configuration.h"

#include <cctype>
#include <cstdlib>

namespace orvik::config {
namespace {

// The maker's update manifest. The host is a placeholder of the reserved .example domain
// until the release server exists; ORVIK_UPDATE_ENDPOINT overrides it.
constexpr const char* kDefaultUpdateEndpoint = "https://updates.orvik.example/orvik-cleaner/latest.json";
// Ed25519 public key (minisign layout) that update packages are signed with.
constexpr const char* kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDgzNDZEMzUzNjgzMTlDMTAKUldRUW5ERm9VOU5HZzFtcVRpczloUFVqYjRaNHNuOVpqQ2c2Mkg2Q0ppbXFhSU1xVHMvdm5ZK0EK";

bool is_number(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return s.size() == 1 || s[0] != '0';
}

bool is_identifiers(std::string_view s, bool numeric_rules) {
    if (s.empty()) return false;
    size_t start = 0;
    while (true) {
        size_t dot = s.find('.', start);
        std::string_view part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty()) return false;
        bool all_digits = true;
        for (char c : part) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
            if (!std::isdigit(static_cast<unsigned char>(c))) all_digits = false;
        }
        if (numeric_rules && all_digits && part.size() > 1 && part[0] == '0') return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// http(s)://host[:port][/...] with a non-empty host.
bool is_dev_url(std::string_view url) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (url.substr(0, scheme.size()) != scheme) continue;
        std::string_view rest = url.substr(scheme.size());
        std::string_view authority = rest.substr(0, rest.find('/'));
        std::string_view host = authority.substr(0, authority.rfind(':'));
        if (host.empty()) return false;
        if (authority.size() > host.size() && !is_number(authority.substr(host.size() + 1))) return false;
        return true;
    }
    return false;
}

WindowConfig main_window() {
    WindowConfig w;
    w.label = "main";
    w.create = true;
    w.url = "index.html";
    w.title = kProductName;
    w.width = 1100;
    w.height = 780;
    w.min_width = 1100;
    w.min_height = 780;
    w.center = true;
    w.resizable = false;
    w.maximizable = false;
    w.minimizable = true;
    w.closable = true;
    w.focus = true;
    w.visible = false;
    w.decorations = false;
    w.transparent = false;
    w.shadow = true;
    w.skip_taskbar = false;
    w.drag_drop_enabled = true;
    w.zoom_hotkeys_enabled = false;
    return w;
}

}  // namespace

std::string content_security_policy() {
    return std::string("default-src 'self'; img-src 'self' data: asset: ") + kAssetHttpOrigin +
           "; style-src 'self' 'unsafe-inline'; font-src 'self' data:";
}

bool is_semver(std::string_view text) {
    std::string_view core = text;
    std::string_view build, pre;
    if (size_t plus = core.find('+'); plus != std::string_view::npos) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
        if (!is_identifiers(build, false)) return false;
    }
    if (size_t dash = core.find('-'); dash != std::string_view::npos) {
        pre = core.substr(dash + 1);
        core = core.substr(0, dash);
        if (!is_identifiers(pre, true)) return false;
    }
    int parts = 0;
    size_t start = 0;
    while (true) {
        size_t dot = core.find('.', start);
        if (!is_number(core.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)))
            return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 3;
}

Result<Configuration> build_configuration() {
    Configuration c;
    AppConfig& app = c.app;
    app.product_name = kProductName;
    app.main_binary_name = "OrvikCleaner";
    app.version = kVersion;
    app.identifier = kIdentifier;
    app.windows = {main_window()};
    app.csp = content_security_policy();
    app.asset_protocol_enabled = true;
    app.asset_scope = {"**"};
    app.frontend_dist = "dist";
    app.dev_url = "http://localhost:1420";
    const char* endpoint = std::getenv(kUpdateEndpointEnv);
    app.updater.endpoints = {endpoint && *endpoint ? endpoint : kDefaultUpdateEndpoint};
    app.updater.pubkey = kUpdaterPubkey;
    app.updater.install_mode = "passive";

    c.package = {"orvik-cleaner", kProductName, kVersion, "Orvik", "Orvik Cleaner - PC cleaner and optimizer"};
    c.capability = app_capability();

    if (!is_semver(app.version)) return Error::other("invalid version " + app.version);
    if (!is_dev_url(app.dev_url)) return Error::other("invalid development server address " + app.dev_url);
    return c;
}

}  // namespace orvik::config
