#include <gtest/gtest.h>

#include "cleaner/recycle.h"
#include "memory_machine.h"

namespace orvik::cleaner {
namespace {

TEST(RecycleBin, EmptyingRepliesWhetherTheBinEndsEmpty) {
    struct Row {
        const char* name;
        uint64_t items;
        bool empty_fails;
        bool query_fails;
        bool expected;
    };
    const Row rows[] = {
        {"emptied", 3, false, false, true},
        {"already empty, reported as failure", 0, true, false, true},
        {"failed with items left", 3, true, false, false},
        // The result of a failed emptying cannot be checked: not reported as success.
        {"failed and the query fails too", 3, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::cleaner_fakes::MemoryShell shell;
        shell.bin = {1000, row.items};
        shell.empty_fails = row.empty_fails;
        shell.query_fails = row.query_fails;
        EXPECT_EQ(empty_recycle_bin(shell), row.expected);
    }
}

TEST(RecycleBin, QueryGivesTotalsOrZeros) {
    testing::cleaner_fakes::MemoryShell shell;
    shell.bin = {4096, 7};
    auto totals = query_recycle_bin(shell);
    EXPECT_EQ(totals.bytes, 4096u);
    EXPECT_EQ(totals.items, 7u);
    shell.query_fails = true;
    totals = query_recycle_bin(shell);
    EXPECT_EQ(totals.bytes, 0u);
    EXPECT_EQ(totals.items, 0u);
}

}  // namespace
}  // namespace orvik::cleaner
