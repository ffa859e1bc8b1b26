/*
 * Drives the commands that preview and carry out a move together with the link edits it needs, for
 * one note, a folder or a list of items. A test writes a small vault, opens it, usually asks for
 * the preview, then runs the move with the same arguments and checks the answer, the bytes on disk
 * and sometimes the recovery points. The helpers preview and moved build the expected answers, and
 * the _args helpers build the requests. Refusal tests look at the vault afterwards to show that
 * nothing was moved.
 */
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/desktop/commands/vault_test_fixture.h"
#include "apps/desktop/index_jobs.h"
#include "core/fileops/fileops_test_fixture.h"
#include "core/storage/recovery.h"

namespace mf {
namespace {

using json = nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The expected preview answer. Answers are compared as dumped text, so the keys must stay in this
// order. The links total is passed separately and not summed from items, so each test states both.
json preview(std::vector<std::pair<std::string, int>> items, int links, int unchanged = 0, int images = 0,
             int kept = 0, int own = 0) {
  json list = json::array();
  for (const auto& [path, count] : items) list.push_back(json{{"path", path}, {"links", count}});
  return json{{"items", list},         {"links", links},     {"unchanged_links", unchanged},
              {"image_links", images}, {"kept_images", kept}, {"own_links", own}};
}

// The expected answer of a move. The null defaults still put doc and warning into the JSON as
// null, since a missing key would dump differently.
json moved(std::string_view path, int links, json warning = nullptr, json doc = nullptr) {
  return json{{"moved", {{"path", path}, {"doc", doc}}}, {"links", links}, {"warning", warning}};
}

class LinkMoveCommands : public testing::VaultCommandTest {
 protected:
  std::string shown(const std::string& name, json args, const std::string& window = "main") {
    auto answer = call(name, std::move(args), window);
    return answer ? answer->dump() : answer.error();
  }
  // Taken before and after a refused command, to show that the vault's tree stayed the same.
  std::vector<std::string> tree() const { return testing::vault_tree(vault.path()); }

  // The bodies of the note's recovery points (oldest first).
  std::vector<std::string> points(std::string_view rel) {
    // Opens the store under the harness's local data directly, so the check does not depend on a
    // command's own report.
    auto store = open_recovery_store((harness.local_data / "recovery").string()).value();
    auto records = list_document_records(store, vault.path(), parse_vault_path(rel).value());
    std::vector<std::string> out;
    // A failed listing counts as no records and an unreadable body as "?", so either one makes the
    // caller's ElementsAre fail instead of passing unnoticed.
    for (const RecordSummary& r : records.value_or(std::vector<RecordSummary>{}))
      if (r.kind == RecoveryKind::RecoveryPoint) out.push_back(read_recovery_body(store, r.id).value_or("?"));
    return out;
  }

