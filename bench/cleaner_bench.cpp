// Two parts. `scan`: the junk scan with the whole carried rules file over a generated profile,
// against a plain walk of the same profile (find, stat-ing every entry). `clean` (the default):
// the clean run's deletions against `rm -rf` of the same folder's contents, on three trees
// under Temp (30,000 small files; 200,000 small files in 2,000 folders; 400 files of 2-6 MiB),
// in alternating rounds, pinned with taskset to cores 0-1 and 0-3 (or ORVIK_BENCH_CORES). Each
// side starts from the same tree written out to disk (sync) and in the cache. Ours runs in a child process of its
// own (scan, then the timed clean run); elapsed, processor (user + system) and peak memory
// are that process's, the peer's are measured from outside (bench/child_run.h); each peak is
// the process's own high-water mark, not wait4's, which counts the forking parent's.
// Usage: cleaner_bench scan [files] [rounds]     (default 100000 files, best of 3 rounds)
//        cleaner_bench [clean] [rounds] [tree...] (default 3 rounds; trees temp30k wide200k large)
// Trees are made under $TMPDIR.
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "child_run.h"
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


// A tree under Temp\bench of the simulated machine; all files last written two days ago, so
// the Temp rule takes them.
struct Tree {
    const char* name;
    size_t files;
    size_t per_folder;
    size_t folders_per_group;  // 0: the folders lie directly in bench
    size_t min_size;
    size_t max_size;
};
const Tree kTrees[] = {
    {"temp30k", 30000, 100, 0, 1024, 4096},
    {"wide200k", 200000, 100, 100, 1024, 4096},
    {"large", 400, 100, 0, 2 << 20, 6 << 20},
};

struct Made {
    size_t files = 0;
    uint64_t bytes = 0;
};

Made make_tree(const fs::path& bench, const Tree& tree) {
    auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
    std::string data(tree.max_size, 'x');
    Made made;
    fs::path folder;
    for (size_t i = 0; i < tree.files; ++i) {
        if (i % tree.per_folder == 0) {
            size_t n = i / tree.per_folder;
            folder = tree.folders_per_group ? bench / ("g" + std::to_string(n / tree.folders_per_group)) /
                                                  ("d" + std::to_string(n % tree.folders_per_group))
                                            : bench / ("d" + std::to_string(n));
            fs::create_directories(folder);
        }
        size_t size = tree.min_size + (i * 7919) % (tree.max_size - tree.min_size + 1);
        fs::path file = folder / ("f" + std::to_string(i) + ".tmp");
        std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(size));
        fs::last_write_time(file, old);
        ++made.files;
        made.bytes += size;
    }
    return made;
}

struct Figures {
    double elapsed = 0, user = 0, sys = 0;
    long peak_kib = 0;
    uint64_t deleted = 0, skipped = 0, freed = 0;
    double cpu() const { return user + sys; }
};

