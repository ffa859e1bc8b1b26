/*
 * Runs the file primitives against a real temporary folder. The first group checks LinuxFs call by
 * call, with the exact errno of each failure, since the fallbacks choose their path by errno. The
 * second group puts a FaultFs in its place, whose flagged renames fail as on a file system without
 * them, and checks both the result on disk and which calls led to it. The walk that replaces
 * openat2 is compared with LinuxFs on the same tree.
 */
#include "core/platform/fs.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "core/platform/testing/fault_fs.h"
#include "core/platform/testing/temp_dir.h"

namespace mf {
namespace {

std::error_code err(int e) { return errno_code(e); }

// GoogleTest builds a new fixture for each test, so no test sees files left by another.
class LinuxFsTest : public ::testing::Test {
 protected:
  TempDir dir;
  LinuxFs fs;
};

TEST_F(LinuxFsTest, CreateExclusiveWritesAndReadsBackBinaryBytes) {
  // The length is given because the text holds a zero byte; without it the string would end after
  // "a". The six bytes are a, NUL, b, CR, LF and 0xff.
  const std::string bytes("a\0b\r\n\xff", 6);
  auto fd = fs.create_exclusive(dir.at("f"), 0644);
  ASSERT_TRUE(fd) << fd.error().message();
  ASSERT_TRUE(fs.write_all(*fd, bytes));
  ASSERT_TRUE(fs.fsync(*fd));
  auto st = fs.fstat(*fd);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->type, FileType::Regular);
  EXPECT_EQ(st->size, 6u);
  ASSERT_TRUE(fs.close(*fd));
  EXPECT_EQ(fs.read_file(dir.at("f")).value(), bytes);
  // read_file may have been handed the same number in between, so this also fails if it left its
  // own descriptor open.
  EXPECT_EQ(fcntl(*fd, F_GETFD), -1) << "the descriptor is released";
}

TEST_F(LinuxFsTest, CreateExclusiveRefusesAnythingInThePlace) {
  dir.write("file", "keep");
  // The link's target is never created by the test. An open that followed the link would create
  // it, which the check at the end would notice.
  dir.symlink(dir.at("nowhere"), "dangling");
  dir.symlink(dir.at("file"), "link");
  dir.mkdir("folder");
  for (const char* name : {"file", "dangling", "link", "folder"}) {
    SCOPED_TRACE(name);
    auto fd = fs.create_exclusive(dir.at(name), 0666);
    ASSERT_FALSE(fd);
    EXPECT_EQ(fd.error(), err(EEXIST));
  }
  EXPECT_FALSE(dir.exists("nowhere")) << "a dangling link is not followed";
  EXPECT_EQ(dir.read("file"), "keep");
}

TEST_F(LinuxFsTest, StatFollowsLinksAndLstatDoesNot) {
  dir.write("f", "12345");
  dir.symlink(dir.at("f"), "l");
  dir.mkdir("d");
  EXPECT_EQ(fs.stat(dir.at("l"))->type, FileType::Regular);
  EXPECT_EQ(fs.stat(dir.at("l"))->size, 5u);
  EXPECT_EQ(fs.lstat(dir.at("l"))->type, FileType::Symlink);
  EXPECT_EQ(fs.stat(dir.at("d"))->type, FileType::Directory);
  EXPECT_EQ(fs.stat(dir.at("missing")).error(), err(ENOENT));
  // "f" is a file, so a name below it gives ENOTDIR, while a name that is merely absent gives
  // ENOENT.
  EXPECT_EQ(fs.stat(dir.at("f/x")).error(), err(ENOTDIR));

  auto st = fs.stat(dir.at("f"));
  std::int64_t now = std::time(nullptr);
  // A wide margin, enough to show that the time counts seconds since the epoch without depending
  // on exact clocks.
  EXPECT_LE(std::abs(st->mtime.sec - now), 60);
  EXPECT_EQ(st->nlink, 1u);
}

TEST_F(LinuxFsTest, OpenReadWithoutFollowingRefusesALink) {
  dir.write("f", "x");
  dir.symlink(dir.at("f"), "l");
  auto fd = fs.open_read(dir.at("l"), Follow::No);
  ASSERT_FALSE(fd);
  EXPECT_EQ(fd.error(), err(ELOOP));
  auto followed = fs.open_read(dir.at("l"), Follow::Yes);
  ASSERT_TRUE(followed);
  EXPECT_TRUE(fs.close(*followed));
}

TEST_F(LinuxFsTest, ResolveBeneathRefusesEveryLinkBelowTheRoot) {
  // The vault folder "v" is itself reached through a link, which is allowed.
  dir.mkdir("real");
  dir.symlink(dir.at("real"), "v");
  dir.mkdir("outside");
  dir.write("outside/secret", "s");
  dir.mkdir("real/a");
  dir.write("real/a/note.md", "n");
  dir.write("real/file", "f");
  dir.symlink(dir.at("outside"), "real/out");
  dir.symlink(dir.at("outside/secret"), "real/a/leaf");
  // This link and "up" stay inside the root and are refused all the same: the rule is no links at
  // all, not just no way out. "a/up/file" would otherwise reach "real/file". The dangling link
  // below must give ELOOP and not ENOENT, because the link itself is looked at and not its target.
  dir.symlink("note.md", "real/a/relative");
  dir.symlink("..", "real/a/up");
  dir.symlink(dir.at("nowhere"), "real/dangling");
  struct Case {
    const char* relative;
    // 0 stands for success, as no errno has that value.
    int errno_or_0;
  };
  const Case cases[] = {
      {"", 0},
      {"a", 0},
      {"a/note.md", 0},
      {"file", 0},
      {"out", ELOOP},
      {"out/secret", ELOOP},
      {"a/leaf", ELOOP},
      {"a/relative", ELOOP},
      {"a/up/file", ELOOP},
      {"dangling", ELOOP},
      {"missing", ENOENT},
      {"a/missing/x", ENOENT},
      {"file/x", ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    // Where the kernel lacks openat2, this call uses the walk too, and the two answers then come
    // from the same code.
    auto by_kernel = fs.resolve_beneath(dir.at("v"), c.relative);
    auto by_walk = resolve_beneath_by_walk(fs, dir.at("v"), c.relative);
    if (c.errno_or_0 == 0) {
      EXPECT_TRUE(by_kernel) << by_kernel.error().message();
      EXPECT_TRUE(by_walk) << by_walk.error().message();
    } else {
      // ASSERT rather than EXPECT, because error() may not be called on a result that holds a
      // success.
      ASSERT_FALSE(by_kernel);
      ASSERT_FALSE(by_walk);
      EXPECT_EQ(by_kernel.error(), err(c.errno_or_0));
      EXPECT_EQ(by_walk.error(), err(c.errno_or_0));
    }
  }
  EXPECT_EQ(fs.resolve_beneath(dir.at("gone"), "a").error(), err(ENOENT));
  EXPECT_EQ(resolve_beneath_by_walk(fs, dir.at("gone"), "a").error(), err(ENOENT));
}

TEST_F(LinuxFsTest, FchmodSetsPermissionBits) {
  auto fd = fs.create_exclusive(dir.at("f"), 0600);
  ASSERT_TRUE(fd);
  // The umask can clear bits of the mode given at creation, but it does not touch fchmod, so the
  // exact mode can be expected here.
  ASSERT_TRUE(fs.fchmod(*fd, 0751));
  EXPECT_EQ(fs.fstat(*fd)->mode, 0751u);
  ASSERT_TRUE(fs.close(*fd));
  EXPECT_EQ(fs.stat(dir.at("f"))->mode, 0751u);
}

TEST_F(LinuxFsTest, ReadDirListsNamesWithoutDotEntries) {
  dir.write("a", "");
  dir.mkdir("b");
  dir.symlink("a", "c");
  auto names = fs.read_dir(dir.path()).value();
  // read_dir gives the names in the system's order, which is not fixed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(fs.read_dir(dir.at("a")).error(), err(ENOTDIR));
  EXPECT_EQ(fs.read_dir(dir.at("z")).error(), err(ENOENT));
}

TEST_F(LinuxFsTest, MkdirRmdirUnlinkLink) {
  EXPECT_TRUE(fs.mkdir(dir.at("d"), 0777));
  EXPECT_EQ(fs.mkdir(dir.at("d"), 0777).error(), err(EEXIST));
  EXPECT_EQ(fs.mkdir(dir.at("x/y"), 0777).error(), err(ENOENT));
  EXPECT_TRUE(fs.fsync_dir(dir.at("d")));
  EXPECT_TRUE(fs.rmdir(dir.at("d")));
  dir.write("f", "1");
  EXPECT_TRUE(fs.link(dir.at("f"), dir.at("g")));
  // Both names now refer to one file. Removing "f" below takes away a name only, and the bytes
  // stay readable as "g".
  EXPECT_EQ(fs.stat(dir.at("f"))->nlink, 2u);
  EXPECT_EQ(fs.link(dir.at("f"), dir.at("g")).error(), err(EEXIST));
  EXPECT_TRUE(fs.unlink(dir.at("f")));
  EXPECT_EQ(dir.read("g"), "1");
  EXPECT_EQ(fs.unlink(dir.at("f")).error(), err(ENOENT));
}

TEST_F(LinuxFsTest, RenameNoReplaceNeverReplaces) {
  dir.write("a", "A");
  dir.write("b", "B");
  dir.mkdir("empty");
  EXPECT_EQ(fs.rename_noreplace(dir.at("a"), dir.at("b")).error(), err(EEXIST));
  // With the flag, a folder in the way gives EEXIST like a file does, where a plain rename of a
  // file onto a folder gives EISDIR.
  EXPECT_EQ(fs.rename_noreplace(dir.at("a"), dir.at("empty")).error(), err(EEXIST));
  EXPECT_EQ(dir.read("a"), "A");
  EXPECT_EQ(dir.read("b"), "B");
  EXPECT_TRUE(fs.rename_noreplace(dir.at("a"), dir.at("c")));
  EXPECT_FALSE(dir.exists("a"));
  EXPECT_EQ(dir.read("c"), "A");
}

TEST_F(LinuxFsTest, RenameExchangeSwapsAndFailsOnAVanishedName) {
  dir.write("a", "A");
  dir.write("b", "B");
  ASSERT_TRUE(fs.rename_exchange(dir.at("a"), dir.at("b")));
  EXPECT_EQ(dir.read("a"), "B");
  EXPECT_EQ(dir.read("b"), "A");
  // An exchange needs both names to exist. The failed call leaves "a" with the "B" it got from the
  // first swap.
  EXPECT_EQ(fs.rename_exchange(dir.at("a"), dir.at("gone")).error(), err(ENOENT));
  EXPECT_EQ(dir.read("a"), "B");
}

TEST_F(LinuxFsTest, CurrentDirIsTheProcessFolder) {
  char buf[4096];
  ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
  EXPECT_EQ(fs.current_dir().value(), buf);
}

// The fallbacks for file systems without renameat2's flags, played by failing the flagged call
// with EINVAL as such a file system answers.
class FallbackTest : public ::testing::Test {
 protected:
  TempDir dir;
  FaultFs fs;
  // Only the two flagged renames are made to fail. The other calls still act on the temporary
  // folder, so the tests read the outcome from disk and the route taken from the call counts.
  void SetUp() override {
    fs.fail_always(FsOp::RenameNoReplace, EINVAL);
    fs.fail_always(FsOp::RenameExchange, EINVAL);
  }
};

TEST_F(FallbackTest, MoveFileUsesLinkAndUnlink) {
  dir.write("a", "A");
  ASSERT_TRUE(move_no_replace(fs, dir.at("a"), dir.at("b")));
  EXPECT_FALSE(dir.exists("a"));
  EXPECT_EQ(dir.read("b"), "A");
  EXPECT_EQ(fs.calls(FsOp::Link), 1u);
  EXPECT_EQ(fs.calls(FsOp::Rename), 0u) << "a file never takes a plain rename";
}

TEST_F(FallbackTest, MoveRefusesAnExistingTargetAndChangesNothing) {
  dir.write("a", "A");
  dir.write("b", "B");
  dir.mkdir("d");
  dir.mkdir("e");
  struct Case {
    const char* from;
    const char* to;
  };
  // With a file as the source, link reports the taken name; with a folder, the lstat before the
  // rename does. "d" to "e" is the telling case, since a plain rename would replace the empty
  // folder "e" without an error.
  for (auto c : {Case{"a", "b"}, Case{"a", "e"}, Case{"d", "e"}, Case{"d", "b"}}) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    auto moved = move_no_replace(fs, dir.at(c.from), dir.at(c.to));
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), err(EEXIST));
  }
  EXPECT_EQ(dir.read("a"), "A");
  EXPECT_EQ(dir.read("b"), "B");
  EXPECT_TRUE(dir.exists("d"));
  EXPECT_TRUE(dir.exists("e"));
}