  static json doc_args(std::string_view from, std::string_view to_dir, std::string_view name) {
    return json{{"from", from}, {"toDir", to_dir}, {"name", name}};
  }
  // Folders take toParent where notes take toDir. It is the folder that will hold the moved one:
  // from a, parent c and name b gives c/b.
  static json folder_args(std::string_view from, std::string_view to_parent, std::string_view name) {
    return json{{"from", from}, {"toParent", to_parent}, {"name", name}};
  }
};

TEST_F(LinkMoveCommands, RenamingANotePreviewsThenRewritesItsLinks) {
  put("a/Old.md", "# Old\n![](pic.png)\n");
  put("a/pic.png", "png");
  put("b/s.md", "[[Old]] and [[Old#h|x]]\r\n");
  put("c/t.md", "[[a/Old]]");
  put("c/plain.md", "[text](../a/Old.md) only");
  ASSERT_TRUE(open());

  // One set of arguments feeds both commands, so the preview's total of 4 can be held against the
  // move's. It is 2 links in b/s.md, 1 in c/t.md and the moved note's own image; image_links
  // counts that image again, not on top.
  const json args = doc_args("a/Old.md", "b", "New");
  EXPECT_EQ(shown("preview_document_link_updates", args),
            preview({{"b/s.md", 2}, {"c/t.md", 1}, {"a/Old.md", 1}}, 4, 0, 1, 0, 0).dump());
  EXPECT_EQ(shown("rename_document_with_links", args), moved("b/New.md", 4).dump());
  // The picture stays in a while the note goes to b, so its relative path has to be rewritten.
  EXPECT_EQ(vault.read("b/New.md"), "# Old\n![](../a/pic.png)\n");
  // Only the link names change: the heading, the alias and the CRLF line end are kept.
  EXPECT_EQ(vault.read("b/s.md"), "[[New]] and [[New#h|x]]\r\n");
  EXPECT_EQ(vault.read("c/t.md"), "[[New]]");  // the name alone finds it now
  EXPECT_EQ(vault.read("c/plain.md"), "[text](../a/Old.md) only");  // Markdown links to notes stay
  // Every rewritten note's old bytes are a recovery point.
  EXPECT_THAT(points("b/s.md"), ElementsAre("[[Old]] and [[Old#h|x]]\r\n"));
  EXPECT_THAT(points("c/t.md"), ElementsAre("[[a/Old]]"));
  // The moved note's recovery point is filed under its new path but holds the bytes from before
  // the rewrite.
  EXPECT_THAT(points("b/New.md"), ElementsAre("# Old\n![](pic.png)\n"));

  // The same place again: nothing to do.
  EXPECT_EQ(shown("preview_document_link_updates", doc_args("b/New.md", "b", "New.md")), preview({}, 0).dump());
  // The name may come with or without .md: New.md in the preview above and New here both mean
  // b/New.md.
  EXPECT_EQ(shown("rename_document_with_links", doc_args("b/New.md", "b", "New")), moved("b/New.md", 0).dump());
}

TEST_F(LinkMoveCommands, MovingAFolderKeepsLinksBetweenItsNotes) {
  put("a/p.md", "[[q]] [[a/q]] ![](img/x.png)");
  put("a/q.md", "[[p]]");
  put("a/img/x.png", "png");
  put("r.md", "[[q]] [[a/p|P]]");
  vault.mkdir("c");
  ASSERT_TRUE(open());
  // The spaces around the name are trimmed, so the folder ends up at c/b.
  const json args = folder_args("a", "c", " b ");
  // Two links change, [[a/q]] in a/p.md and [[a/p|P]] in r.md; the first lies inside the moved
  // folder and is the one own link. The three bare names [[q]], [[p]] and [[q]] still find their
  // notes and are the unchanged ones. The image moves along with its note, so it is kept.
  EXPECT_EQ(shown("preview_folder_link_updates", args),
            preview({{"a/p.md", 1}, {"r.md", 1}}, 2, 3, 0, 1, 1).dump());
  EXPECT_EQ(shown("rename_folder_with_links", args), moved("c/b", 2).dump());
  // The folder a is gone from the path, so [[a/q]] would find nothing; the bare name does.
  EXPECT_EQ(vault.read("c/b/p.md"), "[[q]] [[q]] ![](img/x.png)");
  EXPECT_EQ(vault.read("c/b/q.md"), "[[p]]");
  EXPECT_EQ(vault.read("r.md"), "[[q]] [[p|P]]");
}

TEST_F(LinkMoveCommands, RefusalsComeBeforeAnythingMoves) {
  put("a/Old.md", "");
  put("a/other.md", "");
  put("b/s.md", "[[Old]]");
  put("f/n.md", "");
  ASSERT_TRUE(open());
  const auto before = tree();
  struct Case {
    const char* command;
    json args;
    std::string text;
  };
  // Names clash without regard to letter case, so OTHER meets a/other.md, and a folder clashes
  // with a folder too: f cannot become a at the root.
  const std::vector<Case> cases = {
      {"preview_document_link_updates", doc_args("a/gone.md", "a", "x"), "파일이나 폴더가 없습니다: a/gone.md"},
      {"rename_document_with_links", doc_args("a/gone.md", "a", "x"), "파일이나 폴더가 없습니다: a/gone.md"},
      {"rename_document_with_links", doc_args("a/Old.md", "a", "OTHER"), "같은 이름의 노트가 이미 있습니다: a/OTHER.md"},
      {"preview_document_link_updates", doc_args("a/Old.md", "a", "a/b"),
       "이름에 쓸 수 없는 문자 '/'가 있습니다 (\\ / : * ? \" < > | 는 쓸 수 없습니다)"},
      {"rename_document_with_links", doc_args("/a/Old.md", "a", "x"), "절대 경로는 VaultPath가 될 수 없다: /a/Old.md"},
      {"rename_folder_with_links", folder_args("f", "f", "f"), "폴더를 자기 자신이나 그 안으로 옮길 수 없습니다"},
      {"rename_folder_with_links", folder_args("f", "", "a"), "같은 이름의 노트가 이미 있습니다: a"},
      {"rename_folder_with_links", folder_args("f", "", ""), "이름이 비어 있습니다"},
      {"rename_document_with_links", {{"from", "a/Old.md"}, {"name", "x"}},
       "invalid args `toDir` for command `rename_document_with_links`: command rename_document_with_links missing "
       "required key toDir"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(shown(c.command, c.args), c.text);
  }
  // A folder preview refuses nothing of the move's own: a folder into itself previews its links.
  EXPECT_EQ(shown("preview_folder_link_updates", folder_args("f", "f", "f")), preview({}, 0).dump());
  // Compared once, after all the rows: a refusal that had already moved something would show here.
  EXPECT_EQ(tree(), before);
}

TEST_F(LinkMoveCommands, ANoteChangedBetweenPreviewAndMoveIsPlannedAgain) {
  put("a/Old.md", "");
  put("s.md", "[[Old]]");
  ASSERT_TRUE(open());
  EXPECT_EQ(shown("preview_document_link_updates", doc_args("a/Old.md", "a", "New")),
            preview({{"s.md", 1}}, 1).dump());
  // Changes the note behind the preview's back, and now it holds two links where the preview
  // counted one.
  vault.write("s.md", "another program wrote [[Old]] and [[Old#x]]\n");
  // The move answers 2 links, not the previewed 1, so it works from the text as it is now and
  // keeps the other program's words.
  EXPECT_EQ(shown("rename_document_with_links", doc_args("a/Old.md", "a", "New")), moved("a/New.md", 2).dump());
  EXPECT_EQ(vault.read("s.md"), "another program wrote [[New]] and [[New#x]]\n");
  // The recovery point has to hold the bytes the move replaced. Those from the time of the preview
  // would lose the other program's edit.
  EXPECT_THAT(points("s.md"), ElementsAre("another program wrote [[Old]] and [[Old#x]]\n"));
}

TEST_F(LinkMoveCommands, AReadOnlyNoteThatNeedsAnEditFailsThePlan) {
  put("a/Old.md", "");
  put("s.md", "[[Old]]");
  vault.mkdir("b");
  ASSERT_TRUE(open());
  // Takes away all write permission. The result is asserted because without it the refusals below
  // would have no cause.
  ASSERT_EQ(::chmod(vault.at("s.md").c_str(), 0444), 0);
  const std::string refused = "읽기 전용 파일이라 바꾸지 않았습니다: s.md";
  EXPECT_EQ(shown("preview_document_link_updates", doc_args("a/Old.md", "a", "New")), refused);
  EXPECT_EQ(shown("rename_document_with_links", doc_args("a/Old.md", "a", "New")), refused);
  // The refusal covers the whole move: the note is not renamed while a link to it cannot be
  // updated.
  EXPECT_TRUE(vault.exists("a/Old.md"));
  EXPECT_FALSE(vault.exists("a/New.md"));
  EXPECT_EQ(vault.read("s.md"), "[[Old]]");
  // When the move keeps the name, the link still finds the note: the plan succeeds without it.
  EXPECT_EQ(shown("rename_document_with_links", doc_args("a/Old.md", "b", "Old")), moved("b/Old.md", 0).dump());
}

TEST_F(LinkMoveCommands, TheOpenNoteFollowsItsMoveWithItsLinksRewritten) {
  put("a/Old.md", "[[Old#top]] self\n");
  put("s.md", "[[Old]]\n");
  vault.mkdir("b");
  ASSERT_TRUE(open());
  // The note has to be open in the session before the move, or the answer would carry no doc.
  ASSERT_TRUE(call("open_document", {{"path", "a/Old.md"}}));
  // What the page needs to go on with the open note: its new path and its text after the rewrite,
  // here with the link to itself already changed.
  const json doc = {{"path", "b/New.md"}, {"text", "[[New#top]] self\n"}, {"readOnly", nullptr}};
  EXPECT_EQ(shown("rename_document_with_links", doc_args("a/Old.md", "b", "New")), moved("b/New.md", 2, nullptr, doc).dump());
  // The open note, not moved but rewritten, is saved through the session: doc stays null.
  ASSERT_TRUE(call("open_document", {{"path", "s.md"}}));
  // The open note is now s.md, which is rewritten but not moved. The 2 links are the one in s.md
  // and the moved note's link to itself.
  EXPECT_EQ(shown("rename_document_with_links", doc_args("b/New.md", "", "Third")), moved("Third.md", 2).dump());
  // Saving the rewritten text finds nothing to write, so the session already holds it as the saved
  // text.
  EXPECT_EQ(shown("save", {{"text", "[[Third]]\n"}, {"explicit", false}}), R"({"kind":"unchanged"})");
}

TEST_F(LinkMoveCommands, MovingManyItemsIntoOneFolder) {
  put("a/n.md", "[[m]] [[x.md.md]]");
  put("a/m.md", "");
  put("x.md.md", "![](p.png)");
  put("p.png", "png");
  put("f/q.md", "[[n]]");
  put("dest/keep.md", "");
  put("r.md", "[[a/n]] [[f/q]] [[x.md.md]]");
  ASSERT_TRUE(open());
  // The list mixes a note, a folder, a note whose name still ends in .md without its extension,
  // and a note that is already in the target folder.
  const json args = {{"paths", {"a/n.md", "f", "x.md.md", "dest/keep.md"}}, {"toDir", "dest"}};
  // Changed are [[a/n]] in r.md and the image in x.md.md, whose picture stays behind. The 4
  // unchanged links are [[x.md.md]] in a/n.md and in r.md, [[n]] in f/q.md and [[f/q]] in r.md.
  // [[m]] is not counted, because its note does not move.
  EXPECT_EQ(shown("preview_many_link_updates", args),
            preview({{"r.md", 1}, {"x.md.md", 1}}, 2, 4, 1, 0, 0).dump());
  // With many items there is no single new path, so the answer names the target folder.
  EXPECT_EQ(shown("move_many_with_links", args), moved("dest", 2).dump());
  EXPECT_EQ(vault.read("dest/n.md"), "[[m]] [[x.md.md]]");
  EXPECT_EQ(vault.read("dest/x.md.md"), "![](../p.png)");
  EXPECT_EQ(vault.read("dest/f/q.md"), "[[n]]");
  // [[f/q]] stays as it is, since the end of dest/f/q.md still matches it.
  EXPECT_EQ(vault.read("r.md"), "[[n]] [[f/q]] [[x.md.md]]");
  EXPECT_FALSE(vault.exists("a/n.md"));

  // These rows rely on the layout the move above has left. p.png is on disk yet is answered as
  // missing, r.md listed twice clashes with itself at the target, and one bad path refuses the
  // whole list.
  const std::vector<std::pair<json, std::string>> refusals = {
      {{{"paths", {"p.png"}}, {"toDir", "a"}}, "파일이나 폴더가 없습니다: p.png"},
      {{{"paths", {"r.md"}}, {"toDir", "nowhere"}}, "파일이나 폴더가 없습니다: nowhere"},
      {{{"paths", {"dest"}}, {"toDir", "dest/f"}}, "폴더를 자기 자신이나 그 안으로 옮길 수 없습니다"},
      {{{"paths", {"r.md", "r.md"}}, {"toDir", "a"}}, "같은 이름의 노트가 이미 있습니다: a/r.md"},
      {{{"paths", {"dest/n.md"}}, {"toDir", "a"}}, "같은 이름의 노트가 이미 있습니다: a/n.md"},
      {{{"paths", {"a/m.md", "/x"}}, {"toDir", ""}}, "절대 경로는 VaultPath가 될 수 없다: /x"},
  };
  // Gives the dest/n.md row its clash, again by letter case only; it must be in place before the
  // loop runs.
  put("a/N.md", "");
  for (const auto& [refused_args, text] : refusals) {
    SCOPED_TRACE(refused_args.dump());
    // Unlike the folder preview, this preview refuses just what the move refuses, with the same
    // text.
    EXPECT_EQ(shown("preview_many_link_updates", refused_args), text);
    EXPECT_EQ(shown("move_many_with_links", refused_args), text);
  }
  // Nothing to move: the target folder, no document, no links.
  EXPECT_EQ(shown("move_many_with_links", {{"paths", json::array()}, {"toDir", "dest"}}), moved("dest", 0).dump());
}

TEST_F(LinkMoveCommands, AFileWindowIsRefusedBeforeAnyListing) {
  put("single.md", "[[other]]");
  put("other.md", "");
  put("f/n.md", "");
  ASSERT_TRUE(open());
  add_file_window("single.md");
  // The items named here exist and the targets are free, so the refusal can only come from the
  // window that asks.
  const std::vector<std::pair<std::string, json>> calls = {
      {"preview_document_link_updates", doc_args("other.md", "", "x")},
      {"rename_document_with_links", doc_args("other.md", "", "x")},
      {"preview_folder_link_updates", folder_args("f", "", "g")},
      {"rename_folder_with_links", folder_args("f", "", "g")},
      {"preview_many_link_updates", {{"paths", {"other.md"}}, {"toDir", "f"}}},
      {"move_many_with_links", {{"paths", {"other.md"}}, {"toDir", "f"}}},
  };
  const auto before = tree();
  for (const auto& [command, args] : calls) {
    EXPECT_EQ(shown(command, args, "file-1"), "서재 밖 파일 창에서는 할 수 없습니다") << command;
  }
  EXPECT_EQ(tree(), before);
}

TEST_F(LinkMoveCommands, AnIndexOfAnotherVaultStopsTheMove) {
  put("a/Old.md", "");
  put("s.md", "[[Old]]");
  ASSERT_TRUE(open());
  // Swaps in an index made for another vault while the session keeps the open one, so the two no
  // longer agree.
  ASSERT_TRUE(app.state->replace_index(std::make_shared<VaultIndex>("another vault")));
  EXPECT_EQ(shown("rename_document_with_links", doc_args("a/Old.md", "a", "New")), kIndexOfAnotherVaultText);
  // The mismatch has to be found before the rename, not after it.
  EXPECT_TRUE(vault.exists("a/Old.md"));
  EXPECT_EQ(shown("move_many_with_links", {{"paths", {"a/Old.md"}}, {"toDir", ""}}), kIndexOfAnotherVaultText);
}

TEST_F(LinkMoveCommands, ALinkNoTextCanKeepIsNamedInTheWarning) {
  put("a/Old.md", "");
  put("s.md", "[[Old]] and [[Old|alias]]");
  ASSERT_TRUE(open());
  // A # inside a link starts the heading, so [[C# notes]] would look for a note named C. No link
  // can be rewritten to the new name, and the preview counts none.
  EXPECT_EQ(shown("preview_document_link_updates", doc_args("a/Old.md", "a", "C# notes")), preview({}, 0).dump());
  // The move still goes ahead. It reports 0 links changed, and the warning lists both links it
  // left, each with its note.
  EXPECT_EQ(shown("rename_document_with_links", doc_args("a/Old.md", "a", "C# notes")),
            moved("a/C# notes.md", 0,
                  "노트는 옮겼습니다. 링크 2개는 새 이름을 링크로 적을 수 없어 그대로 두었습니다: s.md: [[Old]] / s.md: "
                  "[[Old|alias]]")
                .dump());
  EXPECT_EQ(vault.read("s.md"), "[[Old]] and [[Old|alias]]");
}

}  // namespace
}  // namespace mf
