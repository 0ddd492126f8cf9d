// Folder move against `cp -a` of the same folder, and folder sizing against `du -sb`, on a
// generated machine. Usage: migrator_bench [files=20000] [total_mb=2048] [size_files=200000] [rounds=3]
// or: migrator_bench one-folder [largest=20000] [rounds=3] - a move of 5,000 files in one
// folder and more up to `largest` (50000 for the full run), against cp -a followed by rm -rf.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "bridge/tasks.h"
#include "migrator/folder_ops.h"
#include "migrator/move.h"
#include "platform/posix/machine.h"
#include "platform/posix/services_posix.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double run_shell(const std::string& command) {
    auto start = Clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return seconds_since(start);
}

void write_file(const std::filesystem::path& path, size_t size, unsigned seed) {
    std::filesystem::create_directories(path.parent_path());
    std::string content(size, '\0');
    for (size_t i = 0; i < size; i += 64) content[i] = static_cast<char>(seed + i);
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

// A standard machine made afresh in `root`, with the system clock.
std::unique_ptr<orvik::platform::posix::MachineServices> fresh_machine(const std::filesystem::path& root) {
    static orvik::platform::SystemClock clock;
    std::filesystem::remove_all(root);
    if (!orvik::platform::posix::Machine::create_standard(root.string(), "me").ok()) return nullptr;
    auto machine = orvik::platform::posix::Machine::open(root.string());
    if (!machine.ok()) return nullptr;
    return std::make_unique<orvik::platform::posix::MachineServices>(std::move(*machine), clock);
}

size_t count_files(const std::filesystem::path& folder, uint64_t& bytes) {
    size_t count = 0;
    bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) {
            ++count;
            bytes += entry.file_size();
        }
    return count;
}

