#include "duplicates/deletion.h"

#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "duplicates/scan.h"
#include "platform/shell.h"
#include "util/folder_way.h"
#include "util/text.h"
#include "util/winpath.h"

namespace orvik::dup {
namespace {

struct IdentityHash {
    size_t operator()(const FileIdentity& id) const { return std::hash<uint64_t>()(id.file * 31 + id.volume); }
};

struct Deletable {
    std::string path;  // as the snapshot holds it: the file that was checked
    uint64_t size = 0;
    const ScannedFile* scanned = nullptr;
};

struct Candidate {
    const ScannedFile* file;
    FileIdentity identity;
};

// A copy as the last check found it: the file, and its version to the nanosecond.
struct Checked {
    FileIdentity identity;
    platform::FileVersion version;
};

bool unchanged(const platform::FileStat& st, uint64_t size, int64_t modified) {
    // A link or junction in place of the file is not the file that was scanned.
    if (st.kind != platform::FileKind::File || (st.attributes & platform::attr::kDirectory) != 0) return false;
    return st.size == size && floor_ms(st.modified_ns) == modified;
}

// The copy is the very file the scan saw: a plain file of the scanned size and time, the same
// file (volume and file id) as then, reached through real folders from its scan root. A folder
// replaced by a junction to one holding a look-alike fails here.
std::optional<Checked> same_file_as_scanned(platform::FileSystem& fs, util::FolderWay& way, const ScannedFile& file,
                                            uint64_t size) {
    if (!file.identity) return std::nullopt;
    if (!file.root.empty() && !way.real(file.root, file.path)) return std::nullopt;
    auto st = fs.stat(file.path);
    if (!st.ok() || !unchanged(*st, size, file.modified)) return std::nullopt;
    auto identity = platform::identity_of(*st);
    if (!identity || !(*identity == *file.identity)) return std::nullopt;
    return Checked{*identity, {st->size, st->modified_ns}};
}

// Picks the requested copies of one group that may go. Two paths of one file (a hard link,
// another spelling of the path) are one copy, and a copy that is not provably the file the
// scan saw might be any other, so it is neither removed nor trusted to be the one that stays.
void select_group(platform::FileSystem& fs, util::FolderWay& way, const ScannedGroup& group,
                  const std::unordered_set<std::string>& requested,
                  std::unordered_map<std::string, Deletable>& deletable) {
    std::vector<Candidate> candidates;
    std::vector<const ScannedFile*> others;
    for (const auto& file : group.files) {
        if (!requested.contains(text::unicode_lower(file.path))) {
            others.push_back(&file);
            continue;
        }
        if (auto checked = same_file_as_scanned(fs, way, file, group.size)) candidates.push_back({&file, checked->identity});
    }
    if (candidates.empty()) return;

    std::unordered_set<FileIdentity, IdentityHash> doomed;
    for (const auto& candidate : candidates) doomed.insert(candidate.identity);
    bool kept = false;
    for (const auto* other : others) {
        auto checked = same_file_as_scanned(fs, way, *other, group.size);
        if (checked && !doomed.contains(checked->identity)) {
            kept = true;
            break;
        }
    }
    // Nothing else stays: withhold the last intact copy, under every path it has.
    std::optional<FileIdentity> withheld;
    if (!kept) withheld = candidates.back().identity;
    for (const auto& candidate : candidates)
        if (!withheld || !(candidate.identity == *withheld))
            deletable.emplace(text::unicode_lower(candidate.file->path),
                              Deletable{candidate.file->path, group.size, candidate.file});
}

// Deletes the copy for good through its folder held open, only while the entry is the file just
// checked; a read-only one goes as it is, its other hard links keeping their attribute. The scan
// root (a folder no check walked) may be reached through a link; a folder below it was found
// real and must still be one.
Status remove_for_good(platform::FileSystem& fs, const util::FolderWay& way, const std::string& path,
                       const Checked& checked) {
    std::string parent = winpath::parent(path);
    if (!way.identity_seen(parent)) parent = TRY(fs.final_path(parent));
    auto folder = TRY(fs.open_folder(parent));
    bool removed =
        TRY(folder->remove_file_checked(winpath::file_name(path), checked.identity, checked.version));
    if (!removed) return platform::changed_since_checked(path);
    return {};
}

std::optional<char> drive_letter_of(std::string_view path) {
    auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (path.size() >= 2 && is_letter(path[0]) && path[1] == ':') return path[0];
    if (path.starts_with("\\\\?\\")) {
        std::string_view rest = path.substr(4);
        if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':' && (rest.size() == 2 || rest[2] == '\\'))
            return rest[0];
    }
    return std::nullopt;
}

}  // namespace

bool file_unchanged(platform::FileSystem& fs, std::string_view path, uint64_t size, int64_t modified) {
    auto st = fs.stat(path);
    return st.ok() && unchanged(*st, size, modified);
}

