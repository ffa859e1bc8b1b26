/*
 * Runs the four link commands by name, as the page would, and compares the complete answer with an
 * expected text. Most tests lay files down with put, open the vault, then push a table of cases
 * through shown, which turns success and failure alike into one string. The comparison is on
 * dumped JSON, so the order of keys counts as well as their values. The tests differ in what the
 * commands can see: a full vault, no vault, a single file, or a vault folder that has gone.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/desktop/commands/vault_test_fixture.h"

namespace mf {
namespace {

using json = nlohmann::ordered_json;

class LinkCommands : public testing::VaultCommandTest {
 protected:
  // The answer as the page sees it: the JSON text, or the failure text itself.
  std::string shown(const std::string& name, json args, const std::string& window = "main") {
    auto answer = call(name, std::move(args), window);
    // dump keeps the quotes of a JSON string, so a found path shows with quotes, a null answer
    // shows as null, and a failure text shows bare. That is how a row tells an answer from a
    // failure.
    return answer ? answer->dump() : answer.error();
  }
};

struct Case {
  const char* command;
  // Nested braces of key and value pairs become a JSON object, because each inner list has two
  // elements and starts with a string.
  json args;
  std::string shown;
};

// Names match without regard to letter case or outer spaces, and the alias is dropped: " note
// |alias" finds a/Note.md. In the last row six links give three entries: [[Note]] and [[note#h]]
// merge into one with 2 links, while the note's link to itself and the picture get none.
TEST_F(LinkCommands, EachCommandAnswersFromAFreshListing) {
  put("a/Note.md", "");
  put("a/here.md", "");
  put("b/x.md", "");
  ASSERT_TRUE(open());
  put("c/late.md", "");  // listed although it came after the vault was opened

  const std::vector<Case> cases = {
      {"resolve_wikilink", {{"inner", " note |alias"}, {"from", "a/here.md"}}, R"("a/Note.md")"},
      {"resolve_wikilink", {{"inner", "late#h"}, {"from", "a/here.md"}}, R"("c/late.md")"},
      {"resolve_wikilink", {{"inner", "nothing"}, {"from", "a/here.md"}}, "null"},
      {"wikilink_target", {{"path", "a/Note.md"}}, R"("Note")"},
      {"wikilink_target", {{"path", "not/listed.md"}}, R"("listed")"},
      {"resolve_link_jump", {{"inner", "x#A#B"}, {"from", "a/here.md"}}, R"({"path":"b/x.md","heading":"B"})"},
      {"resolve_link_jump", {{"inner", "#Intro"}, {"from", "a/here.md"}}, R"({"path":"a/here.md","heading":"Intro"})"},
      {"resolve_link_jump", {{"inner", "gone#Part"}, {"from", "a/here.md"}}, R"({"path":null,"heading":"Part"})"},
      {"outgoing_links_of",
       {{"text", "[[Note]] [[note#h]] [[here]] [[x]] [[pic.png]] [[New]]"}, {"from", "a/here.md"}},
       R"([{"path":"a/Note.md","target":"Note","headings":["h"],"links":2},)"
       R"({"path":"b/x.md","target":"x","headings":[],"links":1},)"
       R"({"path":null,"target":"New","headings":[],"links":1}])"},
  };
  for (const Case& c : cases) {
    // All rows fail at the same line, so the trace tells which one it was.
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(shown(c.command, c.args), c.shown);
  }

  // A second note of the same name makes the inserted link a whole path.
  put("b/NOTE.md", "");
  // NOTE and Note count as one name despite the letter case, and the new file is seen without
  // opening the vault again.
  EXPECT_EQ(shown("wikilink_target", {{"path", "a/Note.md"}}), R"("a/Note")");
}

// This test never calls open, so the row with the good path a.md shows what the session lookup
// answers; the other rows stop earlier, at a bad path or a missing or mistyped argument.
TEST_F(LinkCommands, ArgumentsAndPathsAreCheckedBeforeTheSession) {
  // No vault is open: a bad path is answered before the session lookup would fail.
  const std::vector<Case> cases = {
      {"resolve_wikilink", {{"inner", "x"}, {"from", "/a.md"}}, "절대 경로는 VaultPath가 될 수 없다: /a.md"},
      {"wikilink_target", {{"path", "a/../b.md"}}, "`.`·`..` 구성요소는 쓸 수 없다: a/../b.md"},
      {"resolve_link_jump", {{"inner", "x"}, {"from", "a//b.md"}}, "빈 경로 구성요소가 있다: a//b.md"},
      {"outgoing_links_of", {{"text", ""}, {"from", "a\\b.md"}}, R"(경로에 쓸 수 없는 문자 '\\'가 있다: a\b.md)"},
      {"resolve_wikilink", {{"inner", "x"}, {"from", "a.md"}}, "열린 서재가 없다"},
      {"resolve_wikilink", {{"from", "a.md"}},
       "invalid args `inner` for command `resolve_wikilink`: command resolve_wikilink missing required key inner"},
      {"outgoing_links_of", {{"text", 3}, {"from", "a.md"}},
       "invalid args `text` for command `outgoing_links_of`: invalid type: integer `3`, expected a string"},
      {"resolve_link_jump", {{"inner", "x"}}, "invalid args `from` for command `resolve_link_jump`: command "
                                              "resolve_link_jump missing required key from"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(shown(c.command, c.args), c.shown);
  }
  // A window other than main that has no session gets its own text, not the one about a missing
  // vault.
  EXPECT_EQ(shown("wikilink_target", {{"path", "a.md"}}, "file-2"), "선택된 파일 탭이 없다");
}

// The vault holds other.md and sub/single.md, yet from this window [[other]] leads nowhere and
// sub/single.md does not force a whole path on the name single.
TEST_F(LinkCommands, AFileWindowKnowsOnlyItsOwnFile) {
  put("single.md", "");
  put("other.md", "");
  put("sub/single.md", "");
  ASSERT_TRUE(open());
  // The window added here is the one the cases address as file-1.
  add_file_window("single.md");
  const std::vector<Case> cases = {
      {"resolve_wikilink", {{"inner", "other"}, {"from", "single.md"}}, "null"},
      {"resolve_wikilink", {{"inner", "single"}, {"from", "single.md"}}, R"("single.md")"},
      {"wikilink_target", {{"path", "sub/single.md"}}, R"("single")"},
      {"resolve_link_jump", {{"inner", "other#h"}, {"from", "single.md"}}, R"({"path":null,"heading":"h"})"},
      {"outgoing_links_of", {{"text", "[[other]] [[single]]"}, {"from", "single.md"}},
       R"([{"path":null,"target":"other","headings":[],"links":1}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(shown(c.command, c.args, "file-1"), c.shown);
  }
}

TEST_F(LinkCommands, AListingFailureAnswersTheStorageText) {
  put("a.md", "");
  ASSERT_TRUE(open());
  // The session stays open while its folder disappears, so the failure comes from the listing and
  // not from the session lookup.
  std::filesystem::remove_all(vault.path());
  const std::string missing = shown("resolve_wikilink", {{"inner", "a"}, {"from", "a.md"}});
  EXPECT_EQ(missing, "파일이 없다: ");
  // An unlisted path alone would be answered with its file name; a listing that fails must not
  // pass for an empty one.
  EXPECT_EQ(shown("wikilink_target", {{"path", "a.md"}}), missing);
  EXPECT_EQ(shown("outgoing_links_of", {{"text", "[[a]]"}, {"from", "a.md"}}), missing);
  // A link into the note itself needs no listing.
  EXPECT_EQ(shown("resolve_link_jump", {{"inner", "#Top"}, {"from", "a.md"}}), R"({"path":"a.md","heading":"Top"})");
  // A name before the # has to be looked up, even when it is the name of the note itself.
  EXPECT_EQ(shown("resolve_link_jump", {{"inner", "a#Top"}, {"from", "a.md"}}), missing);
}

}  // namespace
}  // namespace mf