double tv_seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// Runs a program (argv[0] looked up in PATH) and waits for it; its own times and peak
// (bench/child_run.h), and with `out` what it printed.
Figures run_child(const std::vector<std::string>& args, std::string* out = nullptr) {
    const std::string out_file =
        out ? (fs::temp_directory_path() / ("orvik-cleaner-bench-out-" + std::to_string(::getpid()))).string()
            : "/dev/null";
    const orvik::bench::ChildRun child = orvik::bench::run_child_measured(args, out_file);
    if (out) {
        std::ifstream in(out_file, std::ios::binary);
        out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        fs::remove(out_file);
    }
    Figures f;
    f.elapsed = child.seconds;
    f.user = child.user_seconds;
    f.sys = child.system_seconds;
    f.peak_kib = child.peak_kib;
    if (child.status != 0) std::fprintf(stderr, "failed: %s\n", args[0].c_str());
    return f;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// The child: scan the junk module of the machine, then clean every item found, timed alone.
int clean_once(const char* machine_dir) {
    using namespace orvik;
    setenv("ORVIK_MACHINE", machine_dir, 1);
    auto services = platform::make_platform();
    platform::Platform& p = services->platform();
    (void)winapp2::load_rule_store(p);
    QuietHost host;
    app::AppState state;
    bridge::Pools pools;
    app::App app{p, host, state, pools};
    std::vector<std::string> ids;
    for (const auto& item : cleaner::scan_module(app, "junk")) ids.push_back(item.id);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    auto start = Clock::now();
    auto report = cleaner::clean_items(app, "junk", ids, "C:\\bench-backup", cleaner::reg_tool_exporter(p.runner));
    double elapsed = seconds_since(start);
    getrusage(RUSAGE_SELF, &after);
    std::printf("%.6f %.6f %.6f %ld %llu %llu %llu\n", elapsed, tv_seconds(after.ru_utime) - tv_seconds(before.ru_utime),
                tv_seconds(after.ru_stime) - tv_seconds(before.ru_stime),
                orvik::bench::proc_status_kib(::getpid(), "VmHWM"),
                static_cast<unsigned long long>(report.deleted), static_cast<unsigned long long>(report.skipped),
                static_cast<unsigned long long>(report.freed));
    return 0;
}

int clean_part(int argc, char** argv) {
    using namespace orvik;
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::vector<const Tree*> trees;
    for (int i = 3; i < argc; ++i)
        for (const Tree& tree : kTrees)
            if (tree.name == std::string(argv[i])) trees.push_back(&tree);
    if (trees.empty())
        for (const Tree& tree : kTrees) trees.push_back(&tree);
    fs::path machine_dir = fs::temp_directory_path() / ("orvik-cleaner-bench-" + std::to_string(::getpid()));
    fs::remove_all(machine_dir);
    if (!platform::posix::Machine::create_standard(machine_dir.string(), "me").ok()) {
        std::fprintf(stderr, "cannot create the machine\n");
        return 1;
    }
    auto machine = platform::posix::Machine::open(machine_dir.string());
    fs::path temp = fs::path((*machine)->to_host("C:\\Users\\me\\AppData\\Local\\Temp").value());
    fs::path bench = temp / "bench";
    std::string self = fs::read_symlink("/proc/self/exe").string();
    // The cores each side is pinned to (taskset lists); ORVIK_BENCH_CORES="6,7" keeps a shared
    // machine's other cores out of it.
    std::vector<std::string> core_sets;
    std::istringstream sets(std::getenv("ORVIK_BENCH_CORES") ? std::getenv("ORVIK_BENCH_CORES") : "0-1 0-3");
    for (std::string set; sets >> set;) core_sets.push_back(set);
    auto prepare = [&](const Tree& tree) {
        Made made = make_tree(bench, tree);
        run_child({"sync"});
        run_child({"sh", "-c", "find '" + temp.string() + "' -printf '%s %T@\\n' > /dev/null"});
        return made;
    };
    std::printf("clean run against rm -rf of Temp's contents; %d rounds each, ours and rm taking turns to go first\n",
                rounds);
    std::printf("%-9s %5s %-6s %9s %9s %9s %9s %9s\n", "tree", "cores", "side", "elapsed", "cpu", "user", "system",
                "peak MiB");
    for (const Tree* tree : trees) {
        for (const std::string& cpus : core_sets) {
            const char* cores = cpus.c_str();
            std::string load_before = load_average();
            std::vector<Figures> ours, peer;
            Made made;
            for (int round = 0; round < rounds; ++round) {
                for (int turn = 0; turn < 2; ++turn) {
                    bool our_turn = (turn == 0) == (round % 2 == 0);
                    made = prepare(*tree);
                    if (our_turn) {
                        std::string out;
                        Figures whole = run_child({"taskset", "-c", cpus, self, "--clean-once", machine_dir.string()}, &out);
                        Figures f;
                        std::istringstream in(out);
                        unsigned long long deleted = 0, skipped = 0, freed = 0;
                        in >> f.elapsed >> f.user >> f.sys >> f.peak_kib >> deleted >> skipped >> freed;
                        f.deleted = deleted;
                        f.skipped = skipped;
                        f.freed = freed;
                        (void)whole;
                        if (f.deleted != made.files || f.freed != made.bytes || f.skipped != 0)
                            std::printf("  MISMATCH: deleted %llu of %zu, freed %llu of %llu, skipped %llu\n", deleted,
                                        made.files, freed, static_cast<unsigned long long>(made.bytes), skipped);
                        if (fs::exists(bench)) std::printf("  MISMATCH: %s is still there\n", bench.c_str());
                        fs::remove_all(bench);
                        ours.push_back(f);
                    } else {
                        peer.push_back(run_child({"taskset", "-c", cpus, "rm", "-rf", bench.string()}));
                    }
                }
            }
            auto show = [&](const char* side, const std::vector<Figures>& all) {
                for (size_t i = 0; i < all.size(); ++i)
                    std::printf("%-9s %5s %-6s %9.3f %9.3f %9.3f %9.3f %9.1f  (round %zu)\n", tree->name, cores, side,
                                all[i].elapsed, all[i].cpu(), all[i].user, all[i].sys, all[i].peak_kib / 1024.0, i + 1);
            };
            show("ours", ours);
            show("rm -rf", peer);
            // Medians: one disturbed round moves them least.
            auto median = [](std::vector<double> v) {
                std::sort(v.begin(), v.end());
                return v[v.size() / 2];
            };
            auto pick = [&](const std::vector<Figures>& all, double Figures::*field) {
                std::vector<double> v;
                for (const Figures& f : all) v.push_back(f.*field);
                return median(v);
            };
            auto cpu_of = [&](const std::vector<Figures>& all) {
                std::vector<double> v;
                for (const Figures& f : all) v.push_back(f.cpu());
                return median(v);
            };
            auto peak_of = [&](const std::vector<Figures>& all) {
                long m = 0;
                for (const Figures& f : all) m = std::max(m, f.peak_kib);
                return m / 1024.0;
            };
            double oe = pick(ours, &Figures::elapsed), pe = pick(peer, &Figures::elapsed);
            double oc = cpu_of(ours), pc = cpu_of(peer);
            double os = pick(ours, &Figures::sys), ps = pick(peer, &Figures::sys);
            double ou = pick(ours, &Figures::user), pu = pick(peer, &Figures::user);
            std::printf("%-9s %5s median: elapsed %.3f / %.3f s (%.2fx), cpu %.3f / %.3f s (%.2fx), user %.3f / %.3f, "
                        "system %.3f / %.3f (%.2fx), peak %.1f / %.1f MiB; %zu files, %.1f MiB; load %s -> %s\n",
                        tree->name, cores, oe, pe, oe / pe, oc, pc, oc / pc, ou, pu, os, ps, os / ps, peak_of(ours),
                        peak_of(peer), made.files, double(made.bytes) / (1 << 20), load_before.c_str(),
                        load_average().c_str());
            std::fflush(stdout);
        }
    }
    fs::remove_all(machine_dir);
    return 0;
}

int scan_part(int argc, char** argv) {
    using namespace orvik;
    size_t total = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100000;
    int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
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
    std::printf("plain walk (find)             %8.3f s\n", walk);
    std::printf("junk scan, %zu items, %llu found %8.3f s  (%.2fx the walk; goal <= 1.5x)\n", item_count,
                static_cast<unsigned long long>(found), scan, scan / walk);
    std::printf("peak memory after the scans   %8.1f MiB (goal < 200 MiB)\n", peak_rss_kib() / 1024.0);

    fs::remove_all(machine_dir);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--clean-once") return clean_once(argv[2]);
    if (argc > 1 && std::string(argv[1]) == "scan") return scan_part(argc, argv);
    return clean_part(argc, argv);
}
