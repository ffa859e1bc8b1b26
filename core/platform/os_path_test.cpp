/*
 * Checks the path functions with tables of inputs and expected texts. A FaultFs whose
 * current-folder lookup can be made to fail shows when that lookup is used and what happens to its
 * error.
 */
#include "core/platform/os_path.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/platform/testing/fault_fs.h"

namespace mf {
namespace {

TEST(OsPath, Parent) {
  struct Case {
    const char* path;
    const char* parent;
  };
  const Case cases[] = {
      {"/", "/"}, {"/a", "/"}, {"/a/b", "/a"}, {"/a/b/c.md", "/a/b"}, {"a", "."}, {"a/b", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(os_parent(c.path), c.parent) << c.path;
}

TEST(OsPath, AbsoluteByTextAlone) {
  struct Case {
    const char* path;
    const char* kept;      // DotDot::Keep
    const char* resolved;  // DotDot::Resolve
  };
  const Case cases[] = {
      {"/", "/", "/"},
      {"/a/b", "/a/b", "/a/b"},
      {"//a//./b/", "/a/b", "/a/b"},
      {"/a/./.", "/a", "/a"},
      {"/a/b/../c", "/a/b/../c", "/a/c"},
      {"/a/..", "/a/..", "/"},
      {"/../a", "/../a", "/a"},
      {"/a/.../b", "/a/.../b", "/a/.../b"},  // only ".." itself steps back
  };
  FaultFs fs;
  fs.fail_always(FsOp::CurrentDir, EIO);  // an absolute path never needs the current folder
  for (const auto& c : cases) {
    // value() throws on an error, so a needless lookup of the current folder would fail the test
    // here.
    EXPECT_EQ(absolute_os_path(fs, c.path, DotDot::Keep).value(), c.kept) << c.path;
    EXPECT_EQ(absolute_os_path(fs, c.path, DotDot::Resolve).value(), c.resolved) << c.path;
  }
}

TEST(OsPath, RelativeIsTakenFromTheCurrentFolder) {
  FaultFs fs;
  const std::string cwd = fs.current_dir().value();
  // The current folder depends on where the test runs. At the root, simply appending would expect
  // //x/y, hence the separate case.
  EXPECT_EQ(absolute_os_path(fs, "x/./y/", DotDot::Keep).value(), cwd == "/" ? "/x/y" : cwd + "/x/y");
  EXPECT_EQ(absolute_os_path(fs, ".", DotDot::Resolve).value(), cwd);
  EXPECT_EQ(absolute_os_path(fs, "x/..", DotDot::Resolve).value(), cwd);

  // Set only now, as the checks above need a working lookup. The error must come back unchanged.
  fs.fail_always(FsOp::CurrentDir, ENOENT);
  auto failed = absolute_os_path(fs, "x", DotDot::Keep);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), errno_code(ENOENT));
}

}  // namespace
}  // namespace mf
