// File copies of the simulated machine: every byte lands where it was, holes stay holes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/test_machine.h"

namespace orvik::testing {
namespace {

// A host file of `size` bytes holding `pieces` (offset, text) and holes elsewhere.
void write_host_file(const std::string& path, uint64_t size,
                     const std::vector<std::pair<uint64_t, std::string>>& pieces) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    for (const auto& [offset, text] : pieces)
        ASSERT_EQ(::pwrite(fd, text.data(), text.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(text.size()));
    // Sets the final size without writing: whatever lies beyond the last piece becomes a hole, and
    // with no pieces the whole file is one.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

TEST(PosixCopy, CopiesEveryByteAtItsPlace) {
    constexpr uint64_t kMiB = 1 << 20;
    std::string dense(3 * kMiB + 5, '\0');
    // The page number shifts the pattern so that neighbouring pages differ: byte 0 is 'a' and byte
    // 4096 is 'v', as (28672 + 1) % 26 is 21. A chunk written one page off is noticed.
    for (size_t i = 0; i < dense.size(); ++i) dense[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    struct Case {
        const char* name;
        uint64_t size;
        std::vector<std::pair<uint64_t, std::string>> pieces;
    };
    const Case cases[] = {
        {"dense over several chunks", dense.size(), {{0, dense}}},
        {"data between holes", 4 * kMiB, {{kMiB + 3, "middle"}}},
        {"data at both ends", 4 * kMiB, {{0, "head"}, {4 * kMiB - 4, "tail"}}},
        {"only a hole", 2 * kMiB, {}},
        {"empty", 0, {}},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine m;
        // Both names use the same number; the row moves on only after the second is built. The
        // copy goes to another drive.
        const std::string name = "C:\\f" + std::to_string(row), copy = "D:\\f" + std::to_string(row++);
        m.add_file(name, "");
        write_host_file(m.host_path(name), c.size, c.pieces);
        uint64_t last = 0;
        ASSERT_TRUE(m.fs().copy_file(name, copy, [&](uint64_t n) { last = n; }).ok());
        // Holes read as zero bytes, so the expected content starts as zeros and the pieces are
        // laid over it.
        std::string expected(c.size, '\0');
        for (const auto& [offset, text] : c.pieces) expected.replace(offset, text.size(), text);
        std::string got = m.read(copy);
        ASSERT_EQ(got.size(), expected.size());
        // Compared as a plain truth value, so that a failure does not print megabytes of content.
        EXPECT_TRUE(got == expected);
        if (c.size > 0) {
            EXPECT_EQ(last, c.size);
        }
        EXPECT_EQ(m.fs().stat(copy)->modified_ns, m.fs().stat(name)->modified_ns);
        struct stat host {};
        ASSERT_EQ(::stat(m.host_path(copy).c_str(), &host), 0);
        // Leaves out the empty file and the dense one, which has no holes to keep. Blocks are
        // counted in units of 512 bytes, so this measures the space really taken.
        if (c.size > kMiB && c.size != dense.size()) {
            EXPECT_LT(host.st_blocks * 512, static_cast<off_t>(kMiB));  // holes kept
        }
    }
}

}  // namespace
}  // namespace orvik::testing
