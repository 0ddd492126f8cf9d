// The program's fixed application context: identity, windows, the interface's security policy,
// the asset protocol, the self-updater's settings, the permission set and the embedded files.
// Compiled in; nothing is read from a file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/permissions.h"
#include "util/result.h"

namespace orvik::config {

struct WindowConfig {
    std::string label;
    bool create = true;
    std::string url;
    std::string title;
    double width = 0;  // logical pixels
    double height = 0;
    std::optional<double> min_width;
    std::optional<double> min_height;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool focus = true;
    bool visible = true;
    bool decorations = true;
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool skip_taskbar = false;
    bool drag_drop_enabled = true;
    bool zoom_hotkeys_enabled = false;
};

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string pubkey;  // Base64 of the two-line public-key text
    std::string install_mode;
};

struct AppConfig {
    std::string product_name;
    std::string main_binary_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    std::string csp;
    bool asset_protocol_enabled = true;
    std::vector<std::string> asset_scope;
    std::string frontend_dist;
    std::string dev_url;
    UpdaterConfig updater;
};

struct PackageInfo {
    std::string name;
    std::string product_name;
    std::string version;
    std::string authors;
    std::string description;
};

struct Configuration {
    AppConfig app;
    PackageInfo package;
    Capability capability;
};

inline constexpr const char* kVersion = "1.1.1";
inline constexpr const char* kProductName = "Orvik Cleaner";
inline constexpr const char* kIdentifier = "com.orvik.cleaner";
// The web view's origin for the asset protocol on Windows; the CSP names it beside asset:.
inline constexpr const char* kAssetHttpOrigin = "http://asset.localhost";
// Environment value that points the updater elsewhere (tests use a server on 127.0.0.1).
inline constexpr const char* kUpdateEndpointEnv = "ORVIK_UPDATE_URL";
// Environment value that points the usage ping elsewhere.
inline constexpr const char* kUsageEndpointEnv = "ORVIK_USAGE_URL";

// The usage ping's address: ORVIK_USAGE_URL when set, else the build's default.
std::string usage_endpoint();

// The content security policy sent with the page.
std::string content_security_policy();
// Whether `text` is a semantic version (major.minor.patch, optional pre-release and build).
bool is_semver(std::string_view text);
// The whole context; fails only on a version or development address that does not parse.
// Start-up runs it on its own thread with an 8 MiB stack.
Result<Configuration> build_configuration();

}  // namespace orvik::config
