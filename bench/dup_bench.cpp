// Duplicate scan against jdupes, rmlint and fdupes on one generated tree, warm cache.
//
//   orvik_dup_bench [--files N] [--keep] [--work DIR] [--repeats N=40] [--scaling [--large]]
//   orvik_dup_bench --make-only --files N --work DIR [--shape small|large]
//                   (only the tree, for bench/dup_scan_serve.py and --rounds)
//   orvik_dup_bench --rounds N --machine DIR [--cores 0,1 --cores 0-3] [--rmlint]
//                   (alternating pinned runs of our scan, jdupes and rmlint on a tree made before:
//                   elapsed, processor time with its kernel part, peak and settled memory, ratios)
//
// Generates a simulated machine with the tree under C:\Bench (unique files, same-size files
// that differ late, true duplicates, hard links, large files), reads it once to warm the cache,
// then runs each tool once as a child process and prints wall and processor time, the ratios to
// our scan, peak memory (each child's own high-water mark, bench/child_run.h) and whether the
// groups agree; our scan and jdupes run again pinned to two cores (taskset: 0,1, or the list in
// ORVIK_BENCH_CORES). Then the memory of `--repeats` scans in one process, and with --scaling the
// time per file from 20,000 to 200,000 files (1,000,000 with --large). Groups are compared as
// sets of distinct files (device and inode), so tools that list hard links differently still
// agree.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <future>

#include "app/app_state.h"
#include "bridge/commands.h"
#include "bridge/tasks.h"
#include "duplicates/scan.h"
#include "host/host.h"
#include "child_run.h"
#include "quiet_host.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/posix/machine.h"
#include "util/memory.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using orvik::platform::posix::Machine;

constexpr const char* kRoot = "C:\\Bench";

uint64_t splitmix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

void fill(std::string& out, uint64_t seed, size_t size) {
    out.resize(size);
    uint64_t state = seed;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t v = splitmix(state);
        std::memcpy(out.data() + i, &v, 8);
    }
    uint64_t v = splitmix(state);
    std::memcpy(out.data() + i, &v, size - i);
}

