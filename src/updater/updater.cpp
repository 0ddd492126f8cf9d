#include "updater/updater.h"

#include <sodium.h>

#include <atomic>
#include <mutex>

#include "updater/minisign.h"
#include "updater/version.h"
#include "util/files.h"
#include "util/text.h"
#include "util/winpath.h"

namespace orvik::updater {
namespace {

std::atomic<bool> g_downloading{false};
std::mutex g_settings_lock;
UpdaterSettings g_settings;

Error failure(std::string text) { return Error(ErrorCode::Other, std::move(text)); }

std::string size_text(uint64_t bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// Fetches `url` over https into memory, refusing more than `limit` bytes.
Result<std::string> fetch_limited(platform::Platform& platform, const std::string& url, uint64_t limit,
                                  uint32_t timeout_ms, const char* what, const DownloadEvents* events,
                                  PackageHasher* hasher) {
    std::string body;
    std::atomic<bool> stop{false};
    bool too_large = false;
    int status = 0;
    platform::HttpRequest request;
    request.url = url;
    request.timeout_ms = timeout_ms;
    request.https_only = true;
    request.cancel = &stop;
    request.on_response = [&](int code, std::optional<uint64_t> length) {
        status = code;
        if (length && *length > limit) {
            too_large = true;
            stop = true;
            return;
        }
        if (events && events->started && code >= 200 && code < 300) events->started(length);
    };
    request.on_data = [&](std::string_view chunk) {
        if (stop) return;
        if (body.size() + chunk.size() > limit) {
            too_large = true;
            stop = true;
            return;
        }
        body.append(chunk);
        if (hasher) hasher->update(chunk);
        if (events && events->progress && status >= 200 && status < 300) events->progress(chunk.size());
    };
    auto response = platform.http.send(request);
    if (too_large) return failure(std::string(what) + " is larger than " + size_text(limit) + " and was refused");
    // No answer at all (no connection, a broken transfer): told apart from a bad answer.
    if (!response.ok())
        return Error(ErrorCode::Io, std::string(what) + " could not be downloaded: " + response.error().text());
    if (response->status < 200 || response->status >= 300)
        return failure(std::string(what) + " could not be downloaded: the server answered " +
                       std::to_string(response->status));
    return body;
}

Result<Manifest> fetch_manifest(platform::Platform& platform, const UpdaterSettings& settings, uint32_t timeout_ms) {
    if (!is_https_url(settings.endpoint)) return failure("the update address is not an https address");
    std::string text = TRY(fetch_limited(platform, settings.endpoint, settings.max_manifest_bytes, timeout_ms,
                                         "the update manifest", nullptr, nullptr));
    return parse_manifest(text);
}

bool is_newer(const Manifest& manifest, std::string_view current) {
    auto order = compare_versions(manifest.version, current);
    return order && *order > 0;
}

std::string random_hex(size_t bytes) {
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The package's file name from its address: the last path segment in safe characters.
std::string package_file_name(std::string_view url) {
    std::string_view path = url.substr(0, url.find_first_of("?#"));
    std::string_view last = path.substr(path.rfind('/') + 1);
    std::string name;
    for (char c : last) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
        name.push_back(safe ? c : '_');
    }
    while (!name.empty() && (name[0] == '.' || name[0] == '_')) name.erase(0, 1);
    return name.empty() ? std::string("update-package") : name;
}

std::string extension_of(std::string_view name) {
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : text::ascii_lower(name.substr(dot));
}

// Keeps a verified package in the data folder's "updates" folder.
Result<std::string> keep_package(platform::Platform& platform, std::string_view name, std::string_view bytes) {
    std::string folder = winpath::join(util::data_dir(platform), "updates");
    if (auto made = platform.fs.create_directory(folder); !made.ok() && !made.error().is(ErrorCode::AlreadyExists))
        return failure("the verified update could not be kept: " + made.error().text());
    std::string path = winpath::join(folder, name);
    if (auto written = util::write_atomic(platform.fs, path, bytes); !written.ok())
        return failure("the verified update could not be kept: " + written.error().text());
    return path;
}

// An elevated program must not start a file that an ordinary process could swap after the
// check: the installer goes into a new folder of random name under the system's Temp folder,
// which only administrators and the folder's creator may change.
Result<std::string> stage_installer(platform::Platform& platform, std::string_view name, std::string_view bytes) {
    auto system_root = platform.env.get("SystemRoot");
    if (!system_root || system_root->empty()) return failure("the update could not be started: SystemRoot is not set");
    std::string folder = winpath::join(winpath::join(*system_root, "Temp"), "OrvikCleaner-update-" + random_hex(16));
    if (auto made = platform.fs.create_directory(folder); !made.ok())
        return failure("the update could not be started: " + made.error().text());
    std::string path = winpath::join(folder, name);
    if (auto written = platform.fs.write_file(path, bytes, platform::Flush::Yes); !written.ok()) {
        (void)platform.fs.remove_file(path);
        (void)platform.fs.remove_directory(folder);
        return failure("the update could not be started: " + written.error().text());
    }
    return path;
}

class BusyGuard {
public:
    BusyGuard() : m_owner(!g_downloading.exchange(true)) {}
    ~BusyGuard() {
        if (m_owner) g_downloading = false;
    }
    bool owner() const { return m_owner; }

private:
    bool m_owner;
};

}  // namespace

void set_run_settings(UpdaterSettings settings) {
    std::lock_guard<std::mutex> guard(g_settings_lock);
    g_settings = std::move(settings);
}

UpdaterSettings run_settings() {
    std::lock_guard<std::mutex> guard(g_settings_lock);
    return g_settings;
}

Json update_json(const Manifest& manifest, std::string_view current_version) {
    Json out = Json::object();
    out["currentVersion"] = std::string(current_version);
    out["version"] = manifest.version;
    out["date"] = manifest.pub_date.empty() ? Json(nullptr) : Json(manifest.pub_date);
    out["body"] = manifest.notes.empty() ? Json(nullptr) : Json(manifest.notes);
    return out;
}

Result<std::optional<Manifest>> check_for_update(platform::Platform& platform, const UpdaterSettings& settings,
                                                 uint32_t timeout_ms) {
    auto fetched = fetch_manifest(platform, settings, timeout_ms);
    if (!fetched.ok() && fetched.error().is(ErrorCode::Io))
        return Error(ErrorCode::Io, "unreachable: " + fetched.error().text());
    Manifest manifest = TRY(std::move(fetched));
    if (!is_newer(manifest, settings.current_version)) return std::optional<Manifest>();
    return std::optional<Manifest>(std::move(manifest));
}

InstallerCommand passive_installer_command(platform::Platform& platform, std::string_view package_path) {
    if (extension_of(package_path) == ".msi") {
        std::string system_root = platform.env.get("SystemRoot").value_or("C:\\Windows");
        return {winpath::join(winpath::join(system_root, "System32"), "msiexec.exe"),
                {"/i", std::string(package_path), "/passive", "/norestart"}};
    }
    // Our setup program's switch for a progress display without questions.
    return {std::string(package_path), {"/P"}};
}

Result<InstallOutcome> download_and_install(platform::Platform& platform, const UpdaterSettings& settings,
                                            std::string_view version, InstallMode mode,
                                            const DownloadEvents& events) {
    BusyGuard busy;
    if (!busy.owner()) return failure("busy");
    Manifest manifest = TRY(fetch_manifest(platform, settings, kDefaultCheckTimeoutMs));
    if (manifest.version != version || !is_newer(manifest, settings.current_version))
        return failure("version " + std::string(version) + " is no longer offered");
    std::string name = package_file_name(manifest.url);
    if (mode == InstallMode::StartInstaller && extension_of(name) != ".exe" && extension_of(name) != ".msi")
        return failure("the update package is not an installer");
    PublicKey key = TRY(parse_public_key(settings.pubkey));
    Signature signature = TRY(parse_signature(manifest.signature, true));

    PackageHasher hasher;
    std::string package = TRY(fetch_limited(platform, manifest.url, settings.max_package_bytes, kDownloadTimeoutMs,
                                            "the update package", &events, &hasher));
    if (events.finished) events.finished();
    // Nothing has been written yet: a package that fails here is dropped from memory only.
    if (auto verified = verify_signature(key, signature, package, hasher.finish()); !verified.ok())
        return failure("the update package was discarded and not run: " + verified.error().text());

    InstallOutcome outcome;
    if (mode == InstallMode::KeepPackage) {
        outcome.package_path = TRY(keep_package(platform, name, package));
        return outcome;
    }
    outcome.package_path = TRY(stage_installer(platform, name, package));
    InstallerCommand command = passive_installer_command(platform, outcome.package_path);
    if (!platform.runner.spawn_detached(command.program, command.args)) {
        (void)platform.fs.remove_file(outcome.package_path);
        return failure("the update installer could not be started");
    }
    outcome.installer_started = true;
    return outcome;
}

}  // namespace orvik::updater
