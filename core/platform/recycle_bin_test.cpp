/*
 * Runs the real trash and the fake one on files in a temporary folder, then checks that the source
 * is gone and where its content landed. Each test ends with a refused call, which must come back
 * as an error.
 */
#include "core/platform/recycle_bin.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/platform/testing/fake_recycle_bin.h"
#include "core/platform/testing/temp_dir.h"

namespace mf {
namespace {

// GLib reads XDG_DATA_HOME once, at its first use in the process; no other test here touches it.
TEST(GioRecycleBin, MovesFilesAndFoldersToTheUserTrash) {
  TempDir dir;
  dir.mkdir("data");
  // Set before the first trash call, so that GLib puts the trash at data/Trash inside the
  // temporary folder and not in the user's own.
  ASSERT_EQ(setenv("XDG_DATA_HOME", dir.at("data").c_str(), 1), 0);
  dir.write("note.md", "text");
  dir.mkdir("folder");
  dir.write("folder/inner.md", "inner");

  GioRecycleBin bin;
  ASSERT_TRUE(bin.trash(dir.at("note.md"))) << "trash in " << dir.path();
  ASSERT_TRUE(bin.trash(dir.at("folder")));

  EXPECT_FALSE(dir.exists("note.md"));
  EXPECT_FALSE(dir.exists("folder"));
  EXPECT_EQ(dir.read("data/Trash/files/note.md"), "text");
  EXPECT_EQ(dir.read("data/Trash/files/folder/inner.md"), "inner");
  EXPECT_TRUE(dir.exists("data/Trash/info/note.md.trashinfo"));

  auto missing = bin.trash(dir.at("missing.md"));
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());
}

TEST(FakeRecycleBin, MovesIntoItsFolderOrFailsAsTold) {
  TempDir dir;
  dir.mkdir("bin");
  dir.write("a.md", "A");
  FakeRecycleBin bin(dir.at("bin"));
  ASSERT_TRUE(bin.trash(dir.at("a.md")));
  EXPECT_FALSE(dir.exists("a.md"));
  ASSERT_EQ(bin.items().size(), 1u);
  EXPECT_EQ(bin.items()[0].original, dir.at("a.md"));
  // The first item gets number 1, so a.md is stored as 1-a.md.
  EXPECT_EQ(dir.read("bin/1-a.md"), "A");

  dir.write("b.md", "B");
  bin.fail_with("휴지통을 쓸 수 없는 위치");
  auto refused = bin.trash(dir.at("b.md"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "휴지통을 쓸 수 없는 위치");
  // A refused call leaves the file in place with its content.
  EXPECT_EQ(dir.read("b.md"), "B");
}

}  // namespace
}  // namespace mf