TEST_F(FallbackTest, MoveFolderChecksThenRenames) {
  dir.mkdir("d");
  dir.write("d/x", "X");
  ASSERT_TRUE(move_no_replace(fs, dir.at("d"), dir.at("e")));
  EXPECT_EQ(dir.read("e/x"), "X");
  // Not even tried: folders cannot be hard-linked, so the move goes straight to the check and the
  // rename.
  EXPECT_EQ(fs.calls(FsOp::Link), 0u);
}

TEST_F(FallbackTest, MoveFileWithoutHardLinksChecksThenRenames) {
  // EPERM from link is read as a file system without hard links, which leaves the check and plain
  // rename as the way to move a file.
  fs.fail_always(FsOp::Link, EPERM);
  dir.write("a", "A");
  ASSERT_TRUE(move_no_replace(fs, dir.at("a"), dir.at("b")));
  EXPECT_EQ(dir.read("b"), "A");
  EXPECT_FALSE(dir.exists("a"));
}

TEST_F(FallbackTest, MoveUndoesTheLinkWhenTheSourceCannotBeRemoved) {
  // Only the first unlink fails, the one that removes the source. The second drops the new name
  // again and has to get through for the undo to work.
  fs.fail_nth(FsOp::Unlink, 1, EIO);
  dir.write("a", "A");
  auto moved = move_no_replace(fs, dir.at("a"), dir.at("b"));
  ASSERT_FALSE(moved);
  // The caller gets the error of the failed removal, even though the undo after it succeeded.
  EXPECT_EQ(moved.error(), err(EIO));
  EXPECT_EQ(dir.read("a"), "A");
  EXPECT_FALSE(dir.exists("b"));
}

