#include "support/failing_file_system.h"

#include <gtest/gtest.h>

#include "support/test_machine.h"

namespace orvik::testing {
namespace {

using platform::Flush;
using platform::Replace;

TEST(FailingFileSystem, FailsTheChosenCallsOnly) {
    TestMachine m;
    FailingFileSystem fs(m.fs());
    fs.fail_nth(FsOp::WriteFile, 2);
    fs.fail_from(FsOp::Rename, 3, ErrorCode::InUse);
    fs.fail_path(FsOp::CopyFile, "locked");

    EXPECT_TRUE(fs.write_file("C:\\1", "a", Flush::No).ok());
    auto second = fs.write_file("C:\\2", "b", Flush::No);
    ASSERT_FALSE(second.ok());
    EXPECT_TRUE(second.error().is(ErrorCode::AccessDenied));
    EXPECT_EQ(second.error().text(), "Access is denied. (os error 5)");
    EXPECT_TRUE(FailingFileSystem::is_injected(second.error()));
    EXPECT_FALSE(m.exists("C:\\2"));  // the inner file system never saw the call
    EXPECT_TRUE(fs.write_file("C:\\3", "c", Flush::No).ok());

    EXPECT_TRUE(fs.rename("C:\\1", "C:\\1a", Replace::No).ok());
    EXPECT_TRUE(fs.rename("C:\\1a", "C:\\1b", Replace::No).ok());
    EXPECT_TRUE(fs.rename("C:\\1b", "C:\\1c", Replace::No).error().is(ErrorCode::InUse));
    EXPECT_TRUE(fs.rename("C:\\1b", "C:\\1c", Replace::No).error().is(ErrorCode::InUse));

    EXPECT_TRUE(fs.copy_file("C:\\3", "D:\\3").ok());
    EXPECT_FALSE(fs.copy_file("C:\\3", "D:\\locked\\3").ok());
    EXPECT_EQ(fs.calls(FsOp::WriteFile), 3);
    EXPECT_EQ(fs.failures(), 4);

    fs.reset();
    EXPECT_TRUE(fs.rename("C:\\1b", "C:\\1c", Replace::No).ok());
    EXPECT_EQ(fs.calls(FsOp::Rename), 1);
    // A platform over the failing file system keeps the other services.
    auto p = m.platform_with(fs);
    EXPECT_EQ(&p.fs, static_cast<platform::FileSystem*>(&fs));
    EXPECT_EQ(&p.registry, &m.platform().registry);
}

}  // namespace
}  // namespace orvik::testing
