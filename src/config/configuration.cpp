#include "config/configuration.h"

#include <cctype>
#include <cstdlib>

#include "updater/version.h"
#include "network_settings.h"

namespace orvik::config {
namespace {

// The maker's update manifest and usage endpoint are build settings (cmake/updater_key.cmake);
// ORVIK_UPDATE_URL and ORVIK_USAGE_URL override them.
constexpr const char* kDefaultUpdateEndpoint = ORVIK_DEFAULT_UPDATE_URL;

std::string from_environment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}
bool is_number(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return s.size() == 1 || s[0] != '0';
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

std::string usage_endpoint() { return from_environment(kUsageEndpointEnv, ORVIK_DEFAULT_USAGE_URL); }

bool is_semver(std::string_view text) { return updater::parse_semver(text).has_value(); }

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
    app.updater.endpoints = {from_environment(kUpdateEndpointEnv, kDefaultUpdateEndpoint)};
    app.updater.pubkey = ORVIK_UPDATE_PUBKEY;  // a build setting (cmake/network_settings.cmake)
    app.updater.install_mode = "passive";

    c.package = {"orvik-cleaner", kProductName, kVersion, "Orvik", "Orvik Cleaner - PC cleaner and optimizer"};
    c.capability = app_capability();

    if (!is_semver(app.version)) return Error::other("invalid version " + app.version);
    if (!is_dev_url(app.dev_url)) return Error::other("invalid development server address " + app.dev_url);
    return c;
}

}  // namespace orvik::config
