#include "core/base/path_text.h"

#include <gtest/gtest.h>

#include <string>

namespace mf {
namespace {

TEST(PathText, ComponentsLeaveOutEmptyAndDotOnes) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(path_components(""), V{});
  EXPECT_EQ(path_components("/"), V{});
  EXPECT_EQ(path_components("."), V{});
  EXPECT_EQ(path_components("a"), (V{"a"}));
  EXPECT_EQ(path_components("a/b/c.md"), (V{"a", "b", "c.md"}));
  EXPECT_EQ(path_components("/a//./b/"), (V{"a", "b"}));
  // ".." and names that only begin with a dot are components like any other.
  EXPECT_EQ(path_components("a/../.b/..."), (V{"a", "..", ".b", "..."}));
}

}  // namespace
}  // namespace mf
