/*
 * Checks how a planned move is carried out when the vault changes or a file call fails at an
 * awkward moment. Most tests lay out a few notes, plan a move, then edit a note or arm a fault
 * before or during apply_link_moves, and compare the link count, the warning and the bytes left on
 * disk. The order matters: a plan holds what the notes contained when it was made, so the
 * disturbance has to come after it. The last tests cover the selection rules of plan_many_move and
 * the JSON form of a result.
 */
#include "core/links/moves.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/fileops/fileops_test_fixture.h"
#include "core/session/listing.h"
#include "core/workspace/names.h"

namespace mf {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The executor on a session over the fault-injecting file layer, with candidates found through an
// in-memory index as the commands find them.
class LinkMoves : public testing::FileopsFixture {
 protected:
  SessionHandle handle() { return clone_session_handle(s()); }

  // The renames must carry the new paths as well, because a link that would start to find a moved
  // note at its new place also makes its note a candidate.
  std::vector<VaultPath> candidates(const std::vector<VaultPathRemap>& renames) {
    auto listing = session_file_listing(s().storage, s().file).value();
    IndexState index;
    refresh_index(index, s().storage, listing);
    return notes_linking_to(index, listing_paths(listing), renames);
  }

  LinkMovePlan plan_rename(std::string_view from, std::string_view to_dir, std::string_view name) {
    // The index query needs the full new path, a/New.md for folder a and title New, while the
    // planner takes folder and title apart.
    auto to = note_path_for_title(vp(to_dir), name).value();
    auto plan = plan_document_move_with_links(handle(), vp(from), vp(to_dir), name, candidates({{vp(from), to}}));
    EXPECT_TRUE(plan) << failure(plan);
    return std::move(plan.value());
  }

