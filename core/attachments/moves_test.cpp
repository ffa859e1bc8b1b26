/*
 * Runs attachment moves and trash previews against a real test vault and compares the answers,
 * failures included, as plain strings. The fixture finds candidates through the index, plans on a
 * cloned handle and lets apply_link_moves change the vault. Most cases therefore check the
 * reported counts first and then the note texts and files left on disk. Some tests split planning
 * from applying, or pass candidates by hand, to reach states that change in between.
 */
#include "core/attachments/moves.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/attachments/backlinks.h"
#include "core/fileops/fileops_test_fixture.h"

namespace mf {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kAttachmentsOnly = "첨부 파일만 옮기거나 이름을 바꿀 수 있습니다 (노트·숨김 파일은 안 됨)";

class AttachmentMovesTest : public testing::FileopsFixture {
 protected:
  // The candidates as the commands find them: the notes the index finds the file's name in.
  std::vector<VaultPath> candidates(std::string_view attachment) {
    // Starts from an empty index at each call, so the candidates match the notes as they stand
    // now.
    IndexState index;
    const VaultScan scan = session_file_listing(s().storage, s().file).value();
    return notes_mentioning_attachment(index, s().storage, scan, vp(attachment));
  }
  // "note:links ... total=N", or the failure text.
  static std::string shown(const WorkspaceResult<LinkUpdatePreview>& preview) {
    if (!preview) return error_text(preview.error());
    std::string out;
    for (const LinkUpdateItem& item : preview->items) out += fmt::format("{}:{} ", item.path, item.links);
    out += fmt::format("links={} image_links={}", preview->links, preview->image_links);
    // The marker appears only if a counter that should stay zero does not, so each comparison with
    // a plain expected string also checks those three.
    if (preview->unchanged_links + preview->kept_images + preview->own_links != 0) out += " <other counts>";
    return out;
  }
  std::string preview_move(std::string_view from, std::string_view to) {
    return shown(preview_attachment_move_core(clone_session_handle(s()), vp(from), vp(to), candidates(from)));
  }
  // The move planned and carried out: {moved} links warning, or the failure text.
  std::string move(std::string_view from, std::string_view to) {
    // A plan that fails returns its own error text and nothing is applied, which lets one expected
    // string cover both stages.
    auto plan = plan_attachment_move_with_links(clone_session_handle(s()), vp(from), vp(to), candidates(from));
    if (!plan) return error_text(plan.error());
    auto result = apply_link_moves(s(), std::move(*plan));
    if (!result) return error_text(result.error());
    return move_result_json(*result).dump();
  }
  std::string preview_trash(std::string_view path) {
    return shown(preview_attachment_trash_core(clone_session_handle(s()), vp(path), candidates(path)));
  }
};

TEST_F(AttachmentMovesTest, EveryFormIsRewrittenAndCountedOnce) {
  // Two files share the name a.png, so the test also shows that references to the other one are
  // left alone.
  arrange({"img/a.png", "docs/r.pdf", "other/a.png"});
  put("n.md",
      "![](img/a.png) ![[a.png]] [[a.png|x]] [see](img/a.png)\n"
      "![other](other/a.png) [[docs/r.pdf]]\n");
  put("sub/m.md", "![](../img/a.png)\n");
  put("far.md", "not a reference: a.png\n");
  // The target folder has to exist already; the move does not create it.
  EXPECT_EQ(preview_move("img/a.png", "pics/b.png"), "파일이나 폴더가 없습니다: pics");
  mkdir("pics");
  // In n.md the image, the embed, the aliased wikilink and the plain link count, which makes 4;
  // sub/m.md adds 1. far.md holds the name only as plain text and is not listed.
  EXPECT_EQ(preview_move("img/a.png", "pics/b.png"), "n.md:4 sub/m.md:1 links=5 image_links=5");
  EXPECT_EQ(move("img/a.png", "pics/b.png"), R"({"moved":{"path":"pics/b.png","doc":null},"links":5,"warning":null})");
  // Each form keeps its shape: a bare wikilink name stays bare, an alias stays, and a path is
  // written as a path.
  EXPECT_EQ(get("n.md"),
            "![](pics/b.png) ![[b.png]] [[b.png|x]] [see](pics/b.png)\n"
            "![other](other/a.png) [[docs/r.pdf]]\n");
  EXPECT_EQ(get("sub/m.md"), "![](../pics/b.png)\n");
  EXPECT_EQ(get("far.md"), "not a reference: a.png\n");
  EXPECT_EQ(get("pics/b.png"), "text of img/a.png");
  EXPECT_FALSE(has("img/a.png"));
  // The old version of a rewritten note is a recovery point.
  EXPECT_THAT(bodies("n.md", RecoveryKind::RecoveryPoint),
              ElementsAre("![](img/a.png) ![[a.png]] [[a.png|x]] [see](img/a.png)\n"
                          "![other](other/a.png) [[docs/r.pdf]]\n"));
}

// Only one of the two references is rewritten, because an edit is made just where the old text
// would no longer lead to the file.
TEST_F(AttachmentMovesTest, ALinkThatStillReachesTheFileStaysAsItIs) {
  arrange({"a/x.pdf"});
  mkdir("b");
  put("n.md", "[[x.pdf]] [x](a/x.pdf)\n");
  // The bare name still finds the file in its new folder; the path does not.
  EXPECT_EQ(move("a/x.pdf", "b/x.pdf"), R"({"moved":{"path":"b/x.pdf","doc":null},"links":1,"warning":null})");
  EXPECT_EQ(get("n.md"), "[[x.pdf]] [x](b/x.pdf)\n");
}

TEST_F(AttachmentMovesTest, WhiteSpaceInANewTargetIsWrittenBetweenAngleBrackets) {
  arrange({"x.png"});
  put("n.md", "![](x.png) ![](<x.png>) ![[x.png]]\n");
  // U+3000 is a space outside ASCII, and it too needs brackets in a Markdown destination, while
  // the wikilink takes it as it is. The expected JSON holds the character itself because a raw
  // literal does not translate the escape.
  EXPECT_EQ(move("x.png", "새 그림\u30001.png"),
            R"({"moved":{"path":"새 그림　1.png","doc":null},"links":3,"warning":null})");
  EXPECT_EQ(get("n.md"), "![](<새 그림\u30001.png>) ![](<새 그림\u30001.png>) ![[새 그림\u30001.png]]\n");
  put("m.md", "![](<새 그림\u30001.png>)\n");
  // Three references in n.md and one in m.md make 4.
  EXPECT_EQ(move("새 그림\u30001.png", "y.png"), R"({"moved":{"path":"y.png","doc":null},"links":4,"warning":null})");
  // Brackets that were already there are kept, although the new name has no space.
  EXPECT_EQ(get("m.md"), "![](<y.png>)\n");
}

TEST_F(AttachmentMovesTest, TheSamePathMovesNothingButThePreviewStillPlans) {
  arrange({"x.png"});
  put("n.md", "![](x.png)\n");
  // The preview goes through the planner, which finds nothing to edit; the move skips planning and
  // still reports the path with 0 links.
  EXPECT_EQ(preview_move("x.png", "x.png"), "links=0 image_links=0");
  EXPECT_EQ(move("x.png", "x.png"), R"({"moved":{"path":"x.png","doc":null},"links":0,"warning":null})");
  EXPECT_EQ(get("n.md"), "![](x.png)\n");
  EXPECT_TRUE(has("x.png"));
}

TEST_F(AttachmentMovesTest, RefusalsTouchNothing) {
  arrange({"x.png", "n.md", "taken.pdf", ".hidden/", "sub/"});
  put("ref.md", "![](x.png)");
  struct Case {
    std::string from, to, answer;
  };
  // Covers targets that are no attachment names, hidden places, a note as the source, an occupied
  // name, a missing folder, a missing source and a forbidden character.
  const std::vector<Case> cases = {
      {"x.png", "x.md", kAttachmentsOnly},
      {"x.png", "x", kAttachmentsOnly},
      {"x.png", ".x.png", kAttachmentsOnly},
      {"x.png", ".hidden/x.png", kAttachmentsOnly},
      {"n.md", "n.png", kAttachmentsOnly},
      {"x.png", "taken.pdf", "같은 이름의 노트가 이미 있습니다: taken.pdf"},
      {"x.png", "sub", kAttachmentsOnly},
      {"x.png", "missing/x.png", "파일이나 폴더가 없습니다: missing"},
      {"gone.png", "y.png", "파일이나 폴더가 없습니다: gone.png"},
      {"x.png", "a*b.png", "경로에 쓸 수 없는 문자 '*'가 있다: a*b.png"},
  };
  // One snapshot is taken before all cases, so a side effect of any of them shows in the
  // comparison at the end.
  const auto before = tree();
  for (const Case& c : cases) {
    // Preview and move must refuse with the same words.
    EXPECT_EQ(preview_move(c.from, c.to), c.answer) << c.from << " -> " << c.to;
    EXPECT_EQ(move(c.from, c.to), c.answer) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(tree(), before);
  EXPECT_EQ(get("ref.md"), "![](x.png)");
}

TEST_F(AttachmentMovesTest, ReadOnlyAndVanishedCandidates) {
  arrange({"x.png", "ro-other.md!"});
  put("ro.md", "![](x.png)");
  set_read_only("ro.md");
  put("ok.md", "![](x.png)");
  // A read-only note that must change fails the preview and the move; one that need not is ignored.
  EXPECT_EQ(preview_move("x.png", "y.png"), "읽기 전용 파일이라 바꾸지 않았습니다: ro.md");
  EXPECT_EQ(move("x.png", "y.png"), "읽기 전용 파일이라 바꾸지 않았습니다: ro.md");
  ASSERT_EQ(::chmod(os("ro.md").c_str(), 0644), 0);
  // The text still holds the name, so the note stays a candidate; with no edit needed, its
  // read-only state is not asked about.
  put("ro.md", "no reference here x.png");
  set_read_only("ro.md");
  // A candidate gone before it is read is passed over.
  auto found = candidates("x.png");
  // Removed after the search, so the planner meets a path that is no longer there.
  remove("ok.md");
  EXPECT_EQ(shown(preview_attachment_move_core(clone_session_handle(s()), vp("x.png"), vp("y.png"), found)),
            "links=0 image_links=0");
  // A UTF-16 note that references the file cannot be rewritten.
  put("wide.md", std::string("\xFF\xFE!\0[\0]\0(\0x\0.\0p\0n\0g\0)\0", 22));
  // wide.md holds a 2-byte mark and ten characters of 2 bytes, 22 in all; the length is passed
  // because the zero bytes would end a C string early. The note is given directly instead of
  // through the index search.
  EXPECT_EQ(shown(preview_attachment_move_core(clone_session_handle(s()), vp("x.png"), vp("y.png"),
                                               std::vector<VaultPath>{vp("wide.md")})),
            "읽기 전용 파일이라 바꾸지 않았습니다: wide.md");
}

TEST_F(AttachmentMovesTest, AMovePlannedAgainWhenANoteChangedMeanwhile) {
  arrange({"x.png"});
  put("n.md", "![](x.png)\n");
  auto plan = plan_attachment_move_with_links(clone_session_handle(s()), vp("x.png"), vp("y.png"), candidates("x.png"));
  ASSERT_TRUE(plan);
  // The plan was made for one reference and the text it was based on is now gone. The stored
  // callback plans again with the present text, which gives 2 links and loses nothing of the new
  // wording.
  put("n.md", "![](x.png) and ![[x.png]]\n");
  auto result = apply_link_moves(s(), std::move(*plan));
  ASSERT_TRUE(result) << error_text(result.error());
  EXPECT_EQ(move_result_json(*result).dump(), R"({"moved":{"path":"y.png","doc":null},"links":2,"warning":null})");
  EXPECT_EQ(get("n.md"), "![](y.png) and ![[y.png]]\n");
}

TEST_F(AttachmentMovesTest, TrashPreviewCountsWhatWouldPointAtNothing) {
  arrange({"img/x.png", "docs/r.pdf", "docs/free.pdf", "n.md", "ro.png!"});
  put(".hidden/h.png", "h");
  put("a.md", "![](img/x.png) ![[x.png]] [r](docs/r.pdf) [[r.pdf]] [[r.pdf#p|alias]]\n");
  put("b.md", "![[x.png]]\n");
  // Path and bare name both reach the file: 2 in a.md and 1 in b.md make 3. The image count stays
  // 0 because the trash preview fills only items and links.
  EXPECT_EQ(preview_trash("img/x.png"), "a.md:2 b.md:1 links=3 image_links=0");
  // The path, the bare name and the form with a fragment and alias each count once.
  EXPECT_EQ(preview_trash("docs/r.pdf"), "a.md:3 links=3 image_links=0");
  EXPECT_EQ(preview_trash("docs/free.pdf"), "links=0 image_links=0");
  EXPECT_EQ(preview_trash("n.md"), kAttachmentsOnly);
  EXPECT_EQ(preview_trash(".hidden/h.png"), kAttachmentsOnly);
  EXPECT_EQ(preview_trash("ro.png"), "읽기 전용 파일이라 바꾸지 않았습니다: ro.png");
  EXPECT_EQ(preview_trash("gone.png"), "파일이나 폴더가 없습니다: gone.png");
}

TEST_F(AttachmentMovesTest, AFileWindowRefusesAll) {
  arrange({"x.png", "n.md"});
  make_file_window("n.md");
  const SessionHandle handle = clone_session_handle(s());
  // With no candidates at all, the refusal can only come from the session and not from reading a
  // note.
  const std::vector<VaultPath> none;
  EXPECT_EQ(shown(preview_attachment_move_core(handle, vp("x.png"), vp("y.png"), none)), testing::kOutside);
  EXPECT_EQ(shown(preview_attachment_trash_core(handle, vp("x.png"), none)), testing::kOutside);
  auto plan = plan_attachment_move_with_links(handle, vp("x.png"), vp("y.png"), none);
  ASSERT_FALSE(plan);
  EXPECT_EQ(error_text(plan.error()), testing::kOutside);
  // The executor refuses such a session too, whatever plan it is given.
  s().file.reset();
  // A valid plan needs an ordinary session, so the file is cleared first and set again before
  // applying. The failure below then comes from the executor and not from planning.
  auto made = plan_attachment_move_with_links(clone_session_handle(s()), vp("x.png"), vp("y.png"), none);
  ASSERT_TRUE(made);
  make_file_window("n.md");
  auto applied = apply_link_moves(s(), std::move(*made));
  ASSERT_FALSE(applied);
  EXPECT_EQ(error_text(applied.error()), testing::kOutside);
  EXPECT_TRUE(has("x.png"));
}

}  // namespace
}  // namespace mf
