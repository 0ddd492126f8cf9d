// Duplicate scan against jdupes, rmlint and fdupes on one generated tree, warm cache.
//
//   orvik_dup_bench [--files N] [--keep] [--work DIR]
//
// Generates a simulated machine with the tree under C:\Bench (unique files, same-size files
// that differ late, true duplicates, hard links, large files), reads it once to warm the cache,
// then runs each tool once as a child process and prints wall time, the ratio to our scan, peak
// memory (maximum resident set) and whether the groups agree. Groups are compared as sets of
// distinct files (device and inode), so tools that list hard links differently still agree.
#include <fcntl.h>
#include <spawn.h>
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

#include "duplicates/scan.h"
#include "bridge/tasks.h"
#include "platform/platform.h"
#include "platform/posix/machine.h"

extern char** environ;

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
TreeStats generate(const std::string& host_root, uint64_t count) {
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
            s.size = splitmix(rng) % 50 == 0 ? static_cast<size_t>(65'536 * std::pow(4.0, unit))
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
    long peak_kib = 0;
    int status = 0;
};

Run run_tool(const std::string& name, const std::vector<std::string>& argv, const std::string& out_file) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Run run{name};
    auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        std::perror(args[0]);
        run.status = -1;
        return run;
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.peak_kib = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    posix_spawn_file_actions_destroy(&actions);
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
int scan_only(const std::string& machine_folder, const std::string& root) {
    ::setenv("ORVIK_MACHINE", machine_folder.c_str(), 1);
    auto services = orvik::platform::make_platform();
    auto& platform = services->platform();
    orvik::bridge::Pools pools;
    orvik::dup::DupOptions options{{root}, 0, {}, false};
    orvik::dup::ScanServices scan{platform.fs, platform.env, pools, [] { return false; },
                                  [](std::string_view, double, uint64_t) {}};
    auto groups = orvik::dup::find_duplicates(options, scan);
    auto machine = Machine::open(machine_folder);
    if (!machine.ok()) return 2;
    std::string out;
    for (const auto& group : groups) {
        for (const auto& file : group.files) {
            // The walk's paths are spelled as on disk: mapped without asking the disk.
            auto host = (*machine)->exact_host(file.path);
            out += host.ok() ? *host : file.path;
            out += '\n';
        }
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--scan-only") return scan_only(argv[2], argv[3]);

    uint64_t count = 200'000;
    bool keep = false;
    std::string work = (fs::temp_directory_path() / ("orvik-dup-bench-" + std::to_string(::getpid()))).string();
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--files" && i + 1 < argc) count = std::stoull(argv[++i]);
        else if (arg == "--keep") keep = true;
        else if (arg == "--work" && i + 1 < argc) work = argv[++i];
        else {
            std::cerr << "usage: orvik_dup_bench [--files N] [--keep] [--work DIR]\n";
            return 2;
        }
    }
    if (count < 100) count = 100;
    fs::remove_all(work);
    fs::create_directories(work);
    const std::string machine_folder = work + "/machine";
    if (auto made = Machine::create_standard(machine_folder, "me"); !made.ok()) {
        std::cerr << "cannot make the machine: " << made.error().text() << "\n";
        return 1;
    }
    auto machine = Machine::open(machine_folder);
    if (!machine.ok()) return 1;
    auto host_root = (*machine)->to_host(kRoot);
    if (!host_root.ok()) return 1;

    // The tree is made by a child process: a child's peak memory counts its parent's at the time
    // it was started, so this process stays small for the runs that follow.
    auto start = Clock::now();
    TreeStats tree{};
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return 1;
    pid_t maker = ::fork();
    if (maker == 0) {
        TreeStats made = generate(*host_root, count);
        ::sync();
        warm(*host_root);
        (void)!::write(pipe_fds[1], &made, sizeof made);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    if (::read(pipe_fds[0], &tree, sizeof tree) != static_cast<ssize_t>(sizeof tree)) return 1;
    ::waitpid(maker, nullptr, 0);
    double generated = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("Duplicate scan: %llu files, %.2f GiB in %llu folders (made and read once in %.1f s), %u cores, warm cache\n",
                static_cast<unsigned long long>(tree.files), static_cast<double>(tree.bytes) / (1u << 30),
                static_cast<unsigned long long>(tree.folders), generated, std::thread::hardware_concurrency());

    const std::string self = fs::canonical("/proc/self/exe").string();
    struct Tool {
        std::string name;
        std::vector<std::string> argv;
    };
    std::vector<Tool> tools{
        {"orvik", {self, "--scan-only", machine_folder, kRoot}},
        {"jdupes", {"jdupes", "-r", "-q", *host_root}},
        {"jdupes -Q", {"jdupes", "-r", "-q", "-Q", *host_root}},
        {"rmlint", {"rmlint", "-T", "df", "-o", "fdupes:" + work + "/rmlint.out", *host_root}},
        {"fdupes", {"fdupes", "-r", "-q", *host_root}},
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

    std::printf("%-10s %9s %9s %9s %8s  %s\n", "tool", "time s", "vs orvik", "peak MB", "groups", "same groups");
    for (size_t i = 0; i < runs.size(); ++i) {
        const Run& run = runs[i];
        std::printf("%-10s %9.2f %8.2fx %9.1f %8zu  %s%s\n", run.name.c_str(), run.seconds,
                    run.seconds / runs[0].seconds, static_cast<double>(run.peak_kib) / 1024.0, found[i].size(),
                    i == 0 ? "-" : (found[i] == found[0] ? "yes" : "NO"),
                    run.status == 0 ? "" : ("  (exit status " + std::to_string(run.status) + ")").c_str());
    }
    auto ratio = [&](size_t i) { return runs[i].seconds / runs[0].seconds; };
    std::printf("goals: >= 2.5x jdupes: %s; faster than rmlint: %s; faster than fdupes: %s; peak < 100 MB: %s\n",
                ratio(1) >= 2.5 ? "met" : "NOT met", ratio(3) > 1.0 ? "met" : "NOT met",
                ratio(4) > 1.0 ? "met" : "NOT met", runs[0].peak_kib < 100 * 1024 ? "met" : "NOT met");
    if (!keep) fs::remove_all(work);
    return 0;
}
