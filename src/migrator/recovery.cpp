#include "migrator/recovery.h"

#include <array>
#include <unordered_map>
#include <vector>

#include "migrator/busy.h"
#include "migrator/folder_ops.h"
#include "migrator/records.h"
#include "util/files.h"
#include "util/json.h"
#include "util/text.h"
#include "util/winpath.h"

namespace orvik::mig {
namespace {

using platform::FileKind;

bool is_real_folder(platform::FileSystem& fs, std::string_view path) {
    auto st = fs.stat(path);
    return st.ok() && st->kind == FileKind::Directory;
}

bool same_folder(std::string_view a, std::string_view b) {
    return normalize_path(winpath::canonical(a)) == normalize_path(winpath::canonical(b));
}

// Fills `buffer` unless the file ends first; the count read.
Result<size_t> read_up_to(platform::FileReader& reader, char* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        size_t n = TRY(reader.read(buffer + done, size - done));
        if (n == 0) break;
        done += n;
    }
    return done;
}

// Every byte of `copy` is the byte of `reference` at the same place, or zero (not written yet).
bool bytes_equal_or_zero(platform::FileSystem& fs, const std::string& copy, const std::string& reference) {
    auto copy_reader = fs.open_read(copy);
    auto reference_reader = fs.open_read(reference);
    if (!copy_reader.ok() || !reference_reader.ok()) return false;
    constexpr size_t kBlock = 1 << 16;
    std::vector<char> mine(kBlock), theirs(kBlock);
    for (;;) {
        auto got = read_up_to(**copy_reader, mine.data(), kBlock);
        if (!got.ok()) return false;
        if (*got == 0) return true;
        auto known = read_up_to(**reference_reader, theirs.data(), *got);
        if (!known.ok()) return false;
        for (size_t i = 0; i < *got; ++i)
            if (mine[i] != 0 && (i >= *known || mine[i] != theirs[i])) return false;
    }
}

std::optional<bool> is_recorded(platform::Platform& platform, std::string_view source, std::string_view target) {
    LoadedRecords loaded = load_migrations(platform);
    if (loaded.damaged) return std::nullopt;
    for (const auto& record : loaded.records)
        if (ascii_iequals(record.source, source) && ascii_iequals(trim_backslashes(record.target), trim_backslashes(target)))
            return true;
    return false;
}

// Removes the emptied folders above `path` up to "OrvikMigrated", like remove_empty_parents,
// but also past those a run cut off had not made yet or had already removed.
void remove_emptied_parents(platform::FileSystem& fs, const std::string& path) {
    std::string current = path;
    for (;;) {
        std::string up = winpath::parent(current);
        if (up.empty() || up == current) return;
        if (fs.stat(up).ok()) return remove_empty_parents(fs, current);
        if (text::iequals_ascii(winpath::file_name(up), "OrvikMigrated")) return;
        current = std::move(up);
    }
}

// Removes a copy this program made when it holds nothing the reference lacks. False when it
// could not be removed (it is tried again at the next recovery).
bool remove_redundant_copy(platform::FileSystem& fs, const std::string& copy, const std::string& reference,
                           bridge::Pools* pools) {
    if (!is_real_folder(fs, copy) || !holds_nothing_new(fs, copy, reference, true)) return true;
    return remove_tree(fs, copy, pools).ok();
}

// A move is committed by its record. Before that it is undone: the folder gets its name back
// and the copy goes. After it, only the moved-aside original is left to remove. False while
// something is left to do (the note then stays).
bool recover_move(platform::Platform& platform, const PendingMigration& run, bridge::Pools* pools) {
    auto& fs = platform.fs;
    const std::string& src = run.source;
    const std::string old = src + ".orvik-old";
    auto junction = read_junction(fs, src);
    if (junction && same_folder(*junction, run.target)) {
        auto recorded = is_recorded(platform, src, run.target);
        if (!recorded) return false;  // unreadable records: the junction works, touch nothing
        if (*recorded) {
            if (is_real_folder(fs, old) && holds_nothing_new(fs, old, run.target, false))
                return remove_tree(fs, old, pools).ok();
            return true;
        }
        if (!is_real_folder(fs, old)) {
            // The original is gone and the copy behind the junction is all there is: record it,
            // so that it can be restored.
            LoadedRecords loaded = load_migrations(platform);
            remove_records_for(loaded.records, src);
            auto moved = real_folder_identity(fs, run.target);
            loaded.records.push_back(Record{src, run.target, platform.clock.unix_ms(),
                                            moved ? kept_identity(*moved) : std::nullopt});
            return save_migrations(platform, loaded.records).ok();
        }
        if (!fs.remove_directory(src).ok()) return false;
    }
    if (!fs.stat(src).ok() && is_real_folder(fs, old) && !fs.rename(old, src, platform::Replace::No).ok()) return false;
    if (!is_real_folder(fs, src) || !remove_redundant_copy(fs, run.target, src, pools)) return false;
    if (!fs.stat(run.target).ok()) remove_emptied_parents(fs, run.target);
    return true;
}

// A restore is committed once the copy has the folder's name. Before that it is undone: the
// junction comes back and the copy goes. After it, the contents on the other drive and the
// record are left to remove.
bool recover_restore(platform::Platform& platform, const PendingMigration& run, bridge::Pools* pools) {
    auto& fs = platform.fs;
    const std::string& src = run.source;
    const std::string& jt = run.target;
    const std::string temp = src + ".orvik-restore";
    if (!fs.stat(src).ok()) {
        if (is_real_folder(fs, jt)) {
            if (!create_junction(fs, src, jt).ok()) return false;
        } else if (is_real_folder(fs, temp) && !fs.rename(temp, src, platform::Replace::No).ok()) {
            return false;
        }
    }
    auto junction = read_junction(fs, src);
    if (junction && same_folder(*junction, jt)) return remove_redundant_copy(fs, temp, jt, pools);
    if (!is_real_folder(fs, src)) return false;
    if (is_real_folder(fs, jt)) {
        if (!holds_nothing_new(fs, jt, src, false)) return true;  // kept, and so is its record
        if (!remove_tree(fs, jt, pools).ok()) return false;
    }
    if (!fs.stat(jt).ok()) remove_emptied_parents(fs, jt);
    LoadedRecords loaded = load_migrations(platform);
    if (loaded.damaged) return false;
    size_t before = loaded.records.size();
    remove_records_for(loaded.records, src);
    return loaded.records.size() == before || save_migrations(platform, loaded.records).ok();
}

}  // namespace