TEST_F(FallbackTest, ExchangeRenamesOverAPresentTarget) {
  dir.write("t", "old");
  dir.write(".t.tmp", "new");
  ASSERT_TRUE(exchange_into_place(fs, dir.at(".t.tmp"), dir.at("t")));
  EXPECT_EQ(dir.read("t"), "new");
  // A true exchange would leave "old" under this name. In the fallback the rename uses the name
  // up.
  EXPECT_FALSE(dir.exists(".t.tmp"));
}

TEST_F(FallbackTest, ExchangeKeepsTheTempWhenTheTargetVanished) {
  dir.write(".t.tmp", "new");
  // A plain rename would succeed here and bring a vanished file back under its name. The lstat of
  // the target stops that, and the new bytes stay in the temp.
  auto swapped = exchange_into_place(fs, dir.at(".t.tmp"), dir.at("t"));
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error(), err(ENOENT));
  EXPECT_FALSE(dir.exists("t"));
  EXPECT_EQ(dir.read(".t.tmp"), "new");
}

TEST(RenameErrors, OnlyFlagRefusalsCountAsUnsupported) {
  EXPECT_TRUE(is_unsupported_rename(err(EINVAL)));
  EXPECT_TRUE(is_unsupported_rename(err(ENOSYS)));
  // These answers concern the names, not the flag. If EEXIST counted as unsupported, a taken name
  // would start a fallback instead of being reported at once.
  EXPECT_FALSE(is_unsupported_rename(err(EEXIST)));
  EXPECT_FALSE(is_unsupported_rename(err(ENOENT)));
  EXPECT_FALSE(is_unsupported_rename(err(EXDEV)));
}

}  // namespace
}  // namespace mf
