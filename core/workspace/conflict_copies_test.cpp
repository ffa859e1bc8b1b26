#include "core/workspace/conflict_copies.h"

#include <gtest/gtest.h>

#include "core/base/json.h"

namespace mf {
namespace {

const std::vector<std::string> kDevices = {"DESKTOP-7", "LAPTOP"};

struct SplitCase {
  std::string name;
  std::vector<std::string> devices;
  std::optional<std::pair<std::string, std::string>> expected;
};

TEST(ConflictCopyName, SplitsBothFormsAndNothingElse) {
  using P = std::pair<std::string, std::string>;
  const std::vector<SplitCase> cases = {
    // Computer form, with and without "-2".
    {"일기-DESKTOP-7.md", kDevices, P{"일기.md", "DESKTOP-7"}},
    {"일기-LAPTOP.md", kDevices, P{"일기.md", "LAPTOP"}},
    {"일기-LAPTOP-2.md", kDevices, P{"일기.md", "LAPTOP"}},
    {"일기-LAPTOP-3.md", kDevices, std::nullopt},
    {"사진-LAPTOP.png", kDevices, P{"사진.png", "LAPTOP"}},
    {"a.b-LAPTOP.md", kDevices, P{"a.b.md", "LAPTOP"}},
    {"README-LAPTOP", kDevices, P{"README", "LAPTOP"}},
    // The stem must hold more than the suffix.
    {"-LAPTOP.md", kDevices, std::nullopt},
    {"-LAPTOP-2.md", kDevices, std::nullopt},
    {"a-LAPTOP-2-LAPTOP.md", kDevices, P{"a-LAPTOP-2.md", "LAPTOP"}},
    // Exact comparison: letter case counts.
    {"일기-laptop.md", kDevices, std::nullopt},
    // The first matching name in list order wins.
    {"x-B-A.md", {"A", "B-A"}, P{"x-B.md", "A"}},
    {"x-B-A.md", {"B-A", "A"}, P{"x.md", "B-A"}},
    // Names that could not be part of a file name are ignored; an untrimmed name is used as is.
    {"x-a:b.md", {"a:b"}, std::nullopt},
    {"x-   .md", {"   "}, std::nullopt},
    {"x-.md", {""}, std::nullopt},
    {"x-a\x7f.md", {"a\x7f"}, std::nullopt},
    {"x-a\xc2\x85.md", {"a\xc2\x85"}, std::nullopt},
    {"x- PC.md", {" PC"}, P{"x.md", " PC"}},
    {"x-PC .md", {"PC "}, P{"x.md", "PC "}},
    // Phone form.
    {"메모 (폰).md", {}, P{"메모.md", "폰"}},
    {"메모 (폰 12).md", {}, P{"메모.md", "폰"}},
    {"메모 (폰 1).png", {}, P{"메모.png", "폰"}},
    {"메모 (폰 0).md", {}, std::nullopt},
    {"메모 (폰 01).md", {}, std::nullopt},
    {"메모 (폰 ).md", {}, std::nullopt},
    {"메모 (폰1).md", {}, std::nullopt},
    {"메모 (폰 1a).md", {}, std::nullopt},
    {"메모 (폰폰).md", {}, std::nullopt},
    {"메모(폰).md", {}, std::nullopt},
    {"a (b) (폰).md", {}, P{"a (b).md", "폰"}},
    {" (폰).md", {}, std::nullopt},
    {"메모 (폰)", {}, P{"메모", "폰"}},
    // The phone form is tried first, then the computer names.
    {"메모 (폰)-LAPTOP.md", kDevices, P{"메모 (폰).md", "LAPTOP"}},
    // A dot that begins the name is not an extension.
    {".md", {"md"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_conflict_copy_name(c.name, c.devices), c.expected) << c.name;
  }
}

TEST(ConflictCopies, PairOnlyWithAnExistingOriginalInTheSameFolder) {
  const std::vector<std::string> paths = {
    "일기.md",          "일기-DESKTOP-7.md", "일기-LAPTOP-2.md", "일기-LAPTOP-3.md",
    "메모 (폰).md",     "Plan-LAPTOP.md",    "sub/노트.md",      "sub/노트-LAPTOP.md",
    "other/일기-LAPTOP.md", "사진.png",     "사진-LAPTOP.png",  "plan.md",
  };
  std::vector<ConflictCopy> expected = {
    {"일기-DESKTOP-7.md", "일기.md", "DESKTOP-7"},
    {"일기-LAPTOP-2.md", "일기.md", "LAPTOP"},
    {"sub/노트-LAPTOP.md", "sub/노트.md", "LAPTOP"},
    {"사진-LAPTOP.png", "사진.png", "LAPTOP"},
  };
  // 메모.md is missing, Plan.md differs from plan.md in letter case, and other/일기.md does not
  // exist: none of them pairs.
  EXPECT_EQ(find_conflict_copies(paths, kDevices), expected);
}

TEST(ConflictCopies, WithoutDeviceRecordsOnlyThePhoneForm) {
  const std::vector<std::string> paths = {"메모.md", "메모 (폰 2).md", "메모-LAPTOP.md"};
  std::vector<ConflictCopy> expected = {{"메모 (폰 2).md", "메모.md", "폰"}};
  EXPECT_EQ(find_conflict_copies(paths, {}), expected);
}

TEST(ConflictCopies, OnePathLookups) {
  std::unordered_set<std::string> set = {"a.md", "a-LAPTOP.md"};
  EXPECT_EQ(conflict_copy_original(kDevices, set, ""), std::nullopt);
  EXPECT_EQ(conflict_copy_original(kDevices, set, "a-LAPTOP.md"),
            (ConflictCopy{"a-LAPTOP.md", "a.md", "LAPTOP"}));
  // The copy is reported from its path alone; it need not be in the set itself.
  EXPECT_EQ(conflict_copy_original(kDevices, set, "a-DESKTOP-7.md"),
            (ConflictCopy{"a-DESKTOP-7.md", "a.md", "DESKTOP-7"}));
}

TEST(ConflictCopies, JsonKeysInOrder) {
  nlohmann::ordered_json j = conflict_copy_to_json({"sub/노트-LAPTOP.md", "sub/노트.md", "LAPTOP"});
  EXPECT_EQ(j.dump(), R"({"path":"sub/노트-LAPTOP.md","original":"sub/노트.md","source":"LAPTOP"})");
}

}  // namespace
}  // namespace mf