DeleteReport delete_duplicates(platform::FileSystem& fs, platform::Shell& shell, app::AppState& state,
                               const std::vector<std::string>& paths, bool permanent) {
    std::lock_guard<std::mutex> guard(state.dup_groups.lock);
    auto& groups = state.dup_groups.value;

    std::unordered_set<std::string> requested;
    for (const auto& path : paths) requested.insert(text::unicode_lower(path));

    util::FolderWay way(fs);
    std::unordered_map<std::string, Deletable> deletable;
    for (const auto& group : groups) select_group(fs, way, group, requested, deletable);

    struct Planned {
        const std::string* request;
        Deletable file;
    };
    // The snapshot's file of each requested path, to tell why a refused one stays.
    std::unordered_map<std::string, const ScannedFile*> scanned_of;
    std::unordered_map<const ScannedFile*, uint64_t> size_of;
    for (const auto& group : groups)
        for (const auto& file : group.files)
            if (requested.contains(text::unicode_lower(file.path))) {
                scanned_of.emplace(text::unicode_lower(file.path), &file);
                size_of.emplace(&file, group.size);
            }
    DeleteReport report;
    std::unordered_set<std::string> removed;  // from the snapshot: deleted or changed
    auto refuse_changed = [&](const std::string& path) {
        report.changed.push_back(path);
        removed.insert(text::unicode_lower(path));
    };

    std::vector<Planned> plan;
    std::vector<std::string> refused;
    std::unordered_set<std::string> planned;  // a repeated request is refused for no reason of its own
    for (const auto& path : paths) {
        auto found = deletable.find(text::unicode_lower(path));
        if (found == deletable.end()) {
            refused.push_back(path);
            if (planned.contains(text::unicode_lower(path))) continue;
            auto scanned = scanned_of.find(text::unicode_lower(path));
            util::FolderWay fresh_way(fs);
            if (scanned == scanned_of.end() ||
                !same_file_as_scanned(fs, fresh_way, *scanned->second, size_of[scanned->second]))
                refuse_changed(path);
            else
                ++report.last_copy;
            continue;
        }
        planned.insert(found->first);
        plan.push_back({&path, std::move(found->second)});
        deletable.erase(found);
    }

    // A drive without a bin deletes what is "sent to the bin" for good, as dup_no_recycle told.
    std::unordered_map<char, bool> drive_has_bin;
    auto goes_to_bin = [&](const std::string& path) {
        auto letter = drive_letter_of(path);
        if (permanent || !letter) return false;
        auto [at, added] = drive_has_bin.try_emplace(*letter, false);
        if (added) at->second = shell.has_recycle_bin(std::string(1, *letter) + ":\\");
        return at->second;
    };
    for (const auto& item : plan) {
        // Checked again right before it goes: still the scanned file, still of its size.
        util::FolderWay fresh_way(fs);
        auto checked = same_file_as_scanned(fs, fresh_way, *item.file.scanned, item.file.size);
        if (!checked) {
            report.failed.push_back(*item.request);
            refuse_changed(*item.request);
            continue;
        }
        // The shell moves it only while it is that file in the folder just looked at. A copy
        // on a drive without a bin is deleted here, as the confirmation said, not by the shell.
        const bool to_bin = goes_to_bin(item.file.path);
        Status gone = to_bin ? shell.send_to_recycle_bin(
                                   item.file.path,
                                   platform::RecycleCheck{checked->identity,
                                                          fresh_way.identity_seen(winpath::parent(item.file.path))})
                             : remove_for_good(fs, fresh_way, item.file.path, *checked);
        if (!gone.ok()) {
            // Gone or no longer the file checked: it changed since the scan.
            if (gone.error().is(ErrorCode::NotFound)) {
                report.failed.push_back(*item.request);
                refuse_changed(*item.request);
                continue;
            }
            report.failed.push_back(*item.request);
            if (gone.error().is(ErrorCode::InUse)) ++report.in_use;
            // A read-only copy the drive cannot delete as it is counts as denied here.
            else if (gone.error().is(ErrorCode::AccessDenied) || gone.error().is(ErrorCode::ReadOnlyAsIs))
                ++report.denied;
            else ++report.other;
            continue;
        }
        ++report.deleted;
        if (to_bin) {
            ++report.recycled;
            report.recycled_bytes += item.file.size;
        } else {
            report.freed += item.file.size;
        }
        removed.insert(text::unicode_lower(item.file.path));
    }
    for (auto& path : refused) report.failed.push_back(std::move(path));

    if (!removed.empty())
        for (auto& group : groups)
            std::erase_if(group.files, [&](const auto& file) { return removed.contains(text::unicode_lower(file.path)); });
    return report;
}

std::vector<std::string> paths_without_recycle_bin(platform::Shell& shell, const std::vector<std::string>& paths) {
    std::vector<std::string> listed;
    for (const auto& path : paths) {
        auto letter = drive_letter_of(path);
        if (letter && shell.has_recycle_bin(std::string(1, *letter) + ":\\")) continue;
        listed.push_back(path);
    }
    return listed;
}

Json to_json(const DeleteReport& report) {
    Json out = Json::object();
    out["deleted"] = report.deleted;
    out["recycled"] = report.recycled;
    out["recycledBytes"] = report.recycled_bytes;
    out["freed"] = report.freed;
    out["failed"] = report.failed;
    out["changed"] = report.changed;
    Json why = Json::object();
    why["changed"] = report.changed.size();
    why["inUse"] = report.in_use;
    why["denied"] = report.denied;
    why["lastCopy"] = report.last_copy;
    why["failed"] = report.other;
    out["failedWhy"] = std::move(why);
    return out;
}

}  // namespace orvik::dup
