/*
 * Checks the writing of planned notes by making a plan from the files on disk, disturbing the disk
 * or the file system calls, and then comparing the report with what each file holds. Where the
 * disturbance falls decides which guard is tested: before the call it meets the digest check,
 * during the call the check made by the write itself. Recovery records and the session's document
 * are examined as well, since a rewrite has to leave both in step with the file. The last tests
 * cover the wording alone.
 */
#include "core/fileops/rewrite.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/fileops/fileops_test_fixture.h"
#include "core/save/lost.h"

namespace mf {
namespace {

using ::testing::ElementsAre;

// Plans take their digest from the disk at the moment they are made, so the order of planning and
// changing a file within a test matters.
class RewriteTest : public testing::FileopsFixture {
 protected:
  // A plan entry for the note as it is on disk now.
  NoteRewrite plan(std::string_view rel, std::string text, std::uint64_t links) {
    // The digest covers the raw bytes, "\r\n" included, while `text` uses "\n" breaks.
    return NoteRewrite{vp(rel), std::move(text), links, 0, content_sha256(get(rel))};
  }
};

TEST_F(RewriteTest, ANoteChangedAfterPlanningIsLeftAlone) {
  put("a.md", "[[old]]\r\nrest\r\n");
  put("b.md", "[[old]]");
  // Both digests are taken here, so the later write to b.md makes only that plan stale. The report
  // then counts the 2 links of a.md and not the 3 of b.md.
  const std::vector<NoteRewrite> notes = {plan("a.md", "[[new]]\nrest\n", 2), plan("b.md", "[[new]]", 3)};
  put("b.md", "edited elsewhere");

  const RewriteReport report = write_rewritten_notes(s(), notes, {});
  EXPECT_EQ(report.fixed_links, 2u);
  EXPECT_THAT(report.failures, ElementsAre("b.md: 미리보기 뒤에 다른 곳에서 바뀌어 고치지 않았습니다"));
  EXPECT_EQ(get("a.md"), "[[new]]\r\nrest\r\n");  // the note keeps its own line endings
  EXPECT_EQ(get("b.md"), "edited elsewhere");

  // The old version is a recovery point and the write an own save.
  EXPECT_THAT(bodies("a.md", RecoveryKind::RecoveryPoint), ElementsAre("[[old]]\r\nrest\r\n"));
  auto own = latest_own_save(s(), vp("a.md"));
  ASSERT_TRUE(own);
  // The own save holds both texts with "\n" breaks, unlike the recovery point above, which keeps
  // the bytes as they were.
  EXPECT_EQ(own->before, "[[old]]\nrest\n");
  EXPECT_EQ(own->after, "[[new]]\nrest\n");
  // The digest check stops b.md before a write begins, so nothing is recorded for it.
  EXPECT_TRUE(records("b.md").empty());

  EXPECT_EQ(link_outcome_text("노트는 옮겼습니다.", 5, report.fixed_links, report.failures),
            "노트는 옮겼습니다. 링크 5개 중 2개를 고쳤고, 노트 1개는 고치지 못했습니다. 고친 노트의 원본은 복구 "
            "지점에 있습니다. b.md: 미리보기 뒤에 다른 곳에서 바뀌어 고치지 않았습니다");
}

TEST_F(RewriteTest, MovedNotesAreFoundAtTheirNewPath) {
  put("old/n.md", "[[x]]");
  NoteRewrite moved = plan("old/n.md", "[[y]]", 1);
  // Planned from n.md only to get a digest; old/m.md never exists. Its read fails at the new path,
  // so the failure names new/m.md and the 4 links are not counted.
  NoteRewrite gone = plan("old/n.md", "[[y]]", 4);
  gone.path = vp("old/m.md");
  ASSERT_TRUE(rename_folder_core(s(), vp("old"), vp(""), "new"));
  // One pair for each note, because the lookup compares whole paths and a single pair from old to
  // new would match neither.
  const std::vector<VaultPathRemap> renames = {{vp("old/n.md"), vp("new/n.md")}, {vp("old/m.md"), vp("new/m.md")}};

  const RewriteReport report = write_rewritten_notes(s(), std::vector{moved, gone}, renames);
  EXPECT_EQ(report.fixed_links, 1u);
  EXPECT_THAT(report.failures, ElementsAre("new/m.md: 파일이 없다: new/m.md"));
  EXPECT_EQ(get("new/n.md"), "[[y]]");
}

TEST_F(RewriteTest, ANoteAlreadyRewrittenIsNeitherCountedNorReported) {
  put("n.md", "same");
  // The digest matches and the planned text equals what is on disk, so the write has nothing to do
  // and the 3 links stay uncounted.
  const RewriteReport report = write_rewritten_notes(s(), std::vector{plan("n.md", "same", 3)}, {});
  EXPECT_EQ(report, RewriteReport{});
  EXPECT_TRUE(records("n.md").empty());
  EXPECT_EQ(link_outcome_text("lead", 3, 0, report.failures), std::nullopt);
}

TEST_F(RewriteTest, TheOpenNoteIsSavedThroughTheSession) {
  open("n.md", "[[x]]\n");
  const RewriteReport report = write_rewritten_notes(s(), std::vector{plan("n.md", "[[y]]\n", 1)}, {});
  EXPECT_EQ(report.fixed_links, 1u);
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(get("n.md"), "[[y]]\n");
  EXPECT_EQ(s().document->content.text(), "[[y]]\n");
  // The session must know the new digest. With the old one, the next save of this note would meet
  // bytes it does not expect and report a conflict.
  EXPECT_EQ(s().document->disk_sha256, content_sha256("[[y]]\n"));
  EXPECT_THAT(bodies("n.md", RecoveryKind::RecoveryPoint), ElementsAre("[[x]]\n"));
}

TEST_F(RewriteTest, TheOpenNoteChangedBeforePlanningReportsTheConflict) {
  open("n.md", "[[x]]");
  // The plan is made after this write, so its digest matches the disk and the first check passes.
  // The conflict is found by the session's save, whose document was opened when the file still
  // held "[[x]]".
  put("n.md", "other program");
  const RewriteReport report = write_rewritten_notes(s(), std::vector{plan("n.md", "[[y]]", 1)}, {});
  EXPECT_EQ(report.fixed_links, 0u);
  EXPECT_THAT(report.failures, ElementsAre("n.md: 다른 곳에서 바뀌어 고치지 않았습니다. 고친 글은 충돌 보관본에 있습니다"));
  EXPECT_EQ(get("n.md"), "other program");
}

TEST_F(RewriteTest, AWriteThatFailsIsReportedAndTheOthersGoOn) {
  put("a.md", "[[x]]");
  put("b.md", "[[x]]");
  const std::vector<NoteRewrite> notes = {plan("a.md", "[[y]]", 1), plan("b.md", "[[y]]", 1)};
  // Another program writes a.md between the digest check and the write's own first check.
  int reads = 0;
  // Read 1 of a.md is the digest check and read 2 belongs to the write. Changing the file at read
  // 2 gets it past the first check, so only the write can notice.
  fs.hook(FsOp::ReadFile, [&](const FsCall& call) {
    if (call.path == os("a.md") && ++reads == 2) dir.write("v/a.md", "changed");
  });
  const RewriteReport report = write_rewritten_notes(s(), notes, {});
  EXPECT_EQ(report.fixed_links, 1u);
  EXPECT_THAT(report.failures, ElementsAre("a.md: 다른 곳에서 바뀌어 고치지 않았습니다. 고친 글은 충돌 보관본에 있습니다"));
  EXPECT_EQ(get("a.md"), "changed");
  // The refused text is not lost: it is kept as a conflict copy, which is what the failure message
  // tells the user.
  EXPECT_THAT(bodies("a.md", RecoveryKind::ConflictCopy), ElementsAre("[[y]]"));
  EXPECT_EQ(get("b.md"), "[[y]]");
}

TEST_F(RewriteTest, FailedWritesAreReportedInTheUsersWords) {
  put("a.md", "[[x]]");
  put("b.md", "[[x]]");
  // Exchanges are counted across both notes: the first is for a.md and the second for b.md. EBUSY
  // is reported as a file in use, EIO as a general failure.
  fs.fail_nth(FsOp::RenameExchange, 1, EBUSY);
  fs.fail_nth(FsOp::RenameExchange, 2, EIO);
  const RewriteReport report =
      write_rewritten_notes(s(), std::vector{plan("a.md", "[[y]]", 1), plan("b.md", "[[y]]", 1)}, {});
  EXPECT_EQ(report.fixed_links, 0u);
  ASSERT_EQ(report.failures.size(), 2u);
  EXPECT_EQ(report.failures[0], "a.md: 다른 프로그램이 파일을 사용 중이라 고치지 않았습니다");
  // Only the fixed beginning is compared, as the rest is the message of the underlying error.
  EXPECT_THAT(report.failures[1], ::testing::StartsWith("b.md: 고치지 못했습니다: "));
  EXPECT_EQ(get("a.md"), "[[x]]");
  EXPECT_EQ(get("b.md"), "[[x]]");
}

TEST(RewriteFailureText, EveryOutcomeThatIsNotASuccess) {
  // The flag given to conflict() means "deleted". The outcome without a document is the one here
  // that ends in the general sentence after the switch.
  const std::pair<SaveOutcome, std::string> cases[] = {
      {SaveOutcome::conflict(false), "다른 곳에서 바뀌어 고치지 않았습니다. 고친 글은 충돌 보관본에 있습니다"},
      {SaveOutcome::conflict(true), "다른 곳에서 지워져 고치지 않았습니다. 고친 글은 충돌 보관본에 있습니다"},
      {SaveOutcome::locked(), "다른 프로그램이 파일을 사용 중이라 고치지 않았습니다"},
      {SaveOutcome::read_only(ReadOnlyReason::ReadOnlyAttribute), "읽기 전용 파일이라 고치지 않았습니다"},
      {SaveOutcome::replace_incomplete("a/.n.md.mirefolio-tmp"),
       "고치는 중 문제가 생겨 원래 파일이 없습니다. 새 내용은 임시 파일 a/.n.md.mirefolio-tmp에 있습니다"},
      {SaveOutcome::failed("디스크가 가득 찼다"), "고치지 못했습니다: 디스크가 가득 찼다"},
      {SaveOutcome::no_document(), "고치지 못했습니다"},
  };
  for (const auto& [outcome, text] : cases) EXPECT_EQ(rewrite_failure_text(outcome), text);
}

TEST(LinkOutcomeText, JoinsTheFailures) {
  const std::vector<std::string> failures = {"first", "second"};
  // The number of notes comes from the failure list, so it is 2 here, not the 3 links left over
  // from 10 and 7.
  EXPECT_EQ(link_outcome_text("L.", 10, 7, failures),
            "L. 링크 10개 중 7개를 고쳤고, 노트 2개는 고치지 못했습니다. 고친 노트의 원본은 복구 지점에 있습니다. "
            "first / second");
}

}  // namespace
}  // namespace mf
