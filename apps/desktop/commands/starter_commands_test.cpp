/*
 * Creates starter vaults through the command table in a temporary folder, then opens them with the
 * ordinary vault commands to show that the answered root and first note really work. The other
 * tests cover refusals, which must leave nothing on disk, and the suggested place, which depends
 * on an environment variable. Tests share the harness set-up, where the index refresh runs inside
 * the open_vault call, so no thread is left working on the folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "apps/desktop/testing/command_harness.h"
#include "core/platform/testing/temp_dir.h"
#include "core/workspace/starter.h"

namespace mf {
namespace {

using json = nlohmann::ordered_json;
using testing::CommandHarness;

class StarterCommandsTest : public ::testing::Test {
 protected:
  StarterCommandsTest() {
    // The index refresh after open_vault runs in place.
    h.state().start_index_refresh_thread = [](std::function<void()> refresh) { refresh(); };
  }
  // A destructor's body runs before its members are destroyed, so the watch is gone before the
  // harness and then the folder.
  ~StarterCommandsTest() override { (void)h.state().replace_watcher(std::nullopt); }

  std::string failure(const std::string& name, json args, const std::string& window = "main") {
    // A call that succeeds unexpectedly comes back as marked text, so the comparison fails and
    // prints the answer.
    auto answer = h.call(name, std::move(args), window);
    return answer ? "<succeeded: " + answer->dump() + ">" : answer.error();
  }

  // Declared before the harness and therefore destroyed after it: the folder outlives the app
  // state that has it open.
  TempDir place;
  CommandHarness h;
};

TEST_F(StarterCommandsTest, ACreatedStarterVaultOpensAndShowsItsFirstNote) {
  struct Case {
    std::string kind;
    std::string name;
    std::string first_note;
  };
  for (const Case& c : {Case{"fresh", "  내 서재 ", "처음 읽어 주세요.md"}, Case{"tour", "둘러보기", "여기서 시작하세요.md"}}) {
    SCOPED_TRACE(c.kind);
    auto created = h.call("create_starter_vault", {{"parent", place.path()}, {"name", c.name}, {"kind", c.kind}});
    ASSERT_TRUE(created) << created.error();
    // The spaces around "  내 서재 " are trimmed, so the folder is named "내 서재".
    const std::string root = place.at(c.kind == "fresh" ? "내 서재" : "둘러보기");
    EXPECT_EQ(*created, (json{{"root", root}, {"firstNote", c.first_note}}));

    auto listing = h.call("open_vault", {{"root", root}});
    ASSERT_TRUE(listing) << listing.error();
    bool listed = false;
    for (const json& file : (*listing)["files"]) listed = listed || file["path"] == c.first_note;
    EXPECT_TRUE(listed) << listing->dump();

    auto document = h.call("open_document", {{"path", c.first_note}});
    ASSERT_TRUE(document) << document.error();
    // The expected text is taken from the starter's own entries, so rewording a note does not
    // break this test.
    const StarterKind kind = parse_starter_kind(c.kind).value();
    std::string expected;
    for (const StarterEntry& entry : starter_entries(kind))
      if (entry.path == c.first_note) expected = entry.bytes;
    // Stays empty if no entry has the first note's path, which would otherwise show up as a
    // puzzling text difference.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(*document, (json{{"path", c.first_note}, {"text", expected}, {"readOnly", nullptr}}));
    EXPECT_TRUE(std::filesystem::exists(root + "/.mirefolio/vault.json"));
  }
  // The same name again is refused and leaves the vault as it is.
  EXPECT_EQ(failure("create_starter_vault", {{"parent", place.path()}, {"name", "둘러보기"}, {"kind", "fresh"}}),
            "고른 위치에 “둘러보기” 폴더가 이미 있습니다. 이름이나 위치를 바꿔 주세요. 그 폴더가 쓰던 서재라면 "
            "“서재 폴더 열기”로 여세요");
  // Inside the vault just made: refused with the vault's folder.
  EXPECT_EQ(failure("create_starter_vault", {{"parent", place.at("둘러보기/수첩")}, {"name", "x"}, {"kind", "fresh"}}),
            "고른 위치는 이미 다른 서재 안입니다: " + place.at("둘러보기") + ". 서재 밖의 위치를 골라 주세요");
}

TEST_F(StarterCommandsTest, OnlyTheVaultWindowCreatesAndTheArgumentsAreRead) {
  const json args{{"parent", place.path()}, {"name", "v"}, {"kind", "fresh"}};
  EXPECT_EQ(failure("create_starter_vault", args, "file-1"), "서재는 서재 창에서만 만든다");
  EXPECT_EQ(failure("create_starter_vault", args, "settings"), "서재는 서재 창에서만 만든다");
  // The window is refused before anything is written.
  EXPECT_FALSE(place.exists("v"));
  EXPECT_EQ(failure("create_starter_vault", {{"parent", place.path()}, {"name", "v"}}),
            "invalid args `kind` for command `create_starter_vault`: command create_starter_vault missing required "
            "key kind");
  EXPECT_EQ(failure("create_starter_vault", {{"parent", place.path()}, {"name", "v"}, {"kind", "Fresh"}}),
            "invalid args `kind` for command `create_starter_vault`: unknown variant `Fresh`, expected `fresh` or "
            "`tour`");
  EXPECT_EQ(failure("create_starter_vault", {{"parent", 3}, {"name", "v"}, {"kind", "fresh"}}),
            "invalid args `parent` for command `create_starter_vault`: invalid type: integer `3`, expected a string");
  // The other arguments are fine here, so this refusal comes from the name rules, applied before a
  // folder is made.
  EXPECT_EQ(failure("create_starter_vault", {{"parent", place.path()}, {"name", "a:b"}, {"kind", "fresh"}}),
            "이름에 쓸 수 없는 문자 ':'가 있습니다 (\\ / : * ? \" < > | 는 쓸 수 없습니다)");
  EXPECT_FALSE(place.exists("v"));
}

TEST_F(StarterCommandsTest, ThePlaceIsOneDriveWhenItIsAFolder) {
  const char* saved = std::getenv("OneDrive");
  // Copied now, because the pointer from getenv may no longer be valid once setenv has run.
  const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("OneDrive", place.path().c_str(), 1);
  EXPECT_EQ(h.call("starter_place"), json(place.path()));
  setenv("OneDrive", place.at("missing").c_str(), 1);
  auto fallback = h.call("starter_place");
  ASSERT_TRUE(fallback);
  // What is offered instead depends on the machine, so the test only rules out the missing folder
  // and checks the answer's type.
  EXPECT_NE(*fallback, json(place.at("missing")));
  EXPECT_TRUE(fallback->is_null() || fallback->is_string());
  // The environment belongs to the whole process, so later tests would see the changed value.
  if (old) {
    setenv("OneDrive", old->c_str(), 1);
  } else {
    unsetenv("OneDrive");
  }
}

}  // namespace
}  // namespace mf
