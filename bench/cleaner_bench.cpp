// The junk scan with the whole carried rules file over a generated profile of 100,000 files,
// against a plain walk of the same profile (find, stat-ing every entry); then the clean run's
// deletions against rm -rf of the same tree; and the peak memory of the process. Both deletions
// start from a tree written out to disk (sync) and in the cache: deleting files whose data is
// still unwritten costs far less, so neither side may get that advantage.
// Usage: cleaner_bench [files]   (default 100000)
#include <sys/resource.h>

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
#include "lib/app.h"
#include "platform/posix/machine.h"
#include "winapp2/store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class QuietHost final : public orvik::host::Host {
public:
    void emit(std::string_view, std::string) override {}
    void post_to_main(std::function<void()> work) override { work(); }
    void request_exit(int) override {}
    void show_window(std::string_view) override {}
    void hide_window(std::string_view) override {}
    void unminimize_window(std::string_view) override {}
    void focus_window(std::string_view) override {}
};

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

    double walk = run_shell("find '" + profile.string() + "' -printf '%s %T@\\n' > /dev/null");
    QuietHost host;
    lib::AppState state;
    lib::Pools pools;
    lib::App app{p, host, state, pools};
    start = Clock::now();
    auto items = cleaner::scan_module(app, "junk");
    double scan = seconds_since(start);
    uint64_t found = 0;
    std::vector<std::string> ids;
    for (const auto& item : items) {
        found += item.count;
        ids.push_back(item.id);
    }
    long scan_peak = peak_rss_kib();
    std::printf("plain walk (find)             %8.3f s\n", walk);
    std::printf("junk scan, %zu items, %llu found %8.3f s  (%.2fx the walk; goal <= 1.5x)\n", items.size(),
                static_cast<unsigned long long>(found), scan, scan / walk);

    run_shell("sync");
    run_shell("find '" + profile.string() + "' -printf '%s %T@\\n' > /dev/null");  // as warm as for rm
    double cpu_before = cpu_seconds(RUSAGE_SELF);
    start = Clock::now();
    auto report = cleaner::clean_items(app, "junk", ids, "C:\\bench-backup",
                                       cleaner::reg_tool_exporter(p.runner));
    double clean = seconds_since(start);
    double clean_cpu = cpu_seconds(RUSAGE_SELF) - cpu_before;
    std::printf("clean run: %llu deleted, %llu skipped  %8.3f s  (%.0f files/s)\n",
                static_cast<unsigned long long>(report.deleted), static_cast<unsigned long long>(report.skipped),
                clean, double(report.deleted) / clean);

    generate();
    run_shell("sync");
    run_shell("find '" + profile.string() + "' -printf '%s %T@\\n' > /dev/null");
    double children_before = cpu_seconds(RUSAGE_CHILDREN);
    double rm = run_shell("rm -rf '" + (temp / "bench").string() + "' '" + (cache / "Cache_Data").string() + "'");
    std::printf("rm -rf of the same tree       %8.3f s  (%.0f files/s)\n", rm, double(total / 2 + total / 4) / rm);
    double rm_cpu = cpu_seconds(RUSAGE_CHILDREN) - children_before;
    double per_file = 1.0 / double(report.deleted ? report.deleted : 1), rm_per_file = 1.0 / double(total / 2 + total / 4);
    std::printf("clean / rm -rf                %8.2fx (goal <= 1.3x)\n", (clean * per_file) / (rm * rm_per_file));
    std::printf("  processor time: clean %.3f s, rm -rf %.3f s (%.2fx)\n", clean_cpu, rm_cpu,
                (clean_cpu * per_file) / (rm_cpu * rm_per_file));
    std::printf("peak memory after the scan    %8.1f MiB (goal < 200 MiB); at the end %.1f MiB\n",
                scan_peak / 1024.0, peak_rss_kib() / 1024.0);
    fs::remove_all(machine_dir);
    return 0;
}