std::string pending_path(platform::Platform& platform) {
    return util::data_file(platform, util::DataFile::MigrationPending);
}

Status write_pending(platform::Platform& platform, const PendingMigration& pending) {
    Json note = Json::object();
    note["operation"] = pending.operation;
    note["source"] = pending.source;
    note["target"] = pending.target;
    return util::write_atomic(platform.fs, pending_path(platform), to_pretty_json(note));
}

std::optional<PendingMigration> read_pending(platform::Platform& platform) {
    auto bytes = platform.fs.read_file(pending_path(platform));
    if (!bytes.ok()) return std::nullopt;
    auto parsed = parse_json_strict(*bytes);
    if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
    PendingMigration pending;
    std::array<std::pair<const char*, std::string*>, 3> fields{
        {{"operation", &pending.operation}, {"source", &pending.source}, {"target", &pending.target}}};
    for (auto& [key, out] : fields) {
        auto it = parsed->find(key);
        if (it == parsed->end() || !it->is_string()) return std::nullopt;
        *out = it->get<std::string>();
    }
    if (pending.operation != "move" && pending.operation != "restore") return std::nullopt;
    if (!winpath::is_absolute(pending.source) || !winpath::is_absolute(pending.target)) return std::nullopt;
    return pending;
}

void end_pending(platform::Platform& platform, std::string_view source) {
    auto st = platform.fs.stat(source);
    if (st.ok() && (st->kind == FileKind::Directory || st->kind == FileKind::Junction))
        (void)platform.fs.remove_file(pending_path(platform));
}

bool holds_nothing_new(platform::FileSystem& fs, std::string_view copy, std::string_view reference,
                       bool partial_files) {
    auto top = fs.stat(copy);
    if (!top.ok()) return true;
    if (top->kind != FileKind::Directory) return false;
    std::vector<std::string> relatives{""};
    while (!relatives.empty()) {
        std::string relative = std::move(relatives.back());
        relatives.pop_back();
        auto at = [&](std::string_view root) {
            return relative.empty() ? std::string(root) : winpath::join(root, relative);
        };
        const std::string copy_folder = at(copy), reference_folder = at(reference);
        auto entries = fs.list(copy_folder);
        if (!entries.ok()) return false;
        if (entries->empty()) continue;
        auto reference_entries = fs.list(reference_folder);
        if (!reference_entries.ok()) return false;
        std::unordered_map<std::string_view, const platform::FileStat*> known;
        for (const auto& entry : *reference_entries) known.emplace(entry.name, &entry.stat);
        for (const auto& entry : *entries) {
            auto found = known.find(entry.name);
            if (found == known.end()) return false;
            const platform::FileStat& mine = entry.stat;
            const platform::FileStat& theirs = *found->second;
            if (mine.kind == FileKind::Directory && theirs.kind == FileKind::Directory) {
                relatives.push_back(relative.empty() ? entry.name : relative + "\\" + entry.name);
                continue;
            }
            if (mine.kind != FileKind::File || theirs.kind != FileKind::File) return false;
            if (mine.size == theirs.size && mine.modified_ns / 100 == theirs.modified_ns / 100) continue;
            if (!partial_files || mine.size > theirs.size ||
                !bytes_equal_or_zero(fs, winpath::join(copy_folder, entry.name),
                                     winpath::join(reference_folder, entry.name)))
                return false;
        }
    }
    return true;
}

void recover_interrupted_migration(platform::Platform& platform, bridge::Pools* pools) {
    BusyGuard busy;
    if (!busy.acquire()) return;
    auto run = read_pending(platform);
    if (!run) return;
    bool settled = run->operation == "move" ? recover_move(platform, *run, pools) : recover_restore(platform, *run, pools);
    if (settled) end_pending(platform, run->source);
}

}  // namespace orvik::mig