void write_host(const std::string& path, const std::string& data) {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

struct TreeStats {
    uint64_t files = 0;
    uint64_t bytes = 0;
    uint64_t folders = 0;
};

// The tree: 2,000 folders; about 15% true duplicates, 10% same-size files that differ only in
// their last byte or after the first 64 KiB, 20 hard links, 8 files of 32 MiB, the rest unique.
// The "large" shape: fewer, larger files (the count given is still the count made), 16 KiB to
// 1 MiB, without the 32 MiB files.
enum class Shape { Small, Large };

TreeStats generate(const std::string& host_root, uint64_t count, Shape shape = Shape::Small) {
    TreeStats stats;
    const uint64_t folders = 2000;
    std::vector<std::string> dirs;
    for (uint64_t d = 0; d < folders; ++d) {
        std::string dir = host_root + "/d" + std::to_string(d / 40) + "/s" + std::to_string(d % 40);
        fs::create_directories(dir);
        dirs.push_back(dir);
    }
    stats.folders = folders + folders / 40;
    const char* extensions[] = {"jpg", "txt", "bin", "mp3", "pdf", "zip", "png", "docx"};
    struct Small {
        uint64_t seed;
        size_t size;
        int64_t flip;  // byte changed from the seed's content, or -1
    };
    std::vector<Small> made;
    std::vector<std::string> made_paths;
    uint64_t rng = 42;
    std::string data;
    auto path_for = [&](uint64_t i) {
        return dirs[i % folders] + "/f" + std::to_string(i) + "." + extensions[i % 8];
    };
    auto content = [&](const Small& s) {
        fill(data, s.seed, s.size);
        if (s.flip >= 0) data[static_cast<size_t>(s.flip)] ^= 0x5A;
    };

    // Large files: two identical, two that share their first MiB (one differs at its end),
    // one pair identical, one differing inside the first 64 KiB, one unique.
    const size_t large = 32u << 20;
    Small larges[] = {{1001, large, -1}, {1001, large, -1}, {1001, large, (1 << 20) + 5}, {1001, large, large - 1},
                      {1002, large, -1}, {1002, large, -1}, {1002, large, 40000},         {1003, large, -1}};
    uint64_t index = 0;
    for (const auto& l : larges) {
        if (shape == Shape::Large) break;
        content(l);
        write_host(path_for(index++), data);
        stats.bytes += l.size;
    }
    const uint64_t links = 20;
    while (index < count - links) {
        uint64_t roll = splitmix(rng) % 100;
        Small s{};
        if (roll < 15 && !made.empty()) {
            s = made[splitmix(rng) % made.size()];
        } else if (roll < 25 && !made.empty()) {
            s = made[splitmix(rng) % made.size()];
            s.flip = s.size > 65'536 + 100 ? 65'536 + static_cast<int64_t>(splitmix(rng) % (s.size - 65'536))
                                           : static_cast<int64_t>(s.size - 1);
        } else {
            // Mostly small files (256 B to 16 KiB, log-uniform), some of 64 to 256 KiB.
            double unit = static_cast<double>(splitmix(rng) >> 11) / 9007199254740992.0;
            if (shape == Shape::Large) s.size = static_cast<size_t>(16'384 * std::pow(64.0, unit));
            else s.size = splitmix(rng) % 50 == 0 ? static_cast<size_t>(65'536 * std::pow(4.0, unit))
                                             : static_cast<size_t>(256 * std::pow(64.0, unit));
            s.seed = splitmix(rng);
            s.flip = -1;
        }
        content(s);
        std::string path = path_for(index++);
        write_host(path, data);
        stats.bytes += s.size;
        made.push_back(s);
        made_paths.push_back(path);
    }
    for (uint64_t l = 0; l < links; ++l) {
        const std::string& target = made_paths[splitmix(rng) % made_paths.size()];
        std::string path = path_for(index++) + ".lnk";
        if (::link(target.c_str(), path.c_str()) != 0) std::perror("link");
    }
    stats.files = index;
    return stats;
}

// Reads every file once so that every tool starts from a warm cache.
void warm(const std::string& host_root) {
    std::vector<char> buffer(1 << 20);
    for (const auto& entry : fs::recursive_directory_iterator(host_root)) {
        if (!entry.is_regular_file()) continue;
        int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
}

struct Run {
    std::string name;
    double seconds = 0;
    double cpu_seconds = 0;  // user and system time of the child
    double system_seconds = 0;
    long peak_kib = 0;
    int status = 0;
};

Run run_tool(const std::string& name, const std::vector<std::string>& argv, const std::string& out_file,
             const std::string& err_file = "/dev/null") {
    const orvik::bench::ChildRun child = orvik::bench::run_child_measured(argv, out_file, err_file);
    Run run{name};
    run.seconds = child.seconds;
    run.cpu_seconds = child.cpu_seconds();
    run.system_seconds = child.system_seconds;
    run.peak_kib = child.peak_kib;
    run.status = child.status;
    return run;
}

using Groups = std::set<std::set<std::pair<dev_t, ino_t>>>;

// fdupes-style output: one path a line, groups separated by blank lines. rmlint's fdupes
// output and jdupes' and fdupes' own all read this way.
Groups read_groups(const std::string& file) {
    Groups groups;
    std::ifstream in(file);
    std::set<std::pair<dev_t, ino_t>> current;
    auto close_group = [&] {
        if (current.size() >= 2) groups.insert(current);
        current.clear();
    };
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            close_group();
            continue;
        }
        struct stat st {};
        if (::stat(line.c_str(), &st) == 0) current.insert({st.st_dev, st.st_ino});
    }
    close_group();
    return groups;
}

// The child that runs our scan through the posix platform and prints the groups as host paths.
long resident_kib();

int scan_only(const std::string& machine_folder, const std::string& root) {
    // As the program starts (main).
    orvik::memory::limit_arenas();
    const long started_kib = resident_kib();
    ::setenv("ORVIK_MACHINE", machine_folder.c_str(), 1);
    auto services = orvik::platform::make_platform();
    auto& platform = services->platform();
    orvik::bridge::Pools pools;
    orvik::dup::DupOptions options{{root}, 0, {}, false};
    orvik::dup::ScanServices scan{platform.fs, platform.env, pools, [] { return false; },
                                  [](std::string_view, double, uint64_t) {}};
    auto started = Clock::now();
    auto groups = orvik::dup::find_duplicates(options, scan);
    // The scan's own time, for bench/dup_scan_serve.py.
    std::fprintf(stderr, "scan %.3f s\n", std::chrono::duration<double>(Clock::now() - started).count());
    auto machine = Machine::open(machine_folder);
    if (!machine.ok()) return 2;
    // Written as it goes, as the peers print, so that the listing adds nothing to the peak.
    for (const auto& group : groups) {
        for (const auto& file : group.files) {
            // The walk's paths are spelled as on disk: mapped without asking the disk.
            auto host = (*machine)->exact_host(file.path);
            const std::string& line = host.ok() ? *host : file.path;
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
        }
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
    // The reply as the program makes it: the groups are gone when a host wraps the text.
    {
        started = Clock::now();
        auto outcome = orvik::bridge::Outcome::success_text(orvik::dup::reply_json(groups, &pools));
        groups = {};
        size_t reply_size = outcome.reply_text().size();
        std::fprintf(stderr, "reply %.3f s, %zu bytes\n", std::chrono::duration<double>(Clock::now() - started).count(),
                     reply_size);
    }
    // The scan's memory once the reply has gone, as the program frees it (memory::return_freed).
    orvik::memory::return_freed();
    std::fprintf(stderr, "resident %ld KiB at start, %ld KiB settled\n", started_kib, resident_kib());
    return 0;
}

using orvik::bench::QuietHost;

// The child that scans `times` times as the program does (each scan on the blocking pool,
// replies built and dropped) and prints the resident memory after the first and the last.
long resident_kib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

int scan_repeatedly(const std::string& machine_folder, const std::string& root, int times) {
    orvik::memory::limit_arenas();
    ::setenv("ORVIK_MACHINE", machine_folder.c_str(), 1);
    auto services = orvik::platform::make_platform();
    auto& platform = services->platform();
    orvik::bridge::Pools pools;
    orvik::app::AppState state;
    QuietHost host;
    orvik::platform::SystemClock clock;
    orvik::dup::DupOptions options{{root}, 0, {}, false};
    long first = 0, last = 0;
    size_t groups = 0;
    for (int i = 0; i < times; ++i) {
        std::promise<void> done;
        pools.run_blocking(
            [&] {
                auto result = orvik::dup::run_dup_scan({platform.fs, platform.env, clock, host, pools, state}, options);
                groups = result.size();
                std::string text = orvik::bridge::Outcome::success_text(orvik::dup::reply_json(result, &pools)).reply_text();
            },
            [&](const std::string&) { done.set_value(); });
        done.get_future().wait();
        (i == 0 ? first : last) = resident_kib();
        if (std::getenv("ORVIK_BENCH_TRACE")) std::fprintf(stderr, "scan %d: %ld KiB\n", i + 1, resident_kib());
    }
    std::printf("%ld %ld %zu\n", first, last, groups);
    return 0;
}

// A generated machine with the tree under C:\\Bench.
struct Prepared {
    std::string machine_folder;
    std::string host_root;
    TreeStats tree;
    double seconds = 0;
};

bool prepare(const std::string& work, uint64_t count, Prepared& out, Shape shape = Shape::Small) {
    fs::remove_all(work);
    fs::create_directories(work);
    out.machine_folder = work + "/machine";
    if (auto made = Machine::create_standard(out.machine_folder, "me"); !made.ok()) {
        std::cerr << "cannot make the machine: " << made.error().text() << "\n";
        return false;
    }
    auto machine = Machine::open(out.machine_folder);
    if (!machine.ok()) return false;
    auto host_root = (*machine)->to_host(kRoot);
    if (!host_root.ok()) return false;
    out.host_root = *host_root;
    // The tree is made by a child process, so that this process stays small.
    auto start = Clock::now();
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return false;
    pid_t maker = ::fork();
    if (maker == 0) {
        TreeStats made = generate(out.host_root, count, shape);
        ::sync();
        warm(out.host_root);
        (void)!::write(pipe_fds[1], &made, sizeof made);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    bool read_ok = ::read(pipe_fds[0], &out.tree, sizeof out.tree) == static_cast<ssize_t>(sizeof out.tree);
    ::close(pipe_fds[0]);
    ::waitpid(maker, nullptr, 0);
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return read_ok;
}

std::vector<std::string> pinned(std::vector<std::string> argv) {
    const char* cores = std::getenv("ORVIK_BENCH_CORES");
    argv.insert(argv.begin(), {"taskset", "-c", cores ? cores : "0,1"});
    return argv;
}

// Our scan and jdupes, on every core and pinned to two, on a tree of `count` files.
struct Pair {
    Run orvik, jdupes, orvik2, jdupes2;
    bool same = false;
};

Pair run_pair(const std::string& work, const Prepared& prepared, const std::string& self) {
    Pair pair;
    std::vector<std::string> ours{self, "--scan-only", prepared.machine_folder, kRoot};
    std::vector<std::string> theirs{"jdupes", "-r", "-q", prepared.host_root};
    pair.orvik = run_tool("orvik", ours, work + "/pair-orvik.out");
    pair.jdupes = run_tool("jdupes", theirs, work + "/pair-jdupes.out");
    pair.same = read_groups(work + "/pair-orvik.out") == read_groups(work + "/pair-jdupes.out");
    pair.orvik2 = run_tool("orvik", pinned(ours), work + "/pair-orvik2.out");
    pair.jdupes2 = run_tool("jdupes", pinned(theirs), work + "/pair-jdupes2.out");
    pair.same = pair.same && read_groups(work + "/pair-orvik2.out") == read_groups(work + "/pair-jdupes2.out");
    return pair;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    return line;
}

// Alternating rounds on a tree made before: in each round every tool once per core set, so that
// a change in the machine's load falls on all of them alike. Prints each run and the means.
int run_rounds(const std::string& self, const std::string& machine_folder, int rounds,
               std::vector<std::string> core_sets, bool with_rmlint) {
    auto machine = Machine::open(machine_folder);
    if (!machine.ok()) return 1;
    auto host_root = (*machine)->to_host(kRoot);
    if (!host_root.ok()) return 1;
    if (core_sets.empty()) core_sets = {"0,1", "0-3"};
    const std::string work = machine_folder + "/../rounds";
    fs::create_directories(work);
    struct Tool {
        std::string name;
        std::vector<std::string> argv;
    };
    std::vector<Tool> tools{{"orvik", {self, "--scan-only", machine_folder, kRoot}},
                            {"jdupes", {"jdupes", "-r", "-q", *host_root}}};
    if (with_rmlint) tools.push_back({"rmlint", {"rmlint", "-T", "df", "-o", "fdupes:" + work + "/rmlint.out", *host_root}});
    struct Totals {
        double seconds = 0, cpu = 0, system = 0;
        long peak = 0, settled = 0, start = 0;
        int runs = 0;
    };
    std::map<std::pair<std::string, std::string>, Totals> totals;
    // Warm cache for every run: the tree is read once first (twice would tell nothing more).
    auto warm_started = Clock::now();
    warm(*host_root);
    std::printf("tree read once in %.1f s (a warm read takes seconds; much longer means it does not fit the cache)\n",
                std::chrono::duration<double>(Clock::now() - warm_started).count());
    std::printf("load average at start: %s\n", load_average().c_str());
    bool same = true;
    for (int round = 0; round < rounds; ++round) {
        for (const auto& cores : core_sets) {
            for (const auto& tool : tools) {
                std::vector<std::string> argv = tool.argv;
                argv.insert(argv.begin(), {"taskset", "-c", cores});
                const std::string out = work + "/" + tool.name + ".out", err = work + "/" + tool.name + ".err";
                Run run = run_tool(tool.name, argv, out, err);
                Totals& t = totals[{cores, tool.name}];
                t.seconds += run.seconds;
                t.cpu += run.cpu_seconds;
                t.system += run.system_seconds;
                t.peak = std::max(t.peak, run.peak_kib);
                ++t.runs;
                std::ifstream log(err);
                std::string line;
                long start = 0, settled = 0;
                while (std::getline(log, line))
                    if (std::sscanf(line.c_str(), "resident %ld KiB at start, %ld KiB settled", &start, &settled) == 2) {
                        t.start = std::max(t.start, start);
                        t.settled = std::max(t.settled, settled);
                    }
                std::printf("round %d cores %-4s %-7s %7.2f s  cpu %7.2f s (kernel %6.2f s)  peak %7.1f MB%s\n", round + 1,
                            cores.c_str(), tool.name.c_str(), run.seconds, run.cpu_seconds, run.system_seconds,
                            run.peak_kib / 1024.0, run.status == 0 ? "" : "  (failed)");
                std::fflush(stdout);
            }
            if (round == 0) same = same && read_groups(work + "/orvik.out") == read_groups(work + "/jdupes.out");
        }
    }
    std::printf("\nmeans of %d rounds (peak: the largest; settled: resident after the reply, largest)\n", rounds);
    std::printf("%-5s %-7s %9s %9s %9s %9s %9s %9s %9s\n", "cores", "tool", "elapsed", "cpu", "kernel", "peak MB",
                "settled", "elapsed/", "cpu/");
    for (const auto& cores : core_sets) {
        const Totals& ours = totals[{cores, "orvik"}];
        for (const auto& tool : tools) {
            const Totals& t = totals[{cores, tool.name}];
            const double n = t.runs;
            char settled[32] = "-";
            if (t.settled) std::snprintf(settled, sizeof settled, "%.1f", t.settled / 1024.0);
            std::printf("%-5s %-7s %9.2f %9.2f %9.2f %9.1f %9s %8.2fx %8.2fx\n", cores.c_str(), tool.name.c_str(),
                        t.seconds / n, t.cpu / n, t.system / n, t.peak / 1024.0, settled, t.seconds / ours.seconds,
                        t.cpu / ours.cpu);
        }
        const Totals& jd = totals[{cores, "jdupes"}];
        std::printf("      ours against jdupes: processor %.2fx, elapsed %.2fx faster, peak %.2fx; settled %+.1f MB "
                    "from the start (%.1f MB)\n",
                    ours.cpu / jd.cpu, jd.seconds / ours.seconds, static_cast<double>(ours.peak) / jd.peak,
                    (ours.settled - ours.start) / 1024.0, ours.start / 1024.0);
    }
    std::printf("same groups as jdupes: %s; load average at the end: %s\n", same ? "yes" : "NO", load_average().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--scan-only") return scan_only(argv[2], argv[3]);
    if (argc == 5 && std::string(argv[1]) == "--repeat-only") return scan_repeatedly(argv[2], argv[3], std::atoi(argv[4]));

    uint64_t count = 200'000;
    bool keep = false, scaling = false, large = false, make_only = false, with_rmlint = false;
    int repeats = 40, rounds = 0;
    Shape shape = Shape::Small;
    std::string machine_dir;
    std::vector<std::string> core_sets;
    std::string work = (fs::temp_directory_path() / ("orvik-dup-bench-" + std::to_string(::getpid()))).string();
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--files" && i + 1 < argc) count = std::stoull(argv[++i]);
        else if (arg == "--keep") keep = true;
        else if (arg == "--make-only") make_only = true;
        else if (arg == "--work" && i + 1 < argc) work = argv[++i];
        else if (arg == "--scaling") scaling = true;
        else if (arg == "--large") large = true;
        else if (arg == "--repeats" && i + 1 < argc) repeats = std::atoi(argv[++i]);
        else if (arg == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else if (arg == "--machine" && i + 1 < argc) machine_dir = argv[++i];
        else if (arg == "--cores" && i + 1 < argc) core_sets.push_back(argv[++i]);
        else if (arg == "--rmlint") with_rmlint = true;
        else if (arg == "--shape" && i + 1 < argc) shape = std::string(argv[++i]) == "large" ? Shape::Large : Shape::Small;
        else {
            std::cerr << "usage: orvik_dup_bench [--files N] [--keep] [--work DIR] [--repeats N=40] [--make-only]\n"
                         "                       [--scaling [--large]]  (20,000 to 200,000 files; 1,000,000 with --large)\n"
                         "       orvik_dup_bench --rounds N --machine DIR [--cores SET]... [--rmlint]\n";
            return 2;
        }
    }
    if (count < 100) count = 100;
    const std::string self = fs::canonical("/proc/self/exe").string();
    if (rounds > 0) {
        if (machine_dir.empty()) {
            std::cerr << "--rounds needs --machine (a tree made with --make-only)\n";
            return 2;
        }
        return run_rounds(self, fs::canonical(machine_dir).string(), rounds, core_sets, with_rmlint);
    }
    Prepared prepared;
    if (!prepare(work, count, prepared, shape)) return 1;
    if (make_only) {
        std::printf("%s\n", prepared.machine_folder.c_str());
        return 0;
    }
    const std::string& machine_folder = prepared.machine_folder;
    const std::string& host_root_text = prepared.host_root;
    const TreeStats& tree = prepared.tree;
    std::printf("Duplicate scan: %llu files, %.2f GiB in %llu folders (made and read once in %.1f s), %u cores, warm cache\n",
                static_cast<unsigned long long>(tree.files), static_cast<double>(tree.bytes) / (1u << 30),
                static_cast<unsigned long long>(tree.folders), prepared.seconds, std::thread::hardware_concurrency());
    std::printf("load average at start: %s\n", load_average().c_str());

    struct Tool {
        std::string name;
        std::vector<std::string> argv;
    };
    std::vector<Tool> tools{
        {"orvik", {self, "--scan-only", machine_folder, kRoot}},
        {"jdupes", {"jdupes", "-r", "-q", host_root_text}},
        {"jdupes -Q", {"jdupes", "-r", "-q", "-Q", host_root_text}},
        {"rmlint", {"rmlint", "-T", "df", "-o", "fdupes:" + work + "/rmlint.out", host_root_text}},
        {"fdupes", {"fdupes", "-r", "-q", host_root_text}},
        {"orvik 2c", pinned({self, "--scan-only", machine_folder, kRoot})},
        {"jdupes 2c", pinned({"jdupes", "-r", "-q", host_root_text})},
    };
    std::vector<Run> runs;
    std::vector<std::string> outputs;
    for (const auto& tool : tools) {
        std::string out = work + "/" + std::to_string(runs.size()) + ".out";
        runs.push_back(run_tool(tool.name, tool.argv, out));
        outputs.push_back(tool.name == "rmlint" ? work + "/rmlint.out" : out);
    }
    std::vector<Groups> found;
    for (const auto& out : outputs) found.push_back(read_groups(out));

    std::printf("%-10s %9s %9s %9s %9s %9s %8s  %s\n", "tool", "time s", "vs orvik", "cpu s", "cpu vs", "peak MB",
                "groups", "same groups");
    for (size_t i = 0; i < runs.size(); ++i) {
        const Run& run = runs[i];
        const Run& ours = i >= 5 ? runs[5] : runs[0];  // pinned runs against our pinned run
        std::printf("%-10s %9.2f %8.2fx %9.2f %8.2fx %9.1f %8zu  %s%s\n", run.name.c_str(), run.seconds,
                    run.seconds / ours.seconds, run.cpu_seconds, run.cpu_seconds / ours.cpu_seconds,
                    static_cast<double>(run.peak_kib) / 1024.0, found[i].size(),
                    i == 0 ? "-" : (found[i] == found[0] ? "yes" : "NO"),
                    run.status == 0 ? "" : ("  (exit status " + std::to_string(run.status) + ")").c_str());
    }
    auto ratio = [&](size_t i) { return runs[i].seconds / runs[0].seconds; };
    const double cpu_ratio = runs[0].cpu_seconds / runs[1].cpu_seconds;
    const double peak_limit_mb = count > 200'000 ? 400 : 100;
    std::printf("goals: elapsed >= 6x jdupes: %s (%.2fx); processor time <= 0.5x jdupes': %s (%.2fx); "
                "on 2 cores faster than jdupes: %s (%.2fx); faster than rmlint: %s; faster than fdupes: %s; "
                "peak < %.0f MB: %s\n",
                ratio(1) >= 6 ? "met" : "NOT met", ratio(1), cpu_ratio <= 0.5 ? "met" : "NOT met", cpu_ratio,
                runs[6].seconds > runs[5].seconds ? "met" : "NOT met", runs[6].seconds / runs[5].seconds,
                ratio(3) > 1.0 ? "met" : "NOT met", ratio(4) > 1.0 ? "met" : "NOT met", peak_limit_mb,
                runs[0].peak_kib < peak_limit_mb * 1024 ? "met" : "NOT met");

    // Memory across repeated scans in one process, as the program runs them.
    if (repeats > 0) {
        // On a tree of 20,000 files.
        Prepared small;
        const bool own_tree = count != 20'000;
        if (own_tree && !prepare(work + "-repeat", 20'000, small)) return 1;
        std::string out = work + "/repeat.out";
        Run repeated = run_tool(
            "repeat", {self, "--repeat-only", own_tree ? small.machine_folder : machine_folder, kRoot, std::to_string(repeats)},
            out);
        if (own_tree) fs::remove_all(work + "-repeat");
        std::ifstream in(out);
        long first = 0, last = 0;
        size_t groups = 0;
        in >> first >> last >> groups;
        std::printf("%d scans in one process: resident %.1f MB after the first, %.1f MB after the last (%+.1f MB, "
                    "goal within 50 MB), %zu groups, %.1f s\n",
                    repeats, first / 1024.0, last / 1024.0, (last - first) / 1024.0, groups, repeated.seconds);
    }

    // Growth with the number of files: time per file must stay flat.
    if (scaling) {
        std::vector<uint64_t> sizes{20'000, 100'000, 200'000};
        if (large) sizes.push_back(1'000'000);
        std::printf("%-9s %10s %10s %10s %10s %10s %10s %9s  %s\n", "files", "orvik s", "us/file", "cpu s",
                    "jdupes s", "cpu s", "2c: orvik", "jdupes", "same");
        for (uint64_t size : sizes) {
            Prepared scaled;
            const std::string scaled_work = work + "-scaling";
            if (!prepare(scaled_work, size, scaled)) return 1;
            Pair pair = run_pair(scaled_work, scaled, self);
            std::printf("%-9llu %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f %9.2f  %s   cpu ratio %.2fx, elapsed "
                        "ratio %.2fx (2 cores %.2fx), peak %.1f MB\n",
                        static_cast<unsigned long long>(scaled.tree.files), pair.orvik.seconds,
                        pair.orvik.seconds * 1e6 / static_cast<double>(scaled.tree.files), pair.orvik.cpu_seconds,
                        pair.jdupes.seconds, pair.jdupes.cpu_seconds, pair.orvik2.seconds, pair.jdupes2.seconds,
                        pair.same ? "yes" : "NO", pair.orvik.cpu_seconds / pair.jdupes.cpu_seconds,
                        pair.jdupes.seconds / pair.orvik.seconds, pair.jdupes2.seconds / pair.orvik2.seconds,
                        pair.orvik.peak_kib / 1024.0);
            fs::remove_all(scaled_work);
        }
    }
    if (!keep) fs::remove_all(work);
    return 0;
}
