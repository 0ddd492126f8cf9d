// The self-updater: fetches the release manifest, offers a newer version, downloads its package
// with progress, checks its minisign signature before anything else happens to it, and then
// either starts the installer (Windows) or keeps the package in the data folder (elsewhere).
// Every host reaches it through the page calls "plugin:updater|check" and
// "plugin:updater|download_and_install" (host/updater_calls.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "updater/manifest.h"
#include "util/json.h"
#include "util/result.h"

namespace orvik::updater {

inline constexpr uint64_t kMaxManifestBytes = 1024 * 1024;
inline constexpr uint64_t kMaxPackageBytes = 256ull * 1024 * 1024;
inline constexpr uint32_t kDefaultCheckTimeoutMs = 20000;
inline constexpr uint32_t kDownloadTimeoutMs = 30 * 60 * 1000;

struct UpdaterSettings {
    std::string endpoint;         // the manifest's https address
    std::string pubkey;           // Base64 of the minisign public-key text
    std::string current_version;  // this program's version
    uint64_t max_manifest_bytes = kMaxManifestBytes;
    uint64_t max_package_bytes = kMaxPackageBytes;
};

// The settings of this run, given once by start-up from the configuration; the page calls
// read them. Empty until then (every call then fails on the missing address).
void set_run_settings(UpdaterSettings settings);
UpdaterSettings run_settings();

// What happens to a verified package.
enum class InstallMode {
    StartInstaller,  // start it in passive mode (Windows)
    KeepPackage,     // keep it in the data folder: no installer runs on this system
};

// The reply of a check: {currentVersion, version, date, body}.
Json update_json(const Manifest& manifest, std::string_view current_version);

// The manifest when it offers a version newer than the current one; none when it does not.
// Fails on a plain-http endpoint, an oversized or malformed manifest, or a failed request; a
// request that got no answer at all fails with "unreachable: " before its text.
Result<std::optional<Manifest>> check_for_update(platform::Platform& platform, const UpdaterSettings& settings,
                                                 uint32_t timeout_ms);

struct DownloadEvents {
    std::function<void(std::optional<uint64_t> content_length)> started;
    std::function<void(uint64_t chunk_length)> progress;
    std::function<void()> finished;
};

struct InstallOutcome {
    bool installer_started = false;
    std::string package_path;  // where the verified package is
};

// Downloads `version` (which the manifest must still offer), checks its signature and installs
// it by `mode`. A package that fails the check is never written, so nothing of it stays.
// One download at a time: a second call meanwhile fails with "busy".
Result<InstallOutcome> download_and_install(platform::Platform& platform, const UpdaterSettings& settings,
                                            std::string_view version, InstallMode mode,
                                            const DownloadEvents& events);

// The installer's command in passive mode: msiexec for .msi packages, else the package itself.
struct InstallerCommand {
    std::string program;
    std::vector<std::string> args;
};
InstallerCommand passive_installer_command(platform::Platform& platform, std::string_view package_path);

}  // namespace orvik::updater
