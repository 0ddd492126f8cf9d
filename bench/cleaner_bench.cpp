// The junk scan with the whole carried rules file over a generated profile of 100,000 files,
// against a plain walk of the same profile (find, stat-ing every entry); then the clean run's
// deletions against rm -rf of the same tree; and the peak memory of the process. Both deletions
// start from a tree written out to disk (sync) and in the cache: deleting files whose data is
// still unwritten costs far less, so neither side may get that advantage.
// Usage: cleaner_bench [files] [rounds]   (default 100000 files, best of 3 rounds)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cleaner/clean_run.h"
#include "cleaner/reg_backup.h"
#include "cleaner/scan.h"
#include "host/host.h"
#include "quiet_host.h"
#include "app/app.h"
#include "platform/posix/machine.h"
#include "winapp2/store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using orvik::bench::QuietHost;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// `count` files of 1 to 4 KiB in folders of 100, last written two days ago.
void make_files(const fs::path& root, size_t count, const char* stem) {
    auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
    std::string data(4096, 'x');
    for (size_t i = 0; i < count; ++i) {
        fs::path folder = root / ("d" + std::to_string(i / 100));
        if (i % 100 == 0) fs::create_directories(folder);
        fs::path file = folder / (std::string(stem) + std::to_string(i) + ".tmp");
        std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(1024 + (i % 4) * 1024));
        fs::last_write_time(file, old);
    }
}

double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double run_shell(const std::string& command) {
    auto start = Clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return seconds_since(start);
}

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace orvik;
    size_t total = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    fs::path machine_dir = fs::temp_directory_path() / ("orvik-cleaner-bench-" + std::to_string(::getpid()));
    fs::remove_all(machine_dir);
    if (!platform::posix::Machine::create_standard(machine_dir.string(), "me").ok()) {
        std::fprintf(stderr, "cannot create the machine\n");
        return 1;
    }
    setenv("ORVIK_MACHINE", machine_dir.c_str(), 1);
    auto services = platform::make_platform();
    platform::Platform& p = services->platform();
    auto machine = platform::posix::Machine::open(machine_dir.string());
    auto host_of = [&](const char* windows_path) { return fs::path((*machine)->to_host(windows_path).value()); };

    // The profile: half in Temp, a quarter in a browser cache, a quarter in Documents (kept).
    fs::path profile = host_of("C:\\Users\\me");
    fs::path temp = host_of("C:\\Users\\me\\AppData\\Local\\Temp");
    fs::path cache = host_of("C:\\Users\\me\\AppData\\Local\\Google\\Chrome\\User Data\\Default\\Cache");
    fs::path documents = host_of("C:\\Users\\me\\Documents");
    auto generate = [&] {
        make_files(temp / "bench", total / 2, "t");
        make_files(cache / "Cache_Data", total / 4, "c");
    };
    auto start = Clock::now();
    generate();
    make_files(documents / "bench", total - total / 2 - total / 4, "k");
    std::printf("generated %zu files in %.1f s under %s\n", total, seconds_since(start), profile.c_str());

    run_shell("sync");
    (void)winapp2::load_rule_store(p);  // loaded at start-up in the program
    run_shell("find '" + profile.string() + "' -printf '%s %T@\\n' > /dev/null");  // warm the cache

    QuietHost host;
    app::AppState state;
    bridge::Pools pools;
    app::App app{p, host, state, pools};
    std::string find_all = "find '" + profile.string() + "' -printf '%s %T@\\n' > /dev/null";
    // The machine is shared: each figure is the best of a few rounds, each side under the same
    // conditions (the same tree, synced and in the cache).
    double walk = 1e9, scan = 1e9;
    size_t item_count = 0;
    uint64_t found = 0;
    std::vector<std::string> ids;
    auto scan_junk = [&] {
        auto items = cleaner::scan_module(app, "junk");
        item_count = items.size();
        found = 0;
        ids.clear();
        for (const auto& item : items) {
            found += item.count;
            ids.push_back(item.id);
        }
    };
    for (int round = 0; round < rounds; ++round) {
        walk = std::min(walk, run_shell(find_all));
        start = Clock::now();
        scan_junk();
        scan = std::min(scan, seconds_since(start));
    }
    long scan_peak = peak_rss_kib();
    std::printf("plain walk (find)             %8.3f s\n", walk);
    std::printf("junk scan, %zu items, %llu found %8.3f s  (%.2fx the walk; goal <= 1.5x)\n", item_count,
                static_cast<unsigned long long>(found), scan, scan / walk);

    const double junk_files = double(total / 2 + total / 4);
    double clean = 1e9, clean_cpu = 1e9, rm = 1e9, rm_cpu = 1e9;
    uint64_t deleted = 0, skipped = 0;
    for (int round = 0; round < rounds; ++round) {
        if (round > 0) {
            generate();
            scan_junk();
        }
        run_shell("sync");
        run_shell(find_all);
        double cpu_before = cpu_seconds(RUSAGE_SELF);
        start = Clock::now();
        auto report = cleaner::clean_items(app, "junk", ids, "C:\\bench-backup", cleaner::reg_tool_exporter(p.runner));
        double elapsed = seconds_since(start), cpu = cpu_seconds(RUSAGE_SELF) - cpu_before;
        deleted = report.deleted;
        skipped = report.skipped;

        generate();
        run_shell("sync");
        run_shell(find_all);
        double children_before = cpu_seconds(RUSAGE_CHILDREN);
        double rm_elapsed =
            run_shell("rm -rf '" + (temp / "bench").string() + "' '" + (cache / "Cache_Data").string() + "'");
        double rm_used = cpu_seconds(RUSAGE_CHILDREN) - children_before;
        std::printf("  round %d: clean %.3f s (cpu %.3f s), rm -rf %.3f s (cpu %.3f s)\n", round + 1, elapsed, cpu,
                    rm_elapsed, rm_used);
        clean = std::min(clean, elapsed);
        clean_cpu = std::min(clean_cpu, cpu);
        rm = std::min(rm, rm_elapsed);
        rm_cpu = std::min(rm_cpu, rm_used);
    }
    std::printf("clean run: %llu deleted, %llu skipped  %8.3f s  (%.0f files/s)\n",
                static_cast<unsigned long long>(deleted), static_cast<unsigned long long>(skipped), clean,
                double(deleted) / clean);
    std::printf("rm -rf of the same tree       %8.3f s  (%.0f files/s)\n", rm, junk_files / rm);
    double per_file = 1.0 / double(deleted ? deleted : 1), rm_per_file = 1.0 / junk_files;
    std::printf("clean / rm -rf                %8.2fx (goal <= 1.3x)\n", (clean * per_file) / (rm * rm_per_file));
    std::printf("  processor time: clean %.3f s, rm -rf %.3f s (%.2fx)\n", clean_cpu, rm_cpu,
                (clean_cpu * per_file) / (rm_cpu * rm_per_file));
    std::printf("peak memory after the scan    %8.1f MiB (goal < 200 MiB); at the end %.1f MiB\n",
                scan_peak / 1024.0, peak_rss_kib() / 1024.0);
    fs::remove_all(machine_dir);
    return 0;
}
