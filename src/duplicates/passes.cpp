#include "duplicates/passes.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "duplicates/digest.h"

namespace orvik::dup {
namespace {

struct IdentityHash {
    size_t operator()(const FileIdentity& id) const { return std::hash<uint64_t>()(id.file * 31 + id.volume); }
};

// One file of the flattened input: its group, its path and its folder (kNoFolder when unknown).
struct FileRef {
    size_t group;
    const std::string* path;
    uint32_t folder;
};

std::vector<FileRef> flatten(const std::vector<SizeGroup>& groups, size_t min_files) {
    std::vector<FileRef> files;
    size_t count = 0;
    for (const auto& group : groups) count += group.files.size();
    files.reserve(count);
    for (size_t g = 0; g < groups.size(); ++g) {
        const SizeGroup& group = groups[g];
        if (group.files.size() < min_files) continue;
        for (size_t f = 0; f < group.files.size(); ++f)
            files.push_back({g, &group.files[f], group.folders.empty() ? kNoFolder : group.folders[f]});
    }
    return files;
}

// The read buffers of one pass. A batch takes one and gives it back, so there are no more than
// workers, and all of them go with the pass: a buffer kept by each pool thread would stay with
// the process for good, a megabyte for every thread that ever read.
class ReadBuffers {
public:
    uint8_t* take() {
        std::lock_guard lock(m_mutex);
        if (m_free.empty()) {
            m_all.push_back(std::make_unique_for_overwrite<uint8_t[]>(kBlockBytes));  // pages touched only when read into
            return m_all.back().get();
        }
        uint8_t* buffer = m_free.back();
        m_free.pop_back();
        return buffer;
    }
    void give_back(uint8_t* buffer) {
        std::lock_guard lock(m_mutex);
        m_free.push_back(buffer);
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<uint8_t[]>> m_all;
    std::vector<uint8_t*> m_free;
};

// Opens the files of one batch: through their folder, held open while the batch stays in it,
// when the walk told the folder; else by the whole path. Lends the batch a read buffer.
class Opener {
public:
    Opener(platform::FileSystem& fs, const FolderPaths* folders, ReadBuffers& buffers)
        : m_fs(fs), m_folders(folders), m_buffers(buffers) {}
    ~Opener() {
        if (m_buffer) m_buffers.give_back(m_buffer);
    }
    Opener(const Opener&) = delete;
    Opener& operator=(const Opener&) = delete;

    // kBlockBytes to read into, the batch's own until it ends.
    uint8_t* buffer() {
        if (!m_buffer) m_buffer = m_buffers.take();
        return m_buffer;
    }