  // Turns a failure into text too, so a failed move shows its error in the assertion and cannot
  // pass for a move without a warning.
  static std::string warning_of(const WorkspaceResult<MoveResult>& result) {
    return result ? result->warning.value_or("<none>") : "<failed: " + error_text(result.error()) + ">";
  }
};

TEST_F(LinkMoves, ANoteChangedAfterPlanningIsPlannedAgainAndNotOverwritten) {
  put("a/Old.md", "");
  put("s.md", "[[Old]]");
  put("t.md", "[[Old|t]]");
  LinkMovePlan plan = plan_rename("a/Old.md", "a", "New");
  ASSERT_EQ(plan.edits.size(), 2u);
  put("s.md", "edited elsewhere: [[Old]] [[Old#x]]");

  auto result = apply_link_moves(s(), std::move(plan));
  ASSERT_TRUE(result) << failure(result);
  // Two links in the edited s.md and one in t.md. The first plan knew of only two in all, so the
  // count shows that planning ran again.
  EXPECT_EQ(result->links, 3u);
  EXPECT_EQ(result->warning, std::nullopt);
  EXPECT_EQ(get("s.md"), "edited elsewhere: [[New]] [[New#x]]");
  EXPECT_EQ(get("t.md"), "[[New|t]]");
  // The recovery point must hold the text that the rewrite replaced, not the older text seen by
  // the first plan.
  EXPECT_THAT(bodies("s.md", RecoveryKind::RecoveryPoint), ElementsAre("edited elsewhere: [[Old]] [[Old#x]]"));
}

TEST_F(LinkMoves, APlanThatNoLongerHoldsFailsAgainBeforeAnythingMoves) {
  put("a/Old.md", "");
  put("s.md", "[[Old]]");
  LinkMovePlan plan = plan_rename("a/Old.md", "a", "New");
  // The new text makes the plan stale and forces a second planning; the read-only flag then makes
  // that planning refuse.
  put("s.md", "[[Old]] changed");
  set_read_only("s.md");
  auto result = apply_link_moves(s(), std::move(plan));
  EXPECT_EQ(failure(result), "읽기 전용 파일이라 바꾸지 않았습니다: s.md");
  EXPECT_TRUE(has("a/Old.md"));
  EXPECT_EQ(get("s.md"), "[[Old]] changed");
}

TEST_F(LinkMoves, ANoteChangedDuringTheMoveIsLeftAloneAndNamed) {
  put("a/Old.md", "");
  put("s.md", "[[Old]]");
  put("t.md", "[[Old]] [[Old]]");
  LinkMovePlan plan = plan_rename("a/Old.md", "a", "New");
  bool changed = false;  // once, right after the move
  fs.hook(FsOp::RenameNoReplace, [&](const FsCall&) {
    // The hook runs after every such rename, and the exchange lets only the first one write. At
    // that point the planned notes have already been checked, so the change can be noticed only
    // when t.md itself is about to be written.
    if (!std::exchange(changed, true)) dir.write("v/t.md", "another program");
  }, FaultFs::When::After);
  auto result = apply_link_moves(s(), std::move(plan));
  ASSERT_TRUE(result) << failure(result);
  // Three links were planned. The one in s.md is written, and the two in t.md are given up with
  // their note.
  EXPECT_EQ(result->links, 1u);
  EXPECT_EQ(warning_of(result),
            "노트는 옮겼습니다. 링크 3개 중 1개를 고쳤고, 노트 1개는 고치지 못했습니다. 고친 노트의 원본은 복구 지점에 "
            "있습니다. t.md: 미리보기 뒤에 다른 곳에서 바뀌어 고치지 않았습니다");
  EXPECT_EQ(get("t.md"), "another program");
  EXPECT_EQ(get("s.md"), "[[New]]");
}

TEST_F(LinkMoves, AMovedNoteThatCannotBeReopenedStillHasItsLinksRewritten) {
  open("a/Old.md", "[[Old#x]]");
  put("s.md", "[[Old]]");
  LinkMovePlan plan = plan_rename("a/Old.md", "b", "New");
  // Planning a single note's move went through without the target folder; it has to exist only for
  // the move itself.
  mkdir("b");
  // Reopening the note at its new place fails once.
  bool failed = false;
  // The fault is armed inside the rename so that reads made before the move do not use it up. It
  // hits the first read after the move.
  fs.hook(FsOp::RenameNoReplace, [&](const FsCall&) {
    if (!std::exchange(failed, true)) fs.fail_nth(FsOp::ReadFile, 1, EIO);
  }, FaultFs::When::After);
  auto result = apply_link_moves(s(), std::move(plan));
  ASSERT_TRUE(result) << failure(result);
  EXPECT_EQ(result->moved, (MovedItem{"b/New.md", std::nullopt}));
  // One link in s.md and one in the moved note itself, which is rewritten at its new place
  // although no document is open.
  EXPECT_EQ(result->links, 2u);
  EXPECT_THAT(warning_of(result), StartsWith("노트는 옮겼습니다. 문서를 열지 못했습니다: "));
  EXPECT_EQ(get("s.md"), "[[New]]");
  EXPECT_EQ(get("b/New.md"), "[[New#x]]");
}

TEST_F(LinkMoves, AManyMoveThatStopsPartWayRewritesNoLink) {
  put("x/a.md", "");
  put("x/b.md", "");
  put("s.md", "[[x/a]] [[x/b]]");
  mkdir("d");
  const std::vector<VaultPath> paths = {vp("x/a.md"), vp("x/b.md")};
  // The renames come first because the candidates depend on them, and the full plan needs the
  // candidates.
  auto targets = many_move_targets(handle(), session_file_listing(s().storage, s().file).value(), paths, vp("d"));
  ASSERT_TRUE(targets);
  auto plan = plan_many_move_with_links(handle(), paths, vp("d"), candidates(*targets));
  ASSERT_TRUE(plan) << failure(plan);
  ASSERT_EQ(plan->edits.size(), 1u);
  // The first rename, of x/a.md, succeeds and the second, of x/b.md, fails, which leaves the
  // selection split between two folders.
  fs.fail_nth(FsOp::RenameNoReplace, 2, EIO);
  auto result = apply_link_moves(s(), std::move(*plan));
  ASSERT_TRUE(result) << failure(result);
  EXPECT_EQ(result->moved, (MovedItem{"d", std::nullopt}));
  // The planned text of s.md assumes that both notes moved. Writing it now would send one link to
  // d/b.md, which does not exist.
  EXPECT_EQ(result->links, 0u);
  EXPECT_THAT(warning_of(result), StartsWith("1개는 옮겼지만 나머지는 옮기지 못했고, 링크는 고치지 않았습니다: "));
  EXPECT_TRUE(has("d/a.md"));
  EXPECT_TRUE(has("x/b.md"));
  EXPECT_EQ(get("s.md"), "[[x/a]] [[x/b]]");
}

TEST_F(LinkMoves, AManyMoveOfTheOpenNoteWaitsForItsConflict) {
  open("a.md", "");
  add_conflict();
  mkdir("d");
  const std::vector<VaultPath> paths = {vp("a.md")};
  // Planning succeeds despite the conflict; it is the executor that refuses, before the note
  // moves.
  auto plan = plan_many_move_with_links(handle(), paths, vp("d"), {});
  ASSERT_TRUE(plan) << failure(plan);
  EXPECT_EQ(failure(apply_link_moves(s(), std::move(*plan))), testing::kResolve);
  EXPECT_TRUE(has("a.md"));
}

TEST_F(LinkMoves, ManyMovePlansFollowTheSelectionRules) {
  arrange({"a/", "a/n.md", "a/sub/", "a/sub/m.md", "b/", "b/N.md", "c.md", "d/", "e/", "e/x.md.md", "e/y.MD",
           "e/ro/", "e/ro/r.md!", "p.png"});
  struct Case {
    std::vector<std::string_view> paths;
    std::string_view to_dir;
    std::string outcome;  // the renames "old>new" joined by " ", or the error text
  };
  // Name clashes ignore letter case: a/n.md cannot join b/N.md, and both together cannot go to d,
  // where the second one is named in the error. The target folder must match exactly, so A is not
  // found although a exists. A note listed twice clashes with itself.
  const std::vector<Case> cases = {
      {{"a", "a/n.md"}, "d", "a/n.md>d/a/n.md a/sub/m.md>d/a/sub/m.md"},  // the folder carries its note
      {{"a/sub", "a/sub/m.md"}, "a", ""},  // both already there: nothing moves
      {{"e/x.md.md", "e/y.MD"}, "d", "e/x.md.md>d/x.md.md e/y.MD>d/y.md"},
      {{"c.md", "c.md"}, "d", "같은 이름의 노트가 이미 있습니다: d/c.md"},
      {{"a/n.md"}, "b", "같은 이름의 노트가 이미 있습니다: b/n.md"},
      {{"b/N.md", "a/n.md"}, "d", "같은 이름의 노트가 이미 있습니다: d/n.md"},
      {{"a"}, "a/sub", "폴더를 자기 자신이나 그 안으로 옮길 수 없습니다"},
      {{"p.png"}, "d", "파일이나 폴더가 없습니다: p.png"},
      {{"c.md"}, "A", "파일이나 폴더가 없습니다: A"},
      {{"e"}, "d", "읽기 전용 파일이라 바꾸지 않았습니다: e/ro/r.md"},
      {{"c.md"}, "", ""},
  };
  for (const Case& c : cases) {
    std::vector<VaultPath> paths;
    for (std::string_view p : c.paths) paths.push_back(vp(p));
    auto plan = plan_many_move(handle(), paths, vp(c.to_dir));
    std::string outcome;
    if (!plan) {
      outcome = error_text(plan.error());
    } else {
      // Only notes appear here, including those carried by a folder. An empty outcome is a plan
      // that succeeds with nothing to move, as for c.md into the root.
      for (const auto& [from, to] : plan->renames) outcome += (outcome.empty() ? "" : " ") + from.str() + ">" + to.str();
    }
    EXPECT_EQ(outcome, c.outcome) << c.paths.front() << " -> " << c.to_dir;
  }
  // A name taken on disk by something the listing does not show refuses a folder.
  mkdir("e2");
  // A file without a note's ending is missing from the listing, so this clash can be found only by
  // asking the disk.
  put("d/e2", "a file the listing does not show");
  const std::vector<VaultPath> e2 = {vp("e2")};
  EXPECT_EQ(failure(plan_many_move(handle(), e2, vp("d"))), "같은 이름의 노트가 이미 있습니다: d/e2");
}

TEST_F(LinkMoves, MoveResultJson) {
  // Absent values are written as null rather than left out, and the keys keep this order because
  // the JSON type is an ordered one.
  EXPECT_EQ(move_result_json({{"a/b.md", std::nullopt}, 3, "경고"}).dump(),
            R"({"moved":{"path":"a/b.md","doc":null},"links":3,"warning":"경고"})");
  EXPECT_EQ(move_result_json({{"d", OpenedDocument{"d/x.md", "t", std::nullopt}}, 0, std::nullopt}).dump(),
            R"({"moved":{"path":"d","doc":{"path":"d/x.md","text":"t","readOnly":null}},"links":0,"warning":null})");
}

}  // namespace
}  // namespace mf
