/*
 * Drives FaultFs in a temporary folder: each test arranges a fault, hook or crash point, then
 * checks results, call counts or the disk. Fixture files are made and inspected through TempDir,
 * which does not go through FaultFs, so those steps do not disturb the counts.
 */
#include "core/platform/testing/fault_fs.h"

#include <gtest/gtest.h>
#include <fcntl.h>

#include <cerrno>

#include "core/platform/testing/temp_dir.h"

namespace mf {
namespace {

class FaultFsTest : public ::testing::Test {
 protected:
  TempDir dir;
  FaultFs fs;
};

TEST_F(FaultFsTest, FailsTheNthCallCountedFromNow) {
  dir.write("f", "x");
  ASSERT_TRUE(fs.stat(dir.at("f")));
  // One stat is already counted, so n = 2 aims at call 3: the next call passes, the one after it
  // fails, and the fourth passes again.
  fs.fail_nth(FsOp::Stat, 2, EIO);
  EXPECT_TRUE(fs.stat(dir.at("f")));
  auto second = fs.stat(dir.at("f"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), errno_code(EIO));
  EXPECT_TRUE(fs.stat(dir.at("f")));
  EXPECT_EQ(fs.calls(FsOp::Stat), 4u);
  EXPECT_EQ(fs.calls(FsOp::Lstat), 0u);
}

TEST_F(FaultFsTest, FailedCallsNeverReachTheDisk) {
  fs.fail_always(FsOp::Mkdir, ENOSPC);
  EXPECT_EQ(fs.mkdir(dir.at("d"), 0777).error(), errno_code(ENOSPC));
  EXPECT_EQ(fs.mkdir(dir.at("d"), 0777).error(), errno_code(ENOSPC));
  EXPECT_FALSE(dir.exists("d"));
  fs.clear();
  EXPECT_TRUE(fs.mkdir(dir.at("d"), 0777));
}

TEST_F(FaultFsTest, HooksSeeTheCallAndTheirOwnCallsBypassTheDouble) {
  std::vector<std::string> seen;
  fs.hook(FsOp::WriteAll, [&](const FsCall& call) {
    seen.push_back("before " + call.path + " #" + std::to_string(call.number));
    // Another program writes a file meanwhile; this call is not counted and not hooked.
    auto fd = fs.create_exclusive(dir.at("other"), 0666);
    ASSERT_TRUE(fd);
    ASSERT_TRUE(fs.close(*fd));
  });
  fs.hook(FsOp::WriteAll, [&](const FsCall& call) { seen.push_back("after #" + std::to_string(call.number)); },
          FaultFs::When::After);
  auto fd = fs.create_exclusive(dir.at("f"), 0666);
  ASSERT_TRUE(fd);
  ASSERT_TRUE(fs.write_all(*fd, "abc"));
  ASSERT_TRUE(fs.close(*fd));
  // The write is given only a descriptor, yet the hook gets the path that descriptor was created
  // with.
  EXPECT_EQ(seen, (std::vector<std::string>{"before " + dir.at("f") + " #1", "after #1"}));
  EXPECT_TRUE(dir.exists("other"));
  // Two files were created, but the one made inside the hook is left out of the count.
  EXPECT_EQ(fs.calls(FsOp::CreateExclusive), 1u);
}

TEST_F(FaultFsTest, TwoPathOperationsReportBothPaths) {
  dir.write("a", "A");
  FsCall seen{};
  fs.hook(FsOp::RenameNoReplace, [&](const FsCall& call) { seen = call; });
  ASSERT_TRUE(fs.rename_noreplace(dir.at("a"), dir.at("b")));
  EXPECT_EQ(seen.path, dir.at("a"));
  EXPECT_EQ(seen.path2, dir.at("b"));
}

TEST_F(FaultFsTest, CrashAfterStopsEveryLaterStep) {
  dir.write("f", "x");
  EXPECT_TRUE(fs.stat(dir.at("f")));
  // With one call journalled the limit becomes 3, so calls 2 and 3 pass while 4 and 5 fail.
  fs.crash_after(2);
  EXPECT_TRUE(fs.stat(dir.at("f")));
  EXPECT_TRUE(fs.lstat(dir.at("f")));
  EXPECT_EQ(fs.read_file(dir.at("f")).error(), errno_code(EIO));
  EXPECT_EQ(fs.unlink(dir.at("f")).error(), errno_code(EIO));
  EXPECT_TRUE(dir.exists("f"));
  // The two refused calls are counted along with the three that passed.
  EXPECT_EQ(fs.total_calls(), 5u);
  EXPECT_EQ(fs.journal(),
            (std::vector<FsOp>{FsOp::Stat, FsOp::Stat, FsOp::Lstat, FsOp::ReadFile, FsOp::Unlink}));
}

TEST_F(FaultFsTest, AFailedCloseStillReleasesTheDescriptor) {
  auto fd = fs.create_exclusive(dir.at("f"), 0666);
  ASSERT_TRUE(fd);
  fs.fail_nth(FsOp::Close, 1, EIO);
  EXPECT_FALSE(fs.close(*fd));
  // F_GETFD answers -1 for a descriptor that is not open, which shows that the number was really
  // released.
  EXPECT_EQ(fcntl(*fd, F_GETFD), -1);
}

}  // namespace
}  // namespace mf
