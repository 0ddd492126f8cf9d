#include "migrator/candidates.h"

#include <algorithm>
#include <array>
#include <utility>

#include "migrator/folder_ops.h"
#include "migrator/move.h"
#include "migrator/records.h"
#include "util/text.h"
#include "util/winpath.h"

namespace orvik::mig {
namespace {

using platform::KnownFolder;

constexpr std::array<std::pair<std::string_view, KnownFolder>, 6> kKnownFolders{{
    {"desktop", KnownFolder::Desktop},
    {"documents", KnownFolder::Documents},
    {"downloads", KnownFolder::Downloads},
    {"pictures", KnownFolder::Pictures},
    {"videos", KnownFolder::Videos},
    {"music", KnownFolder::Music},
}};

constexpr std::array<std::string_view, 7> kAppFolderExclusions{
    "temp", "comms", "packages", "programs", "microsoft", "orvikcleaner", "connecteddevicesplatform"};

constexpr std::array<std::string_view, 9> kDevFolders{".cache", ".gradle", ".nuget", ".m2",   ".android",
                                                      ".vscode", ".cargo", ".rustup", ".npm"};

// Reading metadata "following links": a link counts when what it points to can be reached.
bool reachable(platform::FileSystem& fs, std::string_view path) {
    auto st = fs.stat(path);
    if (!st.ok()) return false;
    if (!st->is_link()) return true;
    auto target = fs.final_path(path);
    return target.ok() && fs.stat(*target).ok();
}

bool is_followed_directory(platform::FileSystem& fs, std::string_view path) {
    auto st = fs.stat(path);
    if (!st.ok()) return false;
    if (st->is_directory()) return true;
    if (!st->is_link()) return false;
    auto target = fs.final_path(path);
    if (!target.ok()) return false;
    auto target_stat = fs.stat(*target);
    return target_stat.ok() && target_stat->is_directory();
}

std::string last_component(std::string_view path) {
    auto parts = winpath::components(path);
    if (parts.empty()) return {};
    if (parts.size() == 1 && !winpath::drive_of(parts[0]).empty() && parts[0].size() == 2) return {};
    std::string_view last = parts.back();
    if (last == "..") return {};
    return std::string(last);
}

}  // namespace

Json serialize_candidate(const MigCandidate& candidate) {
    Json out = Json::object();
    out["id"] = candidate.id;
    out["kind"] = candidate.kind;
    out["name"] = candidate.name;
    out["path"] = candidate.path;
    out["size"] = candidate.size;
    out["migrated"] = candidate.migrated;
    out["target"] = candidate.target ? Json(*candidate.target) : Json(nullptr);
    out["blocked"] = candidate.blocked ? Json(*candidate.blocked) : Json(nullptr);
    return out;
}

MigCandidate build_candidate(platform::FileSystem& fs, std::string id, std::string kind, std::string name,
                             std::string_view folder, bridge::Pools* pools) {
    MigCandidate row;
    row.id = std::move(id);
    row.kind = std::move(kind);
    row.name = std::move(name);
    row.path = std::string(folder);
    row.target = read_junction(fs, folder);
    row.migrated = row.target.has_value();
    row.size = dir_size(fs, row.target ? std::string_view(*row.target) : folder, pools);
    return row;
}

std::vector<MigCandidate> list_mig_candidates(platform::Platform& platform, bridge::Pools& pools, uint64_t threshold) {
    auto& fs = platform.fs;
    auto& env = platform.env;
    std::vector<MigCandidate> rows;

    auto system_drive_value = env.get("SYSTEMDRIVE");
    std::string system_drive = text::unicode_lower(system_drive_value ? *system_drive_value : "C:");
    for (const auto& [key, folder] : kKnownFolders) {
        auto path = env.known_folder(folder);
        if (!path || text::unicode_lower(*path).rfind(system_drive, 0) != 0) continue;
        rows.push_back(build_candidate(fs, "known::" + std::string(key), "known", std::string(key), *path, &pools));
    }

    std::vector<std::string> app_paths;
    for (const char* base_name : {"LOCALAPPDATA", "APPDATA"}) {
        auto base = env.get(base_name);
        if (!base || !is_followed_directory(fs, *base)) continue;
        auto entries = fs.list(*base);
        if (!entries.ok()) continue;
        for (const auto& entry : *entries) {
            if (!entry.stat.is_directory()) continue;  // links and files are not app folders
            std::string lower = text::unicode_lower(entry.name);
            if (std::find(kAppFolderExclusions.begin(), kAppFolderExclusions.end(), lower) != kAppFolderExclusions.end())
                continue;
            app_paths.push_back(winpath::join(*base, entry.name));
        }
    }
    if (auto profile = env.get("USERPROFILE")) {
        for (auto name : kDevFolders) {
            std::string path = winpath::join(*profile, name);
            if (reachable(fs, path)) app_paths.push_back(path);
        }
    }

    std::vector<std::optional<MigCandidate>> app_rows(app_paths.size());
    pools.parallel_for(app_paths.size(), [&](size_t i) {
        MigCandidate row = build_candidate(fs, "app::" + app_paths[i], "app", last_component(app_paths[i]), app_paths[i],
                                           &pools);
        if (row.migrated || row.size >= threshold) app_rows[i] = std::move(row);
    });
    std::vector<MigCandidate> kept;
    for (auto& row : app_rows)
        if (row) kept.push_back(std::move(*row));
    std::stable_sort(kept.begin(), kept.end(), [](const MigCandidate& a, const MigCandidate& b) { return a.size > b.size; });
    for (auto& row : kept) rows.push_back(std::move(row));

    for (const auto& record : load_migrations(platform).records) {
        bool listed = std::any_of(rows.begin(), rows.end(),
                                  [&](const MigCandidate& row) { return ascii_iequals(row.path, record.source); });
        if (listed || !reachable(fs, record.source)) continue;
        rows.push_back(build_candidate(fs, "custom::" + record.source, "custom", last_component(record.source),
                                       record.source, &pools));
    }
    for (auto& row : rows)
        if (!row.migrated) row.blocked = move_blocker(platform, row.path);
    return rows;
}

MigCandidate custom_candidate(platform::Platform& platform, std::string_view path) {
    std::string name = last_component(path);
    if (name.empty()) name = std::string(path);
    MigCandidate row = build_candidate(platform.fs, "custom::" + std::string(path), "custom", std::move(name), path);
    if (!row.migrated) row.blocked = move_blocker(platform, row.path);
    return row;
}

}  // namespace orvik::mig