// Moves of one folder holding every file, at growing sizes: the time per file must stay flat.
int one_folder(size_t largest, size_t rounds) {
    namespace fs = std::filesystem;
    std::vector<size_t> sizes;
    for (size_t n : {size_t{5000}, size_t{20000}, size_t{50000}, size_t{100000}})
        if (n <= largest) sizes.push_back(n);
    for (size_t files : sizes) {
        const fs::path root = fs::temp_directory_path() / "orvik-migrator-bench-flat";
        auto services = fresh_machine(root);
        if (!services) return 1;
        auto& platform = services->platform();
        orvik::bridge::Pools pools;
        const fs::path source = root / "drives/C/Bench/Flat";
        for (size_t i = 0; i < files; ++i)
            write_file(source / ("f" + std::to_string(i) + ".bin"), 4096, static_cast<unsigned>(i));
        uint64_t source_bytes = 0;
        count_files(source, source_bytes);
        const std::string peer_source = (root / "drives/C/Bench/Peer").string();
        const std::string peer_target = (root / "drives/D/Peer").string();
        std::vector<double> peer_times, move_times;
        bool same = true;
        for (size_t round = 0; round < rounds; ++round) {
            run_shell("cp -a '" + source.string() + "' '" + peer_source + "' && sync");
            double peer = run_shell("cp -a '" + peer_source + "' '" + peer_target + "' && rm -rf '" + peer_source + "'");
            fs::remove_all(peer_target);
            run_shell("sync");
            auto start = Clock::now();
            auto moved = orvik::mig::move_folder(platform, "C:\\Bench\\Flat", "D:", {}, &pools);
            double move = seconds_since(start);
            if (!moved.ok()) {
                std::fprintf(stderr, "move failed: %s\n", moved.error().text().c_str());
                return 1;
            }
            uint64_t moved_bytes = 0;
            same = same && count_files(root / "drives/D/OrvikMigrated", moved_bytes) == files && moved_bytes == source_bytes;
            peer_times.push_back(peer);
            move_times.push_back(move);
            if (!orvik::mig::restore_folder(platform, "C:\\Bench\\Flat", {}, &pools).ok()) {
                std::fprintf(stderr, "restore failed\n");
                return 1;
            }
            run_shell("sync");
        }
        double peer = median(peer_times), move = median(move_times);
        std::printf("one folder of %zu files, median of %zu: move %.3f s (%.1f us/file), cp -a + rm -rf %.3f s "
                    "(%.1f us/file), ratio %.2fx (goal <= 1.2x); files and bytes moved %s\n",
                    files, rounds, move, move * 1e6 / files, peer, peer * 1e6 / files, move / peer,
                    same ? "identical to the source" : "DIFFER");
        fs::remove_all(root);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory: %.1f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "one-folder")
        return one_folder(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20000,
                          std::max<size_t>(1, argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 3));
    const size_t files = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20000;
    const size_t total_mb = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2048;
    const size_t size_files = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 200000;
    const size_t rounds = std::max<size_t>(1, argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 3);
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / "orvik-migrator-bench";
    auto services = fresh_machine(root);
    if (!services) return 1;
    auto& platform = services->platform();
    orvik::bridge::Pools pools;

    const fs::path source = root / "drives/C/Bench/Data";
    const size_t file_size = total_mb * 1024 * 1024 / std::max<size_t>(files, 1);
    for (size_t i = 0; i < files; ++i)
        write_file(source / ("d" + std::to_string(i % 100)) / ("f" + std::to_string(i) + ".bin"), file_size,
                   static_cast<unsigned>(i));
    std::printf("folder: %zu files, %zu MiB\n", files, total_mb);
    run_shell("sync");

    // Rounds of the peer and the move on the same folder, compared by their medians: the disk is
    // shared and single runs vary widely. Between rounds the folder is restored (not timed)
    // and everything is flushed, so each round starts from the folder on the disk.
    const std::string copy_target = (root / "drives/D/cp-copy").string();
    std::vector<double> peer_times, move_times;
    orvik::Result<std::string> moved = orvik::Error::other("no round");
    for (size_t round = 0; round < rounds; ++round) {
        double cp_seconds = run_shell("cp -a '" + source.string() + "' '" + copy_target + "'");
        auto verify_start = Clock::now();
        bool same = orvik::mig::verify_copy(platform.fs, "C:\\Bench\\Data", "D:\\cp-copy", &pools);
        double verify_seconds = seconds_since(verify_start);
        fs::remove_all(copy_target);
        run_shell("sync");

        auto move_start = Clock::now();
        moved = orvik::mig::move_folder(platform, "C:\\Bench\\Data", "D:", {}, &pools);
        double move_seconds = seconds_since(move_start);
        if (!moved.ok()) {
            std::fprintf(stderr, "move failed: %s\n", moved.error().text().c_str());
            return 1;
        }
        std::printf("round %zu: cp -a %.3f s + verification %.3f s (%s); move %.3f s, ratio %.2fx\n", round + 1,
                    cp_seconds, verify_seconds, same ? "same" : "differs", move_seconds,
                    move_seconds / (cp_seconds + verify_seconds));
        peer_times.push_back(cp_seconds + verify_seconds);
        move_times.push_back(move_seconds);
        if (round + 1 < rounds) {
            if (auto restored = orvik::mig::restore_folder(platform, "C:\\Bench\\Data", {}, &pools); !restored.ok()) {
                std::fprintf(stderr, "restore failed: %s\n", restored.error().text().c_str());
                return 1;
            }
            run_shell("sync");
        }
    }
    std::printf("move (copy, verify, junction, record, delete), median of %zu: %.3f s; cp -a + verification: %.3f s; "
                "ratio %.2fx (goal <= 1.2x)\n",
                rounds, median(move_times), median(peer_times), median(move_times) / median(peer_times));

    // The move's phases one by one, on the moved folder and a second copy of it.
    {
        const std::string moved_folder = *moved;
        const std::string second = "D:\\Bench-phases", renamed = "D:\\Bench-phases.old";
        run_shell("sync");
        auto start = Clock::now();
        uint64_t size = orvik::mig::dir_size(platform.fs, moved_folder, &pools);
        double size_s = seconds_since(start);
        start = Clock::now();
        orvik::mig::CreatedPaths created;
        uint64_t copied = 0;
        bool copy_ok = orvik::mig::copy_tree(platform.fs, moved_folder, second, copied, size, {}, created, &pools).ok();
        double copy_s = seconds_since(start);
        start = Clock::now();
        bool verified = orvik::mig::verify_copy(platform.fs, moved_folder, second, &pools);
        double verify_s = seconds_since(start);
        // The deletion against rm -rf of a second copy; a moved folder has long been on the disk.
        const std::string rm_copy = (root / "drives/D/rm-copy").string();
        run_shell("cp -a '" + (root / "drives/D/Bench-phases").string() + "' '" + rm_copy + "'");
        run_shell("sync");
        start = Clock::now();
        bool renamed_ok = platform.fs.rename(second, renamed, orvik::platform::Replace::No).ok();
        double rename_s = seconds_since(start);
        start = Clock::now();
        bool removed_ok = orvik::mig::remove_tree(platform.fs, renamed, &pools).ok();
        double remove_s = seconds_since(start);
        double rm_s = run_shell("rm -rf '" + rm_copy + "'");
        std::printf("phases: sizing %.3f s, copy %.3f s%s, verification %.3f s%s, rename %.3f s%s, deletion %.3f s%s "
                    "(rm -rf: %.3f s)\n",
                    size_s, copy_s, copy_ok ? "" : " (failed)", verify_s, verified ? "" : " (differs)", rename_s,
                    renamed_ok ? "" : " (failed)", remove_s, removed_ok ? "" : " (failed)", rm_s);
    }

    const fs::path tree = root / "drives/C/Bench/Tree";
    for (size_t i = 0; i < size_files; ++i)
        write_file(tree / ("a" + std::to_string(i % 50)) / ("b" + std::to_string(i % 997)) / ("f" + std::to_string(i)),
                   i % 7, static_cast<unsigned>(i));
    run_shell("sync");
    // The candidate list sizes folders one thread each; a move sizes its folder on the pool.
    std::vector<double> du_times, size_times, pooled_times;
    uint64_t bytes = 0, pooled_bytes = 0;
    for (size_t round = 0; round < rounds; ++round) {
        du_times.push_back(run_shell("du -sb '" + tree.string() + "' > /dev/null"));
        auto size_start = Clock::now();
        bytes = orvik::mig::dir_size(platform.fs, "C:\\Bench\\Tree");
        size_times.push_back(seconds_since(size_start));
        size_start = Clock::now();
        pooled_bytes = orvik::mig::dir_size(platform.fs, "C:\\Bench\\Tree", &pools);
        pooled_times.push_back(seconds_since(size_start));
    }
    std::printf("sizing %zu files (%llu bytes), median of %zu: %.3f s, du -sb: %.3f s, ratio %.2fx (goal <= 1.5x); "
                "on the pool: %.3f s%s\n",
                size_files, static_cast<unsigned long long>(bytes), rounds, median(size_times), median(du_times),
                median(size_times) / median(du_times), median(pooled_times), pooled_bytes == bytes ? "" : " (differs)");

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory: %.1f MB\n", usage.ru_maxrss / 1024.0);
    fs::remove_all(root);
    return 0;
}
