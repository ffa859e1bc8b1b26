#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/commands/vault_test_fixture.h"

namespace mf {
namespace {

using json = nlohmann::ordered_json;  // answers keep their key order, so expectations do too

std::string repeat(std::string_view unit, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += unit;
  return text;
}

json backlink(std::string_view path, std::uint64_t links, std::vector<std::string> lines) {
  return json{{"path", path}, {"links", links}, {"lines", lines}};
}
json link_count(std::uint64_t notes, std::uint64_t links) {
  return json{{"notes", notes}, {"links", links}};
}
json folder_info(std::uint64_t notes, std::uint64_t from_notes, std::uint64_t links) {
  return json{{"notes", notes}, {"links", link_count(from_notes, links)}};
}

class BacklinkCommands : public testing::VaultCommandTest {
 protected:
  // The answer as the page sees it: the JSON text, or the failure text itself.
  std::string ask(std::string command, std::string_view path, std::string window = "main") {
    auto answer = call(std::move(command), {{"path", path}}, std::move(window));
    return answer ? answer->dump() : "!" + answer.error();
  }
  std::string backlinks(std::string_view path) { return ask("backlinks", path); }
  std::string incoming(std::string_view path) { return ask("incoming_links", path); }
  std::string folder(std::string_view path) { return ask("folder_info", path); }

