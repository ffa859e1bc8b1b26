/*
 * Plays the other program against an open note: the tests change, delete or move files behind the
 * session and then call one of the external operations. They check the returned outcome together
 * with the session's document and pending state, the bytes on disk and the recovery records.
 * Failures and changes in the middle of an operation are injected through the fixture's file
 * system.
 */
#include "core/save/external.h"

#include <gtest/gtest.h>

#include "core/save/lost.h"
#include "core/save/save.h"
#include "core/save/save_test_fixture.h"

namespace mf {
namespace {

using Kind = RecoveryKind;

// Adds ready-made starting points: a note that lost a saved line, a note in conflict, and a check
// that unwraps its result.
class ExternalTest : public testing::SaveFixture {
 protected:
  // The user saved "a\nb\nc" over "a\nc"; the disk then went back to "a\nc".
  void lose_a_line() {
    open("n.md", "a\nc");
    ASSERT_EQ(save_document(s(), "a\nb\nc", false), SaveOutcome::saved(true));
    put("n.md", "a\nc");
  }
  // Opens the note, lets "theirs\n" replace it on disk and saves `mine`, which is refused. The
  // session is left with a pending conflict and one stored copy of `mine`.
  void conflict_on(std::string_view rel, std::string_view mine) {
    open(rel, "base\n");
    put(rel, "theirs\n");
    ASSERT_EQ(save_document(s(), mine, false), SaveOutcome::conflict(false));
  }
  // A failed check is recorded as a test failure and turned into `skipped`, so the caller can go
  // on comparing.
  ExternalCheck check(std::string_view text) {
    auto result = check_external_core(s(), text);
    EXPECT_TRUE(result) << (result ? "" : error_text(result.error()));
    return result.value_or(ExternalCheck::skipped());
  }
};

TEST_F(ExternalTest, CheckExternalCases) {
  EXPECT_EQ(check("x"), ExternalCheck::skipped());  // no document

  open("a.md", "same");
  EXPECT_EQ(check("same"), ExternalCheck::unchanged());
  put("a.md", "same");  // rewritten with identical bytes
  // The page's edit does not matter here: the digest of the file still equals the one the session
  // read.
  EXPECT_EQ(check("edited"), ExternalCheck::unchanged());
  put("a.md", "other");
  EXPECT_EQ(check("same"), ExternalCheck::changed(false, false));
  EXPECT_EQ(check("mine"), ExternalCheck::changed(true, false));
  remove("a.md");
  EXPECT_EQ(check("same"), ExternalCheck::missing(false));
  EXPECT_EQ(check("mine"), ExternalCheck::missing(true));
  // Nothing was adopted: the session still describes the version it read.
  EXPECT_EQ(s().document->disk_sha256, content_sha256("same"));
}

TEST_F(ExternalTest, CheckExternalSkipsAPendingConflictWithoutReading) {
  conflict_on("c.md", "mine\n");
  // An equal count of file system calls before and after shows that the check returned without
  // touching the disk.
  const std::size_t calls = fs.total_calls();
  EXPECT_EQ(check("mine\n"), ExternalCheck::skipped());
  EXPECT_EQ(fs.total_calls(), calls);
}

TEST_F(ExternalTest, CheckExternalNoticesALostEditOnlyForAnUneditedPage) {
  lose_a_line();
  // The lost line is already on disk, but the page's text differs from the session's, so detection
  // does not run and nothing becomes pending.
  EXPECT_EQ(check("a\nb\nc + typing"), ExternalCheck::changed(true, false));
  EXPECT_FALSE(s().pending_lost_edit);
  EXPECT_EQ(check("a\nb\nc"), ExternalCheck::changed(false, true));
  ASSERT_TRUE(s().pending_lost_edit);
  EXPECT_EQ(s().pending_lost_edit->missing, std::vector<std::uint32_t>{1});
  // Once pending, edited checks report it too.
  EXPECT_EQ(check("typing"), ExternalCheck::changed(true, true));
}

TEST_F(ExternalTest, CheckExternalReportsAReadFailure) {
  open("a.md", "x");
  // Fails the read that the check makes. An I/O error has to come back as an error, unlike a
  // missing file, which is a normal answer.
  fs.fail_nth(FsOp::ReadFile, 1, EIO);
  auto result = check_external_core(s(), "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, StorageError::Kind::Io);
}

TEST_F(ExternalTest, ReloadIfUntouched) {
  open("a.md", "one");
  EXPECT_EQ(reload_if_untouched_core(s(), "one").value(), std::nullopt);  // unchanged file
  put("a.md", "two\r\n");
  // The file did change, but the page holds "edited", so the session keeps "one" and its text is
  // not replaced.
  EXPECT_EQ(reload_if_untouched_core(s(), "edited").value(), std::nullopt);
  EXPECT_EQ(s().document->content.text(), "one");

  // Saving the session's own text answers `unchanged` although the disk holds other bytes, so the
  // changed file is still there for the reload to find.
  ASSERT_EQ(save_document(s(), "one", false), SaveOutcome::unchanged());
  // Set by hand so that `Loaded` further down proves the reload started a fresh document part.
  s().doc_state = DocState::PointWritten;
  EXPECT_EQ(reload_if_untouched_core(s(), "one").value(), (OpenedDocument{"a.md", "two\n", std::nullopt}));
  EXPECT_EQ(s().doc_state, DocState::Loaded);

  // A deleted file gives the same empty result as an unchanged one, and the note stays open.
  remove("a.md");
  EXPECT_EQ(reload_if_untouched_core(s(), "two\n").value(), std::nullopt);
  EXPECT_EQ(s().document->path, vp("a.md"));
}

// Without a pending conflict, text that differs from the session's is stored as a copy before
// "theirs" is loaded. The copy ends resolved because the user chose the disk version, but its body
// can still be read.
TEST_F(ExternalTest, ReloadFromDiskKeepsUnsavedTextAsAResolvedCopy) {
  open("a.md", "base");
  put("a.md", "theirs");
  auto reloaded = reload_from_disk_core(s(), "unsaved");
  ASSERT_TRUE(reloaded && *reloaded);
  EXPECT_EQ((*reloaded)->text, "theirs");
  auto copies = records("a.md", Kind::ConflictCopy);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(body(copies[0]), "unsaved");
  EXPECT_TRUE(copies[0].resolved_ms);
  EXPECT_EQ(s().document->disk_sha256, content_sha256("theirs"));
}

TEST_F(ExternalTest, ReloadFromDiskAfterAConflict) {
  conflict_on("c.md", "mine\n");
  // Gives the second copy a later time than the first, which the check of `copies[1]` below counts
  // on.
  clock.advance_ms(1);
  // Typed on after the conflict: one more copy; both end resolved with the own save.
  auto reloaded = reload_from_disk_core(s(), "mine\nmore\n");
  ASSERT_TRUE(reloaded && *reloaded);
  EXPECT_EQ((*reloaded)->text, "theirs\n");
  auto copies = records("c.md", Kind::ConflictCopy);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(body(copies[1]), "mine\nmore\n");
  for (auto& c : copies) EXPECT_TRUE(c.resolved_ms);
  EXPECT_FALSE(s().pending_conflict);
  EXPECT_EQ(s().doc_state, DocState::Loaded);

  // Untouched since the conflict: no further copy.
  conflict_on("d.md", "mine\n");
  // The page still has the text whose digest the conflict recorded, so the existing copy is enough
  // and is just marked resolved.
  ASSERT_TRUE(reload_from_disk_core(s(), "mine\n").value());
  EXPECT_EQ(records("d.md", Kind::ConflictCopy).size(), 1u);
  EXPECT_TRUE(records("d.md", Kind::ConflictCopy)[0].resolved_ms);
}

// The first save leaves an own-save record containing "mine", a line the disk version lacks.
// Unless that record is resolved before the reload, detection could report the line as lost right
// after the user gave it up.
TEST_F(ExternalTest, ReloadFromDiskAfterAConflictResolvesTheOwnSave) {
  open("o.md", "v1\n");
  ASSERT_EQ(save_document(s(), "v1\nmine\n", false), SaveOutcome::saved(true));
  put("o.md", "v1\ntheirs\n");
  ASSERT_EQ(save_document(s(), "v1\nmine\nmore\n", false), SaveOutcome::conflict(false));
  auto reloaded = reload_from_disk_core(s(), "v1\nmine\nmore\n");
  ASSERT_TRUE(reloaded && *reloaded);
  EXPECT_TRUE(records("o.md", Kind::OwnSave)[0].resolved_ms);
  EXPECT_FALSE(s().pending_lost_edit);  // the user chose the disk version
}

TEST_F(ExternalTest, ReloadFromDiskResolvesThePendingLostEdit) {
  lose_a_line();
  ASSERT_TRUE(load_document(s(), vp("n.md")));
  ASSERT_TRUE(s().pending_lost_edit);
  // The id has to be taken before the reload, which empties the pending lost edit.
  const RecoveryId copy = s().pending_lost_edit->copy;
  ASSERT_TRUE(reload_from_disk_core(s(), "a\nc").value());
  EXPECT_FALSE(s().pending_lost_edit);
  for (auto& r : records("n.md", Kind::ConflictCopy)) {
    if (r.id == copy) {
      EXPECT_TRUE(r.resolved_ms);
    }
  }
}

TEST_F(ExternalTest, ReloadFromDiskOfADeletedFileClosesTheNote) {
  open("a.md", "x");
  remove("a.md");
  EXPECT_EQ(reload_from_disk_core(s(), "x").value(), std::nullopt);
  EXPECT_EQ(s().doc_state, DocState::NoDocument);
  EXPECT_EQ(save_document(s(), "x", false), SaveOutcome::no_document());
  // A second reload meets a session without a document and returns empty again instead of failing.
  EXPECT_EQ(reload_from_disk_core(s(), "x").value(), std::nullopt);
}

TEST_F(ExternalTest, ReloadFromDiskStopsWhenTheCopyCannotBeStored) {
  conflict_on("c.md", "mine\n");
  // Kept whole, so the later comparison covers the conflict's copies and its digest together.
  const PendingConflict pending = *s().pending_conflict;
  // The typed-on text needs one more copy, and a full disk stops that record from being created.
  // The reload must return before it takes the conflict or resolves the first copy.
  fs.fail_nth(FsOp::CreateExclusive, 1, ENOSPC);
  auto reloaded = reload_from_disk_core(s(), "typed on\n");
  ASSERT_FALSE(reloaded);
  EXPECT_TRUE(error_text(reloaded.error()).starts_with("복구 저장소 오류: ")) << error_text(reloaded.error());
  EXPECT_EQ(s().pending_conflict, pending);
  EXPECT_FALSE(records("c.md", Kind::ConflictCopy)[0].resolved_ms);
}

TEST_F(ExternalTest, OverwriteWithMineOnAChangedFile) {
  conflict_on("c.md", "mine\n");
  EXPECT_EQ(overwrite_with_mine_core(s(), "mine\n"), SaveOutcome::saved(true));
  EXPECT_EQ(get("c.md"), "mine\n");
  // The version that was overwritten is kept as a recovery point, so choosing one's own text does
  // not destroy the other program's.
  EXPECT_EQ(bodies("c.md", Kind::RecoveryPoint), std::vector<std::string>{"theirs\n"});
  EXPECT_TRUE(records("c.md", Kind::ConflictCopy)[0].resolved_ms);
  EXPECT_FALSE(s().pending_conflict);
  EXPECT_EQ(s().doc_state, DocState::PointWritten);
  EXPECT_EQ(check("mine\n"), ExternalCheck::unchanged());
  // One record, from the overwrite: the save that ended in conflict had left none.
  EXPECT_EQ(records("c.md", Kind::OwnSave).size(), 1u);
}

TEST_F(ExternalTest, OverwriteWithMineRecreatesADeletedFile) {
  // A CRLF note in the vault, there to supply the line ending for the recreated file.
  put("crlf.md", "x\r\ny\r\n");
  open("gone.md", "base");
  remove("gone.md");
  ASSERT_EQ(save_document(s(), "p\nq\n", false), SaveOutcome::conflict(true));
  // False, as no recovery point exists for a file that was already gone; the records checked below
  // agree.
  EXPECT_EQ(overwrite_with_mine_core(s(), "p\nq\n"), SaveOutcome::saved(false));
  EXPECT_EQ(get("gone.md"), "p\r\nq\r\n");  // new breaks take the vault's ending
  EXPECT_FALSE(s().pending_conflict);
  EXPECT_TRUE(records("gone.md", Kind::ConflictCopy)[0].resolved_ms);
  EXPECT_TRUE(records("gone.md", Kind::RecoveryPoint).empty());
  EXPECT_EQ(s().document->disk_sha256, content_sha256("p\r\nq\r\n"));
  EXPECT_FALSE(s().pending_lost_edit);
}

TEST_F(ExternalTest, OverwriteWithMineOnReadOnlyDisks) {
  conflict_on("c.md", "mine\n");
  put("c.md", "\xC3(");
  // The fresh read decides here: the bytes on disk are no longer valid UTF-8, so nothing is
  // written over them.
  EXPECT_EQ(overwrite_with_mine_core(s(), "mine\n"), SaveOutcome::read_only(ReadOnlyReason::NotUtf8));
  EXPECT_TRUE(s().pending_conflict);

  put("c.md", "theirs\n");
  set_read_only("c.md");
  EXPECT_EQ(overwrite_with_mine_core(s(), "mine\n"), SaveOutcome::read_only(ReadOnlyReason::ReadOnlyAttribute));
  EXPECT_TRUE(s().pending_conflict);
  // Both refusals came from the fresh read, before the write that would have stored a recovery
  // point.
  EXPECT_TRUE(records("c.md", Kind::RecoveryPoint).empty());
}

TEST_F(ExternalTest, OverwriteWithMineWhenTheAttributeComesAfterTheFreshRead) {
  conflict_on("c.md", "mine\n");
  const WindowSession before = s();
  // The number of the next file read, which is the fresh read. The hook sets the attribute right
  // after it, so `overwrite_with_mine_core` still sees an editable file and the refusal has to
  // come from the write itself.
  const std::size_t fresh_read = fs.calls(FsOp::ReadFile) + 1;
  fs.hook(FsOp::ReadFile, [&](const FsCall& call) {
    if (call.number == fresh_read) set_read_only("c.md");
  }, FaultFs::When::After);
  EXPECT_EQ(overwrite_with_mine_core(s(), "mine\n"), SaveOutcome::read_only(ReadOnlyReason::ReadOnlyAttribute));
  fs.clear();
  // The point was stored before the write was refused, and it stays. The session and the file are
  // the same as before.
  EXPECT_EQ(bodies("c.md", Kind::RecoveryPoint), std::vector<std::string>{"theirs\n"});
  EXPECT_EQ(s().pending_conflict, before.pending_conflict);
  EXPECT_EQ(s().document, before.document);
  EXPECT_EQ(get("c.md"), "theirs\n");
}

TEST_F(ExternalTest, OverwriteWithMineMeetingANewConflict) {
  conflict_on("c.md", "mine\n");
  // If n reads have been made, the fresh read is n+1, the first check n+2 and the second check
  // n+3. The hook changes the file after n+2, so the first check still passes and the second one
  // meets "again\n".
  const std::size_t second_check = fs.calls(FsOp::ReadFile) + 3;  // fresh read, first check, second check
  fs.hook(FsOp::ReadFile, [&](const FsCall& call) {
    if (call.number == second_check - 1) put("c.md", "again\n");
  }, FaultFs::When::After);
  clock.advance_ms(1);
  EXPECT_EQ(overwrite_with_mine_core(s(), "mine 2\n"), SaveOutcome::conflict(false));
  fs.clear();
  ASSERT_TRUE(s().pending_conflict);
  // The copy from `conflict_on` and the one of "mine 2\n". The first stays unresolved, because the
  // overwrite did not happen.
  EXPECT_EQ(s().pending_conflict->copies.size(), 2u);
  EXPECT_EQ(s().pending_conflict->mine_sha256, content_sha256("mine 2\n"));
  EXPECT_EQ(get("c.md"), "again\n");
  EXPECT_EQ(bodies("c.md", Kind::ConflictCopy).back(), "mine 2\n");
  EXPECT_FALSE(records("c.md", Kind::ConflictCopy)[0].resolved_ms);
}

TEST_F(ExternalTest, OverwriteWithMineWithoutADocument) {
  EXPECT_EQ(overwrite_with_mine_core(s(), "x"), SaveOutcome::no_document());
}

// Each case opens a note, removes it, places the files listed in `after` and lets the session look
// for it. Where a match is expected the session's path must move to it; otherwise it must keep the
// old path.
TEST_F(ExternalTest, FollowMovedDocument) {
  struct Case {
    std::string name;
    std::string body;
    std::vector<std::pair<std::string, std::string>> after;  // what is on disk once the note moved
    std::optional<std::string> found;
  };
  // Case i works on the note k{i}/d/n{i}.md, so the cases do not see each other's files.
  const Case cases[] = {
      {"renamed in its folder", "body", {{"d/renamed.md", "body"}}, "d/renamed.md"},
      {"moved under its name, other case", "body", {{"e/N@.MD", "body"}}, "e/N@.MD"},
      {"moved under another name", "body", {{"e/other.md", "body"}}, std::nullopt},
      {"two copies", "body", {{"d/one.md", "body"}, {"d/two.md", "body"}}, std::nullopt},
      {"changed bytes", "body", {{"d/renamed.md", "body!"}}, std::nullopt},
      {"an empty note and an empty file", "", {{"d/empty.md", ""}}, std::nullopt},
      {"an empty note under its name", "", {{"e/n@.md", ""}}, "e/n@.md"},
      {"still there", "body", {{"d/n@.md", "body"}}, std::nullopt},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string k = "k" + std::to_string(i) + "/";
    // The increment comes after `k` was built, so the folder and the note share one number.
    const std::string n = "n" + std::to_string(i++);
    // Puts the case number in place of "@" and the case's folder in front: in case 1, "e/N@.MD"
    // becomes "k1/e/N1.MD", which differs from the note's own name just in letter case.
    auto place = [&](std::string rel) {
      if (auto at = rel.find('@'); at != std::string::npos) rel.replace(at, 1, n.substr(1));
      return k + rel;
    };
    open(k + "d/" + n + ".md", c.body);
    remove(k + "d/" + n + ".md");
    put(k + "e/.keep", "");
    for (auto& [rel, bytes] : c.after) put(place(rel), bytes);

    auto followed = follow_moved_document_core(s());
    ASSERT_TRUE(followed);
    ASSERT_EQ(followed->has_value(), c.found.has_value());
    if (c.found) {
      EXPECT_EQ((*followed)->path, place(*c.found));
      EXPECT_EQ(s().document->path, vp(place(*c.found)));
    } else {
      EXPECT_EQ(s().document->path, vp(k + "d/" + n + ".md"));
    }
  }
}

TEST_F(ExternalTest, FollowMovedDocumentClearsTheConflictButNeverInAFileWindow) {
  conflict_on("c.md", "mine\n");
  put("moved.md", "theirs\n");  // the version the session knows is "base\n"
  // Found through its bytes: it lies in the same folder as c.md under another name. moved.md is
  // there too, but "theirs\n" does not have the digest of the version the session read.
  put("base.md", "base\n");
  remove("c.md");
  auto followed = follow_moved_document_core(s());
  ASSERT_TRUE(followed && *followed);
  EXPECT_EQ((*followed)->path, "base.md");
  EXPECT_FALSE(s().pending_conflict);
  EXPECT_EQ(s().doc_state, DocState::Loaded);

  // Turns the window into a file session. again.md has the right bytes in the right folder and
  // would otherwise be followed.
  s().file = vp("base.md");
  remove("base.md");
  put("again.md", "base\n");
  EXPECT_EQ(follow_moved_document_core(s()).value(), std::nullopt);
}

}  // namespace
}  // namespace mf
