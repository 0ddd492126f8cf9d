#include "migrator/move.h"

#include <atomic>

#include "migrator/busy.h"
#include "migrator/records.h"
#include "migrator/recovery.h"
#include "util/files.h"
#include "util/text.h"
#include "util/winpath.h"

namespace orvik::mig {
namespace {

constexpr uint64_t kSpareBytes = 64ull * 1024 * 1024;

Error code(std::string text) { return Error(ErrorCode::Other, std::move(text)); }

// The moved copy is still the real folder the move made: no link on the way, and the same
// folder where the record keeps its identity (records of older versions keep none).
bool still_the_moved_copy(platform::FileSystem& fs, const Record& record, std::string_view moved_copy) {
    auto now = real_folder_identity(fs, moved_copy);
    return now && (!record.moved || *record.moved == *now);
}

// Drops the note of the running move or restore when the command ends, whichever way; a run cut
// off leaves it for the recovery.
class PendingNote {
public:
    PendingNote(platform::Platform& platform, std::string source) : m_platform(platform), m_source(std::move(source)) {}
    PendingNote(const PendingNote&) = delete;
    PendingNote& operator=(const PendingNote&) = delete;
    Status write(const char* operation, const std::string& target) {
        TRY_STATUS(write_pending(m_platform, PendingMigration{operation, m_source, target}));
        m_written = true;
        return {};
    }
    // Leaves the note for the recovery, which finishes what this run could not.
    void keep() { m_written = false; }
    ~PendingNote() {
        if (m_written) end_pending(m_platform, m_source);
    }

private:
    platform::Platform& m_platform;
    std::string m_source;
    bool m_written = false;
};

// The form guarded folders are compared in: "." and ".." resolved, separators unified,
// trailing dots and spaces dropped, links resolved where the path exists, lower case.
std::string guard_form(platform::FileSystem& fs, std::string_view path) {
    if (path.empty()) return {};
    std::string canonical = winpath::canonical(path);
    if (auto final_path = fs.final_path(canonical); final_path.ok() && winpath::is_absolute(*final_path))
        canonical = winpath::canonical(*final_path);
    return normalize_path(canonical);
}

bool is_drive_text(std::string_view text) {
    return text.size() == 2 && text[1] == ':' && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

bool drive_exists(platform::Platform& platform, std::string_view drive) {
    for (const auto& volume : platform.volumes.list())
        if (text::iequals_ascii(winpath::drive_of(volume.mount), drive)) return true;
    return false;
}

// The records, or the reply that a damaged file was kept aside instead of being overwritten.
Result<std::vector<Record>> load_records_for_update(platform::Platform& platform) {
    LoadedRecords loaded = load_migrations(platform);
    if (!loaded.damaged) return std::move(loaded.records);
    auto aside = keep_damaged_aside(platform);
    return code("records_damaged:" + (aside.ok() ? *aside : migrations_path(platform)));
}

// Why the folder of guarded form `norm` may not move: "protected" when it holds a folder
// Windows or the user's profile needs, "program_folder" when it holds this program, "data_folder"
// when it holds the data folder the program writes to (running it elsewhere would not help).
std::optional<std::string> protected_reason(platform::Platform& platform, const std::string& norm) {
    auto& env = platform.env;
    auto guarded = [&](std::string_view folder) { return is_same_or_inside(guard_form(platform.fs, folder), norm); };
    if (auto windir = env.get("WINDIR"); windir && !windir->empty() && is_same_or_inside(norm, guard_form(platform.fs, *windir)))
        return "protected";
    for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "ProgramData", "USERPROFILE",
                             "APPDATA", "LOCALAPPDATA", "PUBLIC"}) {
        auto value = env.get(name);
        if (value && !value->empty() && guarded(*value)) return "protected";
    }
    if (auto profile = env.get("USERPROFILE"); profile && !profile->empty()) {
        std::string profiles = winpath::parent(winpath::canonical(*profile));
        if (!profiles.empty() && guarded(profiles)) return "protected";
    }
    for (const auto& folder : onedrive_folders(env))
        if (is_same_or_inside(folder, norm) || is_same_or_inside(guard_form(platform.fs, folder), norm))
            return "protected";
    // The running program's own folder, or the data folder it writes to while it moves.
    if (std::string exe = env.exe_path(); !exe.empty()) {
        std::string folder = winpath::parent(exe);
        if (!folder.empty() && guarded(folder)) return "program_folder";
    }
    if (guarded(util::data_dir(platform))) return "data_folder";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> move_blocker(platform::Platform& platform, std::string_view source) {
    auto& fs = platform.fs;
    const std::string src = trim_separators(source);
    const std::string canonical = winpath::canonical(src);
    if (!winpath::is_absolute(src) || winpath::components(canonical).size() < 2) return "protected";
    const std::string norm = guard_form(fs, src);
    if (auto reason = protected_reason(platform, norm)) return reason;
    for (const auto& folder : onedrive_folders(platform.env))
        if (is_same_or_inside(norm, folder) || is_same_or_inside(norm, guard_form(fs, folder))) return "cloud";
    return std::nullopt;
}

std::string migration_target(std::string_view drive, std::string_view source) {
    std::string rel(source);
    if (auto colon = rel.find(':'); colon != std::string::npos) rel.erase(colon, 1);
    size_t skip = 0;
    while (skip < rel.size() && rel[skip] == '\\') ++skip;
    return trim_backslashes(drive) + "\\OrvikMigrated\\" + rel.substr(skip);
}

Result<std::string> move_folder(platform::Platform& platform, std::string_view source, std::string_view drive,
                                const MoveProgress& progress, bridge::Pools* pools) {
    auto& fs = platform.fs;
    recover_interrupted_migration(platform, pools);
    const std::string src = trim_separators(source);

    if (read_junction(fs, src)) return code("already_migrated");
    auto st = fs.stat(src);
    if (!st.ok() || !st->is_directory()) return code("not_found");

    if (auto blocker = move_blocker(platform, src)) return code(*blocker);
    const std::string canonical = winpath::canonical(src);
    const std::string norm = guard_form(fs, src);

    // The destination must be another drive named by letter and colon.
    const std::string destination_drive = trim_backslashes(drive);
    if (!is_drive_text(destination_drive)) return code("bad_drive");
    if (text::iequals_ascii(destination_drive, winpath::drive_of(canonical))) return code("same_drive");

    const std::string target = migration_target(destination_drive, canonical);
    if (is_same_or_inside(guard_form(fs, target), norm)) return code("protected");
    // What an earlier move of this folder left there when it was cut off holds nothing the
    // folder lacks: it is cleared. Anything else is not ours to remove.
    bool stale_copy = false;
    if (auto target_stat = fs.stat(target); target_stat.ok()) {
        if (target_stat->is_link()) return code("target_exists:" + target);
        if (auto entries = fs.list(target); entries.ok() && !entries->empty()) {
            if (!holds_nothing_new(fs, target, src, true)) return code("target_exists:" + target);
            stale_copy = true;
        }
    }

    // A moved-aside folder an earlier run left (one that could not be removed then) goes
    // first when it holds nothing the folder lacks; otherwise it is not ours to remove.
    const std::string old = src + ".orvik-old";
    bool stale_old = false;
    if (auto old_stat = fs.stat(old); old_stat.ok()) {
        if (!old_stat->is_directory() || !holds_nothing_new(fs, old, src, false)) return code("old_exists:" + old);
        stale_old = true;
    }

    auto records = load_records_for_update(platform);
    if (!records.ok()) return records.release_error();

    BusyGuard busy;
    if (!busy.acquire()) return code("busy");

    progress.begin(MigStep::Prepare);
    const uint64_t size = dir_size(fs, src, pools);
    if (!drive_exists(platform, destination_drive) ||
        free_space(platform, destination_drive + "\\") < size + kSpareBytes)
        return code("no_space");

    PendingNote note(platform, src);
    if (auto written = note.write("move", target); !written.ok()) return code("record_failed:" + written.error().text());
    if (stale_copy && !remove_tree(fs, target, pools).ok()) return code("target_exists:" + target);
    if (stale_old) {
        if (auto removed = remove_tree(fs, old, pools); !removed.ok())
            return code("old_stuck:" + old + ": " + removed.error().text());
    }

    CreatedPaths created;
    uint64_t copied = 0;
    progress.begin(MigStep::Copy);
    if (auto copy = copy_tree(fs, src, target, copied, size, progress.copy, created, pools); !copy.ok()) {
        remove_created(fs, created);
        return code("copy_failed:" + copy.error().text());
    }

    if (!fs.rename(src, old, platform::Replace::No).ok()) {
        remove_created(fs, created);
        return code("in_use");
    }
    auto put_back = [&]() {
        (void)fs.rename(old, src, platform::Replace::No);
        remove_created(fs, created);
    };
    progress.begin(MigStep::Verify);
    if (!verify_copy(fs, old, target, pools)) {
        put_back();
        return code("changed");
    }
    if (!create_junction(fs, src, target).ok()) {
        put_back();
        return code("junction_failed");
    }

    // The copy as the move made it, which a restore requires to find again.
    auto moved = real_folder_identity(fs, target);
    if (!moved) {
        (void)fs.remove_directory(src);
        put_back();
        return code("changed");
    }
    // The record comes before the old folder goes: without it the move could not be undone.
    std::vector<Record> list = std::move(*records);
    remove_records_for(list, src);
    list.push_back(Record{src, target, platform.clock.unix_ms(), kept_identity(*moved)});
    if (auto saved = save_migrations(platform, list); !saved.ok()) {
        (void)fs.remove_directory(src);
        put_back();
        return code("record_failed:" + saved.error().text());
    }

    progress.begin(MigStep::Clean);
    Status removed = remove_tree(fs, old, pools);
    if (progress.copy) progress.copy(1.0, "");
    if (!removed.ok()) {
        // Moved, but not wholly: said so, and the note stays for the recovery to finish.
        note.keep();
        return code("old_left:" + old + ": " + removed.error().text());
    }
    return target;
}

Result<void> restore_folder(platform::Platform& platform, std::string_view source, const MoveProgress& progress,
                            bridge::Pools* pools) {
    auto& fs = platform.fs;
    recover_interrupted_migration(platform, pools);
    BusyGuard busy;
    if (!busy.acquire()) return code("busy");

    const std::string src = trim_separators(source);
    auto junction = read_junction(fs, src);
    if (!junction) return code("not_migrated");
    const std::string jt = *junction;

    // Only a junction that points where our own move put this folder may be restored, so a
    // planted junction and record cannot make us delete another folder.
    std::string_view jt_drive = winpath::drive_of(jt);
    if (jt_drive.empty() ||
        normalize_path(winpath::canonical(jt)) !=
            normalize_path(migration_target(jt_drive, winpath::canonical(src))))
        return code("not_migrated");

    LoadedRecords loaded = load_migrations(platform);
    if (loaded.damaged) {
        auto aside = keep_damaged_aside(platform);
        return code("records_damaged:" + (aside.ok() ? *aside : migrations_path(platform)));
    }
    const Record* recorded = nullptr;
    for (const auto& record : loaded.records)
        if (ascii_iequals(record.source, src) && ascii_iequals(trim_backslashes(record.target), trim_backslashes(jt)))
            recorded = &record;
    if (!recorded) return code("not_migrated");
    // A folder put in the moved copy's place (a junction or link to elsewhere, another folder)
    // is not brought back: the junction and the record stay as they are.
    const Record record = *recorded;
    if (!still_the_moved_copy(fs, record, jt)) return code("changed");

    progress.begin(MigStep::Prepare);
    const uint64_t size = dir_size(fs, jt, pools);
    const std::string root = std::string(winpath::drive_of(src)) + "\\";
    if (free_space(platform, root) < size + kSpareBytes) return code("no_space");

    const std::string temp = src + ".orvik-restore";
    PendingNote note(platform, src);
    if (auto written = note.write("restore", jt); !written.ok()) return code("record_failed:" + written.error().text());
    // A copy back that was cut off earlier is cleared when it holds nothing the contents lack.
    // What stays of it makes the copy back fail, which says so.
    if (fs.stat(temp).ok() && holds_nothing_new(fs, temp, jt, true)) (void)remove_tree(fs, temp, pools);

    CreatedPaths created;
    uint64_t copied = 0;
    progress.begin(MigStep::Copy);
    if (auto copy = copy_tree(fs, jt, temp, copied, size, progress.copy, created, pools); !copy.ok()) {
        remove_created(fs, created);
        return code("copy_failed:" + copy.error().text());
    }
    if (auto removed = fs.remove_directory(src); !removed.ok()) {
        remove_created(fs, created);
        return code("in_use:" + removed.error().text());
    }
    progress.begin(MigStep::Verify);
    // Checked again at the end: what was copied back must have come from the moved copy itself.
    if (!verify_copy(fs, jt, temp, pools) || !still_the_moved_copy(fs, record, jt)) {
        remove_created(fs, created);
        (void)create_junction(fs, src, jt);
        return code("changed");
    }
    if (!fs.rename(temp, src, platform::Replace::No).ok()) {
        (void)create_junction(fs, src, jt);
        remove_created(fs, created);
        return code("in_use");
    }

    progress.begin(MigStep::Clean);
    Status removed = remove_tree(fs, jt, pools);
    if (removed.ok()) remove_empty_parents(fs, jt);
    LoadedRecords current = load_migrations(platform);
    std::vector<Record> list = current.damaged ? loaded.records : std::move(current.records);
    remove_records_for(list, src);
    auto saved = save_migrations(platform, list);
    if (progress.copy) progress.copy(1.0, "");
    // Restored, but the moved copy not wholly removed: the note stays for the recovery.
    if (!removed.ok()) note.keep();
    if (!saved.ok()) return code("record_failed:" + saved.error().text());
    if (!removed.ok()) return code("old_left:" + jt + ": " + removed.error().text());
    return {};
}

}  // namespace orvik::mig