  void keep_listing(std::shared_ptr<const VaultScan> listing) {
    ASSERT_TRUE(app.state->current_index().value()->state.with([&](IndexState& index) { index.listed = listing; }));
  }
};

TEST_F(BacklinkCommands, ResolutionDecidesNotTheNameAlone) {
  put("a/x.md", "A");
  put("b/x.md", "B");
  put("a/from.md", "to [[x]]");      // its own folder's x
  put("b/from.md", "to [[x]]");      // its own folder's x
  put("c/from.md", "to [[x]]");      // neither folder: the byte-wise smaller a/x
  put("c/path.md", "to [[b/x]]");    // a path
  put("c/up.md", "to [[../b/x]]");   // relative to c
  put("c/none.md", "to [[z/x]]");    // the same name, resolving nowhere
  ASSERT_TRUE(open());

  EXPECT_EQ(backlinks("a/x.md"),
            json::array({backlink("a/from.md", 1, {"to [[x]]"}), backlink("c/from.md", 1, {"to [[x]]"})}).dump());
  EXPECT_EQ(backlinks("b/x.md"), json::array({backlink("b/from.md", 1, {"to [[x]]"}),
                                              backlink("c/path.md", 1, {"to [[b/x]]"}),
                                              backlink("c/up.md", 1, {"to [[../b/x]]"})})
                                     .dump());
  EXPECT_EQ(incoming("a/x.md"), link_count(2, 2).dump());
  EXPECT_EQ(incoming("b/x.md"), link_count(3, 3).dump());
  // Of the links named x from outside b, only those that resolve into b count.
  EXPECT_EQ(folder("b"), folder_info(2, 2, 2).dump());
}

TEST_F(BacklinkCommands, PathsThatDifferInLetterCaseAreTwoNotes) {
  // Both [[n]] and [[N]] resolve to N.md, the byte-wise smaller of two equally long names.
  put("N.md", "me: [[n]]");
  put("n.md", "him: [[N]]");
  ASSERT_TRUE(open());
  EXPECT_EQ(backlinks("N.md"), json::array({backlink("n.md", 1, {"him: [[N]]"})}).dump());  // not itself
  EXPECT_EQ(incoming("N.md"), link_count(1, 1).dump());
  EXPECT_EQ(backlinks("n.md"), "[]");
  EXPECT_EQ(incoming("n.md"), link_count(0, 0).dump());
}

TEST_F(BacklinkCommands, OnlyWikilinksOutsideCodeCountAndEmbedsDo) {
  put("t.md", "myself: [[t]] and [[T.md]]");
  put("s.md",
      "```\n[[t]] in a fence\n```\n"
      "~~~ text\n[[t]] in a tilde fence\n~~~\n"
      "`[[t]]` in a code span\n"
      "[t](t.md) a Markdown link\n"
      "![[t]] an embed\n"
      "[[t#Heading|shown]] with a heading and an alias\n");
  put("code_only.md", "`[[t]]`\n```\n[[t]]\n```\n[also](t.md)\n");
  ASSERT_TRUE(open());
  EXPECT_EQ(backlinks("t.md"),
            json::array({backlink("s.md", 2, {"![[t]] an embed", "[[t#Heading|shown]] with a heading and an alias"})})
                .dump());
  EXPECT_EQ(incoming("t.md"), link_count(1, 2).dump());
}

TEST_F(BacklinkCommands, ExcerptsAreCutAroundTheLinkByCharacters) {
  const std::string late = repeat("가", 248) + "[[노트]]" + repeat("나", 46);  // 300 characters, 노트 at 250
  const std::string emoji = repeat("😀", 8) + "[[노트]]" + repeat("😀", 200);
  const std::string apart = "[[노트]]" + repeat("다", 200) + "[[노트|끝]]";  // 214 characters
  put("노트.md", "target");
  // CRLF line breaks: no excerpt carries a "\r".
  put("long.md", late + "\r\n" + emoji + "\r\n" +
                     "같은 줄 [[노트]]\r\n같은 줄 [[노트]]\r\n" +  // the same line twice: one excerpt
                     "[[노트]] 그리고 [[노트|별칭]]\r\n" +            // two links, one line
                     apart + "\r\n" +                                  // two links, two excerpts
                     "\t\u3000[[노트]] 끝  \r\n" +                     // trimmed
                     "A [[노트]]\r\nB [[노트]]\r\nA [[노트]]\r\n");    // only the one just before is dropped
  ASSERT_TRUE(open());
  EXPECT_EQ(backlinks("노트.md"), json::array({backlink("long.md", 12,
                                                          {
                                                              "…" + repeat("가", 108) + "[[노트]]" + repeat("나", 46),
                                                              repeat("😀", 8) + "[[노트]]" + repeat("😀", 146) + "…",
                                                              "같은 줄 [[노트]]",
                                                              "[[노트]] 그리고 [[노트|별칭]]",
                                                              "[[노트]]" + repeat("다", 154) + "…",
                                                              "…" + repeat("다", 152) + "[[노트|끝]]",
                                                              "[[노트]] 끝",
                                                              "A [[노트]]",
                                                              "B [[노트]]",
                                                              "A [[노트]]",
                                                          })})
                                     .dump());
}

TEST_F(BacklinkCommands, FolderInfoCountsOnlyLinksFromOutsideIntoTheFolder) {
  put("a/one.md", "[[two]] [[ab/three]]");
  put("a/b/two.md", "");
  put("ab/three.md", "[[two]] [[one|alias]] [[ab/three]]");  // a sibling named like a: outside it
  put("root.md", "[[two]]");                                  // two levels below a: counts once
  put("c/other.md", "[[three]]");
  ASSERT_TRUE(open());
  EXPECT_EQ(folder("a"), folder_info(2, 2, 3).dump());  // a/one's link to a/b/two is inside a
  EXPECT_EQ(folder("a/b"), folder_info(1, 3, 3).dump());
  EXPECT_EQ(folder("ab"), folder_info(1, 2, 2).dump());
  EXPECT_EQ(folder(""), folder_info(5, 0, 0).dump());
  EXPECT_EQ(folder("none"), folder_info(0, 0, 0).dump());
  EXPECT_EQ(folder("root.md"), folder_info(0, 0, 0).dump());
}

TEST_F(BacklinkCommands, EachCallSeesTheVaultAsItIsNow) {
  put("t.md", "target");
  ASSERT_TRUE(open());
  run_refreshes();
  EXPECT_EQ(backlinks("t.md"), "[]");
  put("new.md", "[[t]]");
  EXPECT_EQ(backlinks("t.md"), json::array({backlink("new.md", 1, {"[[t]]"})}).dump());
  EXPECT_EQ(folder(""), folder_info(2, 0, 0).dump());
  std::filesystem::remove(vault.at("new.md"));
  EXPECT_EQ(incoming("t.md"), link_count(0, 0).dump());
}

TEST_F(BacklinkCommands, WhileTheWatchVouchesNothingChangedTheVaultIsNotWalkedAgain) {
  put("t.md", "target");
  put("a.md", "[[t]]");
  ASSERT_TRUE(open());
  run_refreshes();
  settled_watch();
  EXPECT_EQ(backlinks("t.md"), json::array({backlink("a.md", 1, {"[[t]]"})}).dump());
  const auto kept = kept_listing();
  ASSERT_TRUE(kept);
  EXPECT_EQ(incoming("t.md"), link_count(1, 1).dump());
  EXPECT_EQ(folder(""), folder_info(2, 0, 0).dump());
  EXPECT_EQ(kept_listing(), kept);  // the same listing: no walk since

  // Asked right after each change, before the watch may have read it.
  put("b.md", "[[t]] too");
  EXPECT_EQ(incoming("t.md"), link_count(2, 2).dump());
  std::filesystem::rename(vault.at("a.md"), vault.at("c.md"));
  EXPECT_EQ(backlinks("t.md"),
            json::array({backlink("b.md", 1, {"[[t]] too"}), backlink("c.md", 1, {"[[t]]"})}).dump());
  put("b.md", "no link now");
  EXPECT_EQ(backlinks("t.md"), json::array({backlink("c.md", 1, {"[[t]]"})}).dump());
  put("sub/d.md", "[[t]]");
  EXPECT_EQ(folder("sub"), folder_info(1, 0, 0).dump());
  EXPECT_EQ(folder(""), folder_info(4, 0, 0).dump());

  settled_watch();
  EXPECT_EQ(incoming("t.md"), link_count(2, 2).dump());
  const auto quiet = kept_listing();
  EXPECT_NE(quiet, kept);
  EXPECT_EQ(backlinks("t.md"), json::array({backlink("c.md", 1, {"[[t]]"}), backlink("sub/d.md", 1, {"[[t]]"})}).dump());
  EXPECT_EQ(kept_listing(), quiet);
}

// Another program's change and the backlinks of t.md after it.
struct ChangeCase {
  const char* what;
  std::function<void()> change;
  std::string backlinks;
};

TEST_F(BacklinkCommands, AfterTheWatchReadAChangeTheKeptListingIsAFreshWalks) {
  put("t.md", "target");
  put("a.md", "[[t]]");
  put("dir/b.md", "[[t]]");
  ASSERT_TRUE(open());
  run_refreshes();
  settled_watch();
  EXPECT_EQ(folder(""), folder_info(3, 0, 0).dump());
  const auto fresh = [&] {
    auto storage = check_vault_folder(vault.path());
    EXPECT_TRUE(storage);
    auto scan = scan_vault(*storage);
    EXPECT_TRUE(scan);
    return scan.value_or(VaultScan{});
  };
  const ChangeCase cases[] = {
      {"a note edited", [&] { put("a.md", "[[t]] and [[t]]"); },
       json::array({backlink("a.md", 2, {"[[t]] and [[t]]"}), backlink("dir/b.md", 1, {"[[t]]"})}).dump()},
      {"a folder created with notes in it",
       [&] {
         put("new/deep/c.md", "[[t]]");
         put("new/d.png", "png");
       },
       json::array({backlink("a.md", 2, {"[[t]] and [[t]]"}), backlink("dir/b.md", 1, {"[[t]]"}),
                    backlink("new/deep/c.md", 1, {"[[t]]"})})
           .dump()},
      {"a folder renamed", [&] { std::filesystem::rename(vault.at("new"), vault.at("old")); },
       json::array({backlink("a.md", 2, {"[[t]] and [[t]]"}), backlink("dir/b.md", 1, {"[[t]]"}),
                    backlink("old/deep/c.md", 1, {"[[t]]"})})
           .dump()},
      {"a folder removed", [&] { std::filesystem::remove_all(vault.at("dir")); },
       json::array({backlink("a.md", 2, {"[[t]] and [[t]]"}), backlink("old/deep/c.md", 1, {"[[t]]"})}).dump()},
      {"a note renamed", [&] { std::filesystem::rename(vault.at("a.md"), vault.at("old/a2.md")); },
       json::array({backlink("old/a2.md", 2, {"[[t]] and [[t]]"}), backlink("old/deep/c.md", 1, {"[[t]]"})}).dump()},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    settled_watch();
    EXPECT_EQ(backlinks("t.md"), c.backlinks);
    ASSERT_TRUE(kept_listing());
    EXPECT_EQ(*kept_listing(), fresh());
  }
}

// Asked at once after another program wrote, before the watch has read it: the job waits a
// little for the watch, and whether it then updates the kept listing or walks, it answers as a
// fresh walk would, and whatever it keeps is a fresh walk's listing.
TEST_F(BacklinkCommands, AJobAskedAtOnceAfterAChangeAnswersAsAFreshWalk) {
  put("t.md", "target");
  put("a.md", "[[t]]");
  ASSERT_TRUE(open());
  run_refreshes();
  settled_watch();
  EXPECT_EQ(folder(""), folder_info(2, 0, 0).dump());
  const ChangeCase cases[] = {
      {"a note edited", [&] { put("a.md", "[[t]] and [[t]]"); },
       json::array({backlink("a.md", 2, {"[[t]] and [[t]]"})}).dump()},
      {"a note made", [&] { put("dir/b.md", "[[t]]"); },
       json::array({backlink("a.md", 2, {"[[t]] and [[t]]"}), backlink("dir/b.md", 1, {"[[t]]"})}).dump()},
      {"a folder renamed", [&] { std::filesystem::rename(vault.at("dir"), vault.at("moved")); },
       json::array({backlink("a.md", 2, {"[[t]] and [[t]]"}), backlink("moved/b.md", 1, {"[[t]]"})}).dump()},
      {"a note removed", [&] { std::filesystem::remove(vault.at("a.md")); },
       json::array({backlink("moved/b.md", 1, {"[[t]]"})}).dump()},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    EXPECT_EQ(backlinks("t.md"), c.backlinks);
    if (auto kept = kept_listing()) EXPECT_EQ(*kept, scan_vault(check_vault_folder(vault.path()).value()).value());
  }
}

TEST_F(BacklinkCommands, LostEventsOrNoWatchMakeTheNextCallWalkTheVault) {
  put("t.md", "target");
  put("a.md", "[[t]]");
  ASSERT_TRUE(open());
  run_refreshes();
  settled_watch();
  EXPECT_EQ(folder(""), folder_info(2, 0, 0).dump());
  // While the watch stands still, the kept listing stands in for the vault: one without a.md
  // is what the calls answer over.
  auto stale = std::make_shared<VaultScan>(*kept_listing());
  std::erase_if(stale->notes, [](const ScannedNote& note) { return note.path.str() == "a.md"; });
  keep_listing(stale);
  EXPECT_EQ(folder(""), folder_info(1, 0, 0).dump());
  EXPECT_EQ(incoming("t.md"), link_count(0, 0).dump());

  // Events lost: the watch can no longer vouch for it, and the next call answers from the disk.
  ASSERT_TRUE(app.state->watcher_slot().with(
      [](std::optional<VaultWatcher>& watcher) { watcher->folder_watcher().simulate_overflow(); }));
  EXPECT_EQ(folder(""), folder_info(2, 0, 0).dump());
  EXPECT_EQ(incoming("t.md"), link_count(1, 1).dump());

  // Without a watch every call walks the vault, and keeps nothing.
  ASSERT_TRUE(app.state->replace_watcher(std::nullopt));
  put("b.md", "[[t]]");
  EXPECT_EQ(incoming("t.md"), link_count(2, 2).dump());
  EXPECT_FALSE(kept_listing());
  std::filesystem::remove(vault.at("a.md"));
  EXPECT_EQ(backlinks("t.md"), json::array({backlink("b.md", 1, {"[[t]]"})}).dump());
  EXPECT_EQ(folder(""), folder_info(2, 0, 0).dump());
}

TEST_F(BacklinkCommands, AFileWindowGetsTheEmptyAnswers) {
  put("t.md", "target");
  put("a.md", "[[t]]");
  ASSERT_TRUE(open());
  add_file_window("a.md");
  EXPECT_EQ(ask("backlinks", "t.md", "file-1"), "[]");
  EXPECT_EQ(ask("incoming_links", "t.md", "file-1"), R"({"notes":0,"links":0})");
  EXPECT_EQ(ask("folder_info", "", "file-1"), R"({"notes":0,"links":{"notes":0,"links":0}})");
  EXPECT_EQ(incoming("t.md"), link_count(1, 1).dump());  // the vault window's answer is untouched
}

TEST_F(BacklinkCommands, RefusalsAndNotesThatDoNotExist) {
  for (const char* command : {"backlinks", "incoming_links", "folder_info"}) {
    // The path is checked before the session is looked up: no vault is open yet.
    EXPECT_EQ(ask(command, "a/../b.md"), "!" + error_text(parse_vault_path("a/../b.md").error())) << command;
    EXPECT_EQ(ask(command, "/abs"), "!" + error_text(parse_vault_path("/abs").error())) << command;
    EXPECT_EQ(failure(command, json::object()), "invalid args `path` for command `" + std::string(command) +
                                                    "`: command " + command + " missing required key path")
        << command;
    EXPECT_EQ(ask(command, "x.md"), "!" + std::string(kNoVaultText)) << command;
  }
  put("a.md", "[[missing]]");
  ASSERT_TRUE(open());
  EXPECT_EQ(backlinks("missing.md"), "[]");
  EXPECT_EQ(incoming("missing.md"), link_count(0, 0).dump());
  EXPECT_EQ(folder("missing"), folder_info(0, 0, 0).dump());
}

}  // namespace
}  // namespace mf
