#include "host/updater_calls.h"

#include <chrono>
#include <mutex>

namespace orvik::host {
namespace {

using bridge::Outcome;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kChannelPrefix = "updater-download-";
// Every download's events go out under one name (a page's event stream may only know fixed
// names); the payload's "channel" tells the downloads apart.
constexpr std::string_view kProgressEvent = "updater-progress";
constexpr auto kProgressInterval = std::chrono::milliseconds(80);

// Channel names as the page makes them.
bool is_download_channel(std::string_view channel) {
    if (channel.substr(0, kChannelPrefix.size()) != kChannelPrefix || channel.size() == kChannelPrefix.size())
        return false;
    for (char c : channel.substr(kChannelPrefix.size()))
        if (c < '0' || c > '9') return false;
    return true;
}

// Download events for the page, with the chunks of one 80 ms stretch sent as one.
class ProgressChannel {
public:
    ProgressChannel(Host& host, std::string channel) : m_host(host), m_channel(std::move(channel)) {}

    updater::DownloadEvents events() {
        updater::DownloadEvents e;
        e.started = [this](std::optional<uint64_t> length) {
            SortedJson data{{"contentLength", length ? SortedJson(*length) : SortedJson(nullptr)}};
            send({{"event", "Started"}, {"data", data}});
            m_last = Clock::now();
        };
        e.progress = [this](uint64_t chunk) {
            m_pending += chunk;
            if (Clock::now() - m_last >= kProgressInterval) flush();
        };
        e.finished = [this] {
            flush();
            send({{"event", "Finished"}});
        };
        return e;
    }

private:
    void flush() {
        if (m_pending == 0) return;
        send({{"event", "Progress"}, {"data", {{"chunkLength", m_pending}}}});
        m_pending = 0;
        m_last = Clock::now();
    }
    void send(SortedJson payload) {
        payload["channel"] = m_channel;
        m_host.emit(kProgressEvent, payload.dump());
    }

    Host& m_host;
    std::string m_channel;
    uint64_t m_pending = 0;
    Clock::time_point m_last = Clock::now();
};

uint32_t timeout_arg(const Json& args) {
    if (!args.is_object() || !args.contains("timeout") || !args["timeout"].is_number()) return updater::kDefaultCheckTimeoutMs;
    double ms = args["timeout"].get<double>();
    if (!(ms >= 1) || ms > 600000) return updater::kDefaultCheckTimeoutMs;
    return static_cast<uint32_t>(ms);
}

// Runs `work` on the blocking pool and replies its outcome; then `after`, when given.
void run_on_pool(app::App& app, const bridge::ReplyFn& reply, std::function<Outcome()> work,
                 std::function<void(const Outcome&)> after = nullptr) {
    app.pools.run_blocking([reply, work = std::move(work), after = std::move(after)] {
                               Outcome outcome = work();
                               reply(outcome);
                               if (after) after(outcome);
                           },
                           [reply](std::string failure) {
                               if (!failure.empty()) reply(Outcome::failure(failure));
                           });
}

}  // namespace

updater::InstallMode native_install_mode() {
#ifdef _WIN32
    return updater::InstallMode::StartInstaller;
#else
    return updater::InstallMode::KeepPackage;
#endif
}

void updater_page_call(app::App& app, std::string_view call, const Json& args, const bridge::ReplyFn& reply,
                       updater::InstallMode mode) {
    if (call == "check") {
        uint32_t timeout = timeout_arg(args);
        return run_on_pool(app, reply, [&app, timeout]() {
            auto settings = updater::run_settings();
            auto found = updater::check_for_update(app.platform, settings, timeout);
            if (!found.ok()) return Outcome::failure(found.error().text());
            if (!found->has_value()) return Outcome::success();
            return Outcome::success(updater::update_json(**found, settings.current_version));
        });
    }
    if (call == "download_and_install") {
        auto version = args.is_object() && args.contains("version") && args["version"].is_string()
                           ? std::optional<std::string>(args["version"].get<std::string>())
                           : std::nullopt;
        std::string channel = args.is_object() && args.contains("channel") && args["channel"].is_string()
                                  ? args["channel"].get<std::string>()
                                  : std::string();
        if (!version) return reply(Outcome::failure("invalid args `version` for command `download_and_install`"));
        if (!channel.empty() && !is_download_channel(channel))
            return reply(Outcome::failure("invalid args `channel` for command `download_and_install`"));
        return run_on_pool(app, reply, [&app, version = *version, channel, mode]() {
            ProgressChannel progress(app.host, channel.empty() ? std::string(kChannelPrefix) + "0" : channel);
            auto done = updater::download_and_install(app.platform, updater::run_settings(), version, mode,
                                                      channel.empty() ? updater::DownloadEvents{} : progress.events());
            if (!done.ok()) return Outcome::failure(done.error().text());
            if (!done->installer_started)
                return Outcome::failure("unsupported: installing is not available on this system; the verified update is kept at " +
                                        done->package_path);
            return Outcome::success();
        }, [&app](const Outcome& outcome) {
            // The installer replaces this program: leave it the field once the page has its answer.
            if (outcome.ok()) app.host.request_exit(0);
        });
    }
    // "download" and "install" as separate steps are not offered: a package is only ever
    // installed right after its own check.
    reply(Outcome::failure("updater." + std::string(call) + " is not supported"));
}

}  // namespace orvik::host