    Result<std::unique_ptr<platform::FileReader>> open(const FileRef& file) {
        if (!m_folders || file.folder >= m_folders->size()) return m_fs.open_read(*file.path);
        if (file.folder != m_folder) {
            m_folder = file.folder;
            const std::string& folder = (*m_folders)[file.folder];
            auto opened = m_fs.open_folder(folder);
            // A folder that is gone, or no longer a real folder, lets none of its files be read.
            m_open = opened.ok() ? std::move(*opened) : nullptr;
            if (!opened.ok()) m_error = opened.error();
        }
        if (!m_open) return m_error;
        return m_open->open_read(*file.path);  // the file's name in its folder
    }

private:
    platform::FileSystem& m_fs;
    const FolderPaths* m_folders;
    ReadBuffers& m_buffers;
    uint8_t* m_buffer = nullptr;
    uint32_t m_folder = kNoFolder;
    std::unique_ptr<platform::OpenFolder> m_open;
    Error m_error = Error::from_code(ErrorCode::NotFound, "open folder");
};

// Runs body(i, opener) for every file, in batches of small files so that the pool's per-item
// cost stays low, while every large file is a batch of its own. A file counts `bytes_cap` bytes
// at most (what the pass reads of it). With folders, the files go folder by folder, a batch never
// spans two folders, and the batches of one folder are spread apart so that the workers, which
// take batches in order, are seldom in one folder at once.
void for_each_file(platform::FileSystem& fs, bridge::Pools& pools, const std::vector<SizeGroup>& groups,
                   const std::vector<FileRef>& files, uint64_t bytes_cap, const FolderPaths* folders,
                   const std::function<void(size_t, Opener&)>& body) {
    constexpr size_t kMaxBatchFiles = 64;
    constexpr uint64_t kMaxBatchBytes = 4 * kBlockBytes;
    // The files in the order they are read: by folder (walk order within one), else as given.
    std::vector<uint32_t> order(files.size());
    if (folders) {
        std::vector<uint32_t> starts(folders->size() + 2, 0);
        auto slot = [&](uint32_t folder) { return folder < folders->size() ? folder : folders->size(); };
        for (const auto& file : files) ++starts[slot(file.folder) + 1];
        for (size_t f = 1; f < starts.size(); ++f) starts[f] += starts[f - 1];
        for (size_t i = 0; i < files.size(); ++i) order[starts[slot(files[i].folder)]++] = static_cast<uint32_t>(i);
    } else {
        for (size_t i = 0; i < files.size(); ++i) order[i] = static_cast<uint32_t>(i);
    }
    struct Batch {
        uint32_t begin, end, round;  // round: how many batches of its folder come before it
    };
    std::vector<Batch> batches;
    uint64_t bytes = 0;
    uint32_t round = 0;
    for (size_t at = 0; at < order.size(); ++at) {
        const FileRef& file = files[order[at]];
        const uint64_t size = std::min<uint64_t>(groups[file.group].size, bytes_cap);
        const bool new_folder = batches.empty() || file.folder != files[order[at - 1]].folder;
        if (new_folder || at - batches.back().begin >= kMaxBatchFiles || bytes + size > kMaxBatchBytes) {
            round = new_folder ? 0 : round + 1;
            if (!batches.empty()) batches.back().end = static_cast<uint32_t>(at);
            batches.push_back({static_cast<uint32_t>(at), 0, round});
            bytes = 0;
        }
        bytes += size;
    }
    if (!batches.empty()) batches.back().end = static_cast<uint32_t>(order.size());
    if (folders)
        std::stable_sort(batches.begin(), batches.end(), [](const Batch& a, const Batch& b) { return a.round < b.round; });
    ReadBuffers buffers;
    pools.parallel_for(batches.size(), [&](size_t b) {
        Opener opener(fs, folders, buffers);
        for (uint32_t at = batches[b].begin; at < batches[b].end; ++at) body(order[at], opener);
    });
}

// The digest of an open file's first 64 KiB, read into `buffer`; `whole` when the
// read reached the file's end (`end`, when the size is known, spares the read that finds it).
// None when a read fails.
struct PrefixDigest {
    Digest digest;
    bool whole = false;
};
static_assert(kWholeBytes <= kBlockBytes, "a file read whole fits one read buffer");
std::optional<PrefixDigest> digest_prefix(platform::FileReader& reader, uint8_t* buffer, uint64_t end = UINT64_MAX,
                                          size_t limit = kPartialBytes) {
    size_t filled = 0;
    bool at_end = false;
    while (filled < limit && filled != end) {
        auto got = reader.read(buffer + filled, limit - filled);
        if (!got.ok()) return std::nullopt;
        if (*got == 0) {
            at_end = true;
            break;
        }
        filled += *got;
    }
    return PrefixDigest{Blake3::of(std::string_view(reinterpret_cast<const char*>(buffer), filled)),
                        at_end || filled == end};
}

// Regroups flattened files by digest, group by group, in input order; digests keep the order
// of their first file. Files without a digest drop out.
std::vector<SizeGroup> split_by_digest(const std::vector<SizeGroup>& groups, const std::vector<FileRef>& files,
                                       const std::vector<std::optional<Digest>>& digests) {
    std::vector<SizeGroup> out;
    size_t i = 0;
    while (i < files.size()) {
        size_t group = files[i].group;
        std::unordered_map<Digest, size_t, DigestHash> bucket_of;
        std::vector<std::vector<const std::string*>> buckets;
        for (; i < files.size() && files[i].group == group; ++i) {
            if (!digests[i]) continue;
            auto [it, added] = bucket_of.try_emplace(*digests[i], buckets.size());
            if (added) buckets.emplace_back();
            buckets[it->second].push_back(files[i].path);
        }
        const SizeGroup& source = groups[group];
        for (auto& bucket : buckets) {
            if (bucket.size() < 2) continue;
            SizeGroup next{source.size, {}, {}, {}};
            next.files.reserve(bucket.size());
            for (const std::string* path : bucket) {
                next.files.push_back(*path);
                auto index = static_cast<size_t>(path - source.files.data());
                if (!source.modified_ns.empty()) next.modified_ns.push_back(source.modified_ns[index]);
                if (!source.identities.empty()) next.identities.push_back(source.identities[index]);
                if (!source.folders.empty()) next.folders.push_back(source.folders[index]);
            }
            out.push_back(std::move(next));
        }
    }
    return out;
}

}  // namespace

std::string SizeGroup::path(size_t f, const FolderPaths* folder_paths) const {
    if (!folder_paths || folders.empty() || folders[f] >= folder_paths->size()) return files[f];
    return walk_path((*folder_paths)[folders[f]], files[f]);
}

std::string walk_path(std::string_view folder, std::string_view name) {
    std::string path(folder);
    bool bare_drive = folder.size() == 2 && folder[1] == ':';
    if (!path.empty() && path.back() != '\\' && path.back() != '/' && !bare_drive) path.push_back('\\');
    path.append(name);
    return path;
}

std::optional<FileIdentity> file_identity(platform::FileSystem& fs, std::string_view path) {
    auto st = fs.stat(path);
    if (!st.ok()) return std::nullopt;
    if (st->is_link()) {
        auto target = fs.final_path(path);
        if (!target.ok()) return std::nullopt;
        st = fs.stat(*target);
        if (!st.ok()) return std::nullopt;
    }
    return platform::identity_of(*st);
}

std::vector<SizeGroup> drop_hard_links(platform::FileSystem& fs, bridge::Pools& pools,
                                       const std::vector<SizeGroup>& groups) {
    auto files = flatten(groups, 2);
    std::vector<std::optional<FileIdentity>> ids(files.size());
    for_each_file(fs, pools, groups, files, 0, nullptr, [&](size_t i, Opener&) { ids[i] = file_identity(fs, *files[i].path); });

    std::vector<SizeGroup> out;
    size_t i = 0;
    while (i < files.size()) {
        size_t group = files[i].group;
        std::unordered_set<FileIdentity, IdentityHash> seen;
        SizeGroup next{groups[group].size, {}, {}};
        for (; i < files.size() && files[i].group == group; ++i)
            if (!ids[i] || seen.insert(*ids[i]).second) next.files.push_back(*files[i].path);
        if (next.files.size() >= 2) out.push_back(std::move(next));
    }
    return out;
}

std::vector<SizeGroup> group_by_partial_hash(platform::FileSystem& fs, bridge::Pools& pools,
                                             const std::vector<SizeGroup>& groups, const Tick& tick) {
    auto files = flatten(groups, 1);
    std::vector<std::optional<Digest>> digests(files.size());
    for_each_file(fs, pools, groups, files, kPartialBytes, nullptr, [&](size_t i, Opener& opener) {
        tick();
        auto reader = opener.open(files[i]);
        if (!reader.ok()) return;
        if (auto prefix = digest_prefix(**reader, opener.buffer())) digests[i] = prefix->digest;
    });
    return split_by_digest(groups, files, digests);
}

PrefixGroups group_by_identity_and_prefix(platform::FileSystem& fs, bridge::Pools& pools,
                                          std::vector<SizeGroup> groups, const Tick& tick, const FolderPaths* folders) {
    struct Seen {
        std::optional<FileIdentity> id;
        std::optional<Digest> digest;
        bool whole = false;  // read to its end
        int64_t modified_ns = kUnknownTime;
    };
    auto files = flatten(groups, 2);
    std::vector<Seen> seen(files.size());
    for_each_file(fs, pools, groups, files, kWholeBytes, folders, [&](size_t i, Opener& opener) {
        tick();
        auto reader = opener.open(files[i]);
        if (!reader.ok()) return;
        Seen& out = seen[i];
        // The size at open tells where the end is, which spares the read that would find it.
        uint64_t end = UINT64_MAX;
        if (auto st = (*reader)->stat(); st.ok()) {
            end = st->size;
            out.modified_ns = st->modified_ns;
            out.id = platform::identity_of(*st);
        }
        const size_t limit = groups[files[i].group].size <= kWholeBytes ? kWholeBytes : kPartialBytes;
        auto prefix = digest_prefix(**reader, opener.buffer(), end, limit);
        if (!prefix) return;
        out.whole = prefix->whole;
        out.digest = prefix->digest;
    });

    PrefixGroups out;
    size_t i = 0;
    while (i < files.size()) {
        const size_t group = files[i].group, first = i;
        std::unordered_set<FileIdentity, IdentityHash> ids;
        std::unordered_map<Digest, size_t, DigestHash> bucket_of;
        std::vector<std::vector<size_t>> buckets;
        for (; i < files.size() && files[i].group == group; ++i) {
            // Second paths of one file go first, as in drop_hard_links; then the digest splits.
            if (seen[i].id && !ids.insert(*seen[i].id).second) continue;
            if (!seen[i].digest) continue;
            auto [it, added] = bucket_of.try_emplace(*seen[i].digest, buckets.size());
            if (added) buckets.emplace_back();
            buckets[it->second].push_back(i);
        }
        for (const auto& bucket : buckets) {
            if (bucket.size() < 2) continue;
            SizeGroup next{groups[group].size, {}, {}, {}};
            next.files.reserve(bucket.size());
            next.modified_ns.reserve(bucket.size());
            next.identities.reserve(bucket.size());
            const bool foldered = !groups[group].folders.empty();
            if (foldered) next.folders.reserve(bucket.size());
            bool whole = true;
            for (size_t f : bucket) {
                next.files.push_back(std::move(groups[group].files[f - first]));  // our own copy
                if (foldered) next.folders.push_back(groups[group].folders[f - first]);
                next.modified_ns.push_back(seen[f].modified_ns);
                next.identities.push_back(seen[f].id);
                whole = whole && seen[f].whole;
            }
            out.groups.push_back(std::move(next));
            out.whole.push_back(whole);
        }
    }
    return out;
}

std::vector<SizeGroup> group_by_full_hash(platform::FileSystem& fs, bridge::Pools& pools,
                                          const std::vector<SizeGroup>& groups, const Tick& tick,
                                          const CancelTest& cancelled, const FolderPaths* folders) {
    auto files = flatten(groups, 1);
    std::vector<std::optional<Digest>> digests(files.size());
    for_each_file(fs, pools, groups, files, UINT64_MAX, folders, [&](size_t i, Opener& opener) {
        tick();
        auto reader = opener.open(files[i]);
        if (!reader.ok()) return;
        uint8_t* buffer = opener.buffer();
        Blake3 hasher;
        for (;;) {
            if (cancelled()) return;
            auto got = (*reader)->read(buffer, kBlockBytes);
            if (!got.ok()) return;
            if (*got == 0) break;
            hasher.update(buffer, *got);
        }
        digests[i] = hasher.finish();
    });
    return split_by_digest(groups, files, digests);
}

HashTick::HashTick(uint64_t step, double base, double span, uint64_t total, std::function<void(double)> report)
    : m_step(step), m_base(base), m_span(span), m_total(static_cast<double>(total == 0 ? 1 : total)),
      m_report(std::move(report)) {}

void HashTick::operator()() {
    uint64_t n = m_count.fetch_add(1) + 1;
    if (n % m_step == 0) m_report(static_cast<double>(n) * m_span / m_total + m_base);
}

uint64_t HashTick::total_of(const std::vector<SizeGroup>& groups) {
    uint64_t total = 0;
    for (const auto& group : groups) total += group.files.size();
    return total == 0 ? 1 : total;
}

}  // namespace orvik::dup
