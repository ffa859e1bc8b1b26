// Names entering the vault through the dispatcher: every way in (creating, renaming, copying in,
// duplicating) applies the same name rules, and every note that can be made, renamed to or
// listed can also be saved, long Korean titles included.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/desktop/commands/vault_test_fixture.h"
#include "core/fileops/fileops_test_fixture.h"
#include "core/vault/name.h"

namespace mf {
namespace {

using json = nlohmann::ordered_json;
using ::testing::ElementsAreArray;

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

class NewNames : public testing::VaultCommandTest {
 protected:
  std::vector<std::string> tree() const { return testing::vault_tree(vault.path()); }
  static std::string shown(const Answer& answer) { return answer ? answer->dump() : answer.error(); }

  // Opens the note, saves a text into it, and checks it is on disk with no temporary file left.
  void saves(const std::string& path) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(call("open_document", {{"path", path}}));
    EXPECT_EQ(shown(call("save", {{"text", "저장된 글\n"}, {"explicit", true}})),
              json({{"kind", "saved"}, {"point", true}}).dump());
    EXPECT_EQ(vault.read(path), "저장된 글\n");
    for (const std::string& entry : tree()) EXPECT_FALSE(is_temp_name(entry.substr(entry.rfind('/') + 1))) << entry;
  }
};

TEST_F(NewNames, EveryWayInAppliesTheSameRules) {
  put("n.md", "n");
  put("f/x.md", "x");
  put("in/keep.txt", "k");
  ASSERT_TRUE(open());
  const std::vector<std::string> before = tree();
  for (const std::string& name : std::vector<std::string>{"a\nb", "con", "LPT1.txt", "end.", "what?", "x<y",
                                                          repeat("가", 86)}) {
    auto rule = validate_name(name);
    ASSERT_FALSE(rule);
    const std::string refused = error_text(rule.error());
    SCOPED_TRACE(refused);
    EXPECT_EQ(shown(call("create_document", {{"dir", ""}, {"name", name}})), refused);
    EXPECT_EQ(shown(call("create_document_with_content", {{"dir", ""}, {"name", name}, {"text", "t"}})), refused);
    EXPECT_EQ(shown(call("create_folder", {{"parent", ""}, {"name", name}})), refused);
    EXPECT_EQ(shown(call("rename_document", {{"from", "n.md"}, {"toDir", "f"}, {"name", name}})), refused);
    EXPECT_EQ(shown(call("rename_folder", {{"from", "f"}, {"toParent", "in"}, {"name", name}})), refused);
    EXPECT_EQ(shown(copy_in("in", name)), refused);
    EXPECT_THAT(tree(), ElementsAreArray(before));
  }
  // A dropped file's numbered name is a new name too: one that would be too long is refused.
  const std::string full = repeat("가", 83) + ".png";  // 253 bytes; "… 2.png" would be 255, "… 10.png" more
  EXPECT_EQ(shown(copy_in("in", full)), "\"in/" + full + "\"");
  EXPECT_EQ(shown(copy_in("in", full)), "\"in/" + repeat("가", 83) + " 2.png\"");
  for (int n = 3; n <= 9; ++n) ASSERT_TRUE(copy_in("in", full));
  EXPECT_EQ(shown(copy_in("in", full)), "이름이 너무 깁니다 (90자, 200자까지)");
}

TEST_F(NewNames, ALongKoreanTitleIsSavedAfterItIsMadeOrRenamedTo) {
  put("short.md", "s");
  ASSERT_TRUE(open());
  // 80 to 84 syllables fit in a file name, but "." + name + ".mirefolio-tmp" does not.
  for (int syllables : {80, 82, 84}) {
    const std::string title = repeat("가", syllables);
    ASSERT_EQ(shown(call("create_document", {{"dir", ""}, {"name", title}})),
              json({{"path", title + ".md"}, {"text", ""}, {"readOnly", nullptr}}).dump());
    saves(title + ".md");
  }
  const std::string renamed = repeat("나", 84);
  ASSERT_TRUE(call("rename_document", {{"from", "short.md"}, {"toDir", ""}, {"name", renamed}}));
  saves(renamed + ".md");
  // One syllable more is a name the system would refuse or never let be saved.
  EXPECT_EQ(shown(call("create_document", {{"dir", ""}, {"name", repeat("가", 85)}})),
            "이름이 너무 깁니다 (85자, 200자까지)");
  EXPECT_EQ(shown(call("rename_document", {{"from", renamed + ".md"}, {"toDir", ""}, {"name", repeat("다", 85)}})),
            "이름이 너무 깁니다 (85자, 200자까지)");
}

TEST_F(NewNames, ALongNoteMadeElsewhereIsSavedAndDuplicatedWithinTheRules) {
  // Synced from another computer: 255 bytes, as long as a name can be here.
  const std::string synced = repeat("라", 84) + ".md";
  put("in/" + synced, "원래 글\n");
  ASSERT_TRUE(open());
  saves("in/" + synced);
  // Its copy would need 88 characters in 259 bytes.
  EXPECT_EQ(shown(call("duplicate_document", {{"path", "in/" + synced}})), "이름이 너무 깁니다 (88자, 200자까지)");
  const std::string shorter = repeat("마", 80) + ".md";
  put("in/" + shorter, "x");
  EXPECT_EQ(shown(call("duplicate_document", {{"path", "in/" + shorter}})),
            "\"in/" + repeat("마", 80) + " (2).md\"");
  saves("in/" + repeat("마", 80) + " (2).md");
}

}  // namespace
}  // namespace mf
