/*
 * Runs save_document against a real temporary folder and checks the returned SaveOutcome, the
 * bytes on disk, the records in the recovery store and the session's state. A typical test opens a
 * note, which makes it the session's document, then alters the disk, the clock or the next Fs
 * call, and saves. Hooks and failures are set after the opening, so that they meet the save's
 * calls and not the load's. Where a save must be refused early, an unchanged count of Fs calls
 * proves that no file was touched.
 */
#include "core/save/save.h"

#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/save/lost.h"
#include "core/save/lost_lines.h"
#include "core/save/save_test_fixture.h"
#include "core/storage/recovery_test_support.h"
#include "core/workspace/identity.h"

namespace mf {
namespace {

using Kind = RecoveryKind;

class SaveTest : public testing::SaveFixture {};

TEST_F(SaveTest, TheFirstSaveKeepsTheDiskVersionAndRecordsAnOwnSave) {
  open("notes/a.md", "old\n");
  EXPECT_EQ(save_document(s(), "new\n", false), SaveOutcome::saved(true));

  EXPECT_EQ(get("notes/a.md"), "new\n");
  // The point holds the bytes that were replaced, while the own save holds both sides, the text
  // before and the text after.
  EXPECT_EQ(bodies("notes/a.md", Kind::RecoveryPoint), std::vector<std::string>{"old\n"});
  auto own = bodies("notes/a.md", Kind::OwnSave);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(parse_own_save_record(own[0]), (OwnSaveRecord{"old\n", "new\n"}));
  EXPECT_EQ(s().doc_state, DocState::PointWritten);
  EXPECT_EQ(s().document->disk_sha256, content_sha256("new\n"));
  EXPECT_EQ(s().document->content.text(), "new\n");
  EXPECT_FALSE(has("notes/.a.md.mirefolio-tmp"));
}

// A save's cost does not grow with the store: the vault's folder is read once, when the note is
// first loaded, and no save reads it again.
TEST_F(SaveTest, SavesReadNoneOfTheStoresOtherRecords) {
  const std::string folder = recovery_folder_for_key(s().recovery_store.root, s().vault_key);
  // The index modulo 7 spreads the 300 records over "other 0.md" to "other 6.md". None belongs to
  // a.md, so the record checks at the end see what the three saves stored and nothing else.
  for (int i = 0; i < 300; ++i) {
    const std::string id = fmt::format("01HZZZZZZZZZZZZZZZZZZZ{:04}", i);
    testing::plant_record(folder, id, testing::meta_of(Kind::RecoveryPoint, fmt::format("other {}.md", i % 7), "x", i),
                          "x");
  }
  open("a.md", "v0");
  // Counting starts after open(), because loading the note is allowed to read the folder.
  std::size_t listings = 0, metadata_reads = 0;
  fs.hook(FsOp::ReadDir, [&](const FsCall& call) { listings += call.path == folder; });
  fs.hook(FsOp::ReadFile, [&](const FsCall& call) { metadata_reads += call.path.starts_with(folder); });
  EXPECT_EQ(save_document(s(), "v1", false), SaveOutcome::saved(true));
  EXPECT_EQ(save_document(s(), "v2", false), SaveOutcome::saved(false));
  EXPECT_EQ(save_document(s(), "v3", true), SaveOutcome::saved(true));
  EXPECT_EQ(listings, 0u);
  EXPECT_EQ(metadata_reads, 0u);
  // The first save keeps v0. The second is automatic and the clock has not moved, so v1 gets no
  // point. The third is explicit and keeps v2, the text it replaces.
  EXPECT_EQ(bodies("a.md", Kind::RecoveryPoint), (std::vector<std::string>{"v0", "v2"}));
  ASSERT_EQ(records("a.md", Kind::OwnSave).size(), 1u);
  EXPECT_EQ(parse_own_save_record(bodies("a.md", Kind::OwnSave)[0]), (OwnSaveRecord{"v2", "v3"}));
}

// The limit is inclusive: 599999 ms after the first point an automatic save keeps none, and at
// 600000 ms the next one does. The explicit save comes 1000 ms later and keeps one regardless. A
// point holds the replaced text, so v1, replaced by the save that kept none, is missing from the
// list.
TEST_F(SaveTest, AutomaticSavesKeepAPointEveryTenMinutesExplicitOnesAlways) {
  open("a.md", "v0");
  EXPECT_EQ(save_document(s(), "v1", false), SaveOutcome::saved(true));
  clock.advance_ms(599999);
  EXPECT_EQ(save_document(s(), "v2", false), SaveOutcome::saved(false));
  clock.advance_ms(1);
  EXPECT_EQ(save_document(s(), "v3", false), SaveOutcome::saved(true));
  clock.advance_ms(1000);
  EXPECT_EQ(save_document(s(), "v4", true), SaveOutcome::saved(true));
  EXPECT_EQ(bodies("a.md", Kind::RecoveryPoint), (std::vector<std::string>{"v0", "v2", "v3"}));
  // Only the newest own save is kept.
  EXPECT_EQ(records("a.md", Kind::OwnSave).size(), 1u);
}

TEST_F(SaveTest, TheSameTextIsUnchangedWithoutTouchingTheDisk) {
  open("a.md", "same");
  // With the file gone, a save that looked at the disk would answer with a conflict; the answer
  // "unchanged" must come from comparing the text with the open document.
  remove("a.md");
  const std::size_t calls = fs.total_calls();
  EXPECT_EQ(save_document(s(), "same", false), SaveOutcome::unchanged());
  EXPECT_EQ(fs.total_calls(), calls);
  EXPECT_TRUE(records("a.md").empty());
}

TEST_F(SaveTest, AChangedOrDeletedFileIsAConflictThatWritesNothing) {
  for (bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "deleted" : "changed");
    clock.advance_ms(1);  // records sort by their creation time
    // Opening the note again in the second round also replaces the session's document, so that
    // round starts without the first round's pending conflict.
    open("c.md", "mine\r\nbase\r\n");
    if (deleted) {
      remove("c.md");
    } else {
      put("c.md", "theirs\n");
    }
    // Both rounds use the same note and the store keeps the first round's copy, so the count
    // before the save is 0 and then 1.
    const auto before_copies = records("c.md", Kind::ConflictCopy).size();

    EXPECT_EQ(save_document(s(), "mine\nbase\nmore\n", false), SaveOutcome::conflict(deleted));
    auto copies = bodies("c.md", Kind::ConflictCopy);
    ASSERT_EQ(copies.size(), before_copies + 1);
    EXPECT_EQ(copies.back(), "mine\r\nbase\r\nmore\r\n");  // the encoded text
    EXPECT_EQ(has("c.md"), !deleted);
    if (!deleted) {
      EXPECT_EQ(get("c.md"), "theirs\n");
    }
    EXPECT_TRUE(records("c.md", Kind::RecoveryPoint).empty());
    ASSERT_TRUE(s().pending_conflict);
    EXPECT_EQ(s().pending_conflict->copies.size(), 1u);
    // This digest is of the text as it was passed in, with LF breaks, and not of the stored copy,
    // which has CRLF.
    EXPECT_EQ(s().pending_conflict->mine_sha256, content_sha256("mine\nbase\nmore\n"));
    EXPECT_EQ(s().pending_conflict->deleted, deleted);

    // While it is pending nothing is read or stored.
    const std::size_t calls = fs.total_calls();
    EXPECT_EQ(save_document(s(), "anything", true), SaveOutcome::conflict(deleted));
    EXPECT_EQ(fs.total_calls(), calls);
  }
}

TEST_F(SaveTest, UnchangedLinesKeepTheirEndingsAndTheDigestIsTheFiles) {
  // The text passed to the save carries neither the byte order mark nor the CRLF breaks; the
  // encoding puts them back. Lines a and c keep their CRLF, while B, which replaces a line that
  // ended in LF, and the new line d both get CRLF.
  open("e.md", "\xEF\xBB\xBF" "a\r\nb\nc\r\n");
  EXPECT_EQ(save_document(s(), "a\nB\nc\nd\n", false), SaveOutcome::saved(true));
  EXPECT_EQ(get("e.md"), "\xEF\xBB\xBF" "a\r\nB\r\nc\r\nd\r\n");
  EXPECT_EQ(s().document->disk_sha256, content_sha256(get("e.md")));
}

TEST_F(SaveTest, ANoteWithoutBreaksTakesTheVaultsEnding) {
  // These two notes give the vault two CRLF breaks against one LF. The note saved below has no
  // break of its own to follow, so the vault's ending is used as the fallback.
  put("x.md", "1\r\n2\r\n");
  put("y.md", "1\n");
  open("one-line.md", "title");
  EXPECT_EQ(save_document(s(), "title\nbody\n", false), SaveOutcome::saved(true));
  EXPECT_EQ(get("one-line.md"), "title\r\nbody\r\n");
  EXPECT_EQ(s().vault_eol, static_cast<std::uint8_t>(LineEnding::CrLf));
}

TEST_F(SaveTest, ATextWithNulIsWrittenAndTheNoteIsReadOnlyAfterwards) {
  open("n.md", "x");
  // The length is given because a string built from the bare literal would end at the NUL.
  const std::string with_nul("a\0b", 3);
  EXPECT_EQ(save_document(s(), with_nul, false), SaveOutcome::saved(true));
  EXPECT_EQ(get("n.md"), with_nul);
  // The same text is refused here rather than reported as unchanged: the first save left the
  // document with read-only content, and that is checked before the texts are compared.
  EXPECT_EQ(save_document(s(), with_nul, false), SaveOutcome::read_only(ReadOnlyReason::ContainsNul));
  EXPECT_EQ(save_document(s(), "other", true), SaveOutcome::read_only(ReadOnlyReason::ContainsNul));
}

TEST_F(SaveTest, ReadOnlyDocumentsAreRefusedWithoutFileAccess) {
  open("u16.md", std::string("\xFF\xFE" "a\0", 4));
  std::size_t calls = fs.total_calls();
  EXPECT_EQ(save_document(s(), "b", true), SaveOutcome::read_only(ReadOnlyReason::Utf16));
  EXPECT_EQ(fs.total_calls(), calls);
  EXPECT_EQ(get("u16.md"), std::string("\xFF\xFE" "a\0", 4));

  put("ro.md", "locked text");
  set_read_only("ro.md");
  EXPECT_EQ(load_document(s(), vp("ro.md"))->read_only, ReadOnlyReason::ReadOnlyAttribute);
  calls = fs.total_calls();
  EXPECT_EQ(save_document(s(), "changed", false), SaveOutcome::read_only(ReadOnlyReason::ReadOnlyAttribute));
  EXPECT_EQ(fs.total_calls(), calls);

  // A storage that may not modify the path (only another folder) refuses before reading.
  open("free.md", "free");
  // The note was opened while the whole vault was allowed, so its content is still editable. The
  // refusal comes from the storage's check of the path, which the save makes before its first
  // read.
  s().storage.set_whole_vault(false);
  s().storage.set_allowed_folder("elsewhere");
  calls = fs.total_calls();
  EXPECT_EQ(save_document(s(), "changed", false), SaveOutcome::read_only(ReadOnlyReason::StorageCannotModify));
  EXPECT_EQ(fs.total_calls(), calls);
  EXPECT_EQ(get("free.md"), "free");
  EXPECT_TRUE(records("free.md").empty());
}

// The document was loaded as editable and the bytes on disk still match, so the save passes its
// first check and stores the point before it is refused. The session must look as if no save had
// happened: the old text, and a state of Loaded although a point now exists.
TEST_F(SaveTest, TheAttributeSetAfterOpeningRefusesTheReplaceAndKeepsThePoint) {
  open("a.md", "disk");
  set_read_only("a.md");
  EXPECT_EQ(save_document(s(), "mine", false), SaveOutcome::read_only(ReadOnlyReason::ReadOnlyAttribute));
  EXPECT_EQ(get("a.md"), "disk");
  EXPECT_FALSE(has(".a.md.mirefolio-tmp"));
  EXPECT_EQ(bodies("a.md", Kind::RecoveryPoint), std::vector<std::string>{"disk"});
  EXPECT_EQ(s().document->content.text(), "disk");
  EXPECT_EQ(s().doc_state, DocState::Loaded);
  // The own save recorded before the swap was resolved again: none describes the disk.
  EXPECT_FALSE(latest_own_save(s(), vp("a.md")));
}

TEST_F(SaveTest, AFileDeletedJustBeforeTheSwapLeavesTheTextInTheTempAndTheStore) {
  open("d/n.md", "old");
  // The second read of the note is the check just before the swap; the file goes right after it.
  std::size_t reads = 0;
  // Running after the read matters: the check still gets the old bytes and passes, so it is the
  // swap that finds no target. Deleting the file before the read would give an ordinary conflict
  // instead. The path is compared first, so reads of other files do not advance the count.
  fs.hook(FsOp::ReadFile, [&](const FsCall& call) {
    if (call.path == os("d/n.md") && ++reads == 2) remove("d/n.md");
  }, FaultFs::When::After);
  EXPECT_EQ(save_document(s(), "new text", false), SaveOutcome::replace_incomplete("d/.n.md.mirefolio-tmp"));
  fs.clear();
  EXPECT_EQ(get("d/.n.md.mirefolio-tmp"), "new text");
  EXPECT_EQ(bodies("d/n.md", Kind::ConflictCopy), std::vector<std::string>{"new text"});
  EXPECT_EQ(bodies("d/n.md", Kind::RecoveryPoint), std::vector<std::string>{"old"});
  // The new text is stored as a conflict copy, yet no conflict is pending: the answer is an
  // incomplete replace, and the document keeps the old text.
  EXPECT_FALSE(s().pending_conflict);
  EXPECT_EQ(s().document->content.text(), "old");
}

TEST_F(SaveTest, ABusyFileIsLocked) {
  open("a.md", "x");
  // The count starts at this call, so the read made by open() does not use it up. The save reads
  // the note before it stores a record, which is why the store stays empty.
  fs.fail_nth(FsOp::ReadFile, 1, EBUSY);
  EXPECT_EQ(save_document(s(), "y", false), SaveOutcome::locked());
  EXPECT_TRUE(records("a.md").empty());

  // Busy at the swap: the temp goes again and the point stays.
  fs.fail_nth(FsOp::RenameExchange, 1, EBUSY);
  EXPECT_EQ(save_document(s(), "y", false), SaveOutcome::locked());
  EXPECT_EQ(get("a.md"), "x");
  EXPECT_FALSE(has(".a.md.mirefolio-tmp"));
  EXPECT_EQ(records("a.md", Kind::RecoveryPoint).size(), 1u);
}

TEST_F(SaveTest, AStoreThatCannotKeepThePointStopsBeforeTheVaultIsTouched) {
  open("a.md", "x");
  // The hook owns a share of the counter, so the counter lives as long as the hook does, even past
  // the end of the test body.
  auto vault_creates = std::make_shared<int>(0);
  fs.hook(FsOp::CreateExclusive, [this, vault_creates](const FsCall& call) {
    *vault_creates += call.path.starts_with(dir.at("v") + "/");
  });
  fs.fail_nth(FsOp::CreateExclusive, 1, ENOSPC);
  const SaveOutcome outcome = save_document(s(), "y", false);
  EXPECT_EQ(*vault_creates, 0) << "the temp sibling waits for the point";
  ASSERT_EQ(outcome.kind, SaveOutcome::Kind::Failed);
  EXPECT_TRUE(outcome.message.starts_with("복구 저장소 오류: " + dir.at("recovery/"))) << outcome.message;
  EXPECT_EQ(get("a.md"), "x");
  EXPECT_FALSE(has(".a.md.mirefolio-tmp"));
  EXPECT_EQ(s().doc_state, DocState::Loaded);

  // A conflict copy that cannot be stored: no pending conflict either.
  put("a.md", "theirs");
  // The disk now differs from the document, so the first file this save creates belongs to the
  // conflict copy. Without a stored copy the answer must be a failure, since a conflict promises
  // that the user's text was kept.
  fs.fail_nth(FsOp::CreateExclusive, 1, ENOSPC);
  EXPECT_EQ(save_document(s(), "y", false).kind, SaveOutcome::Kind::Failed);
  EXPECT_FALSE(s().pending_conflict);
}

TEST_F(SaveTest, AFailedTempWriteLeavesTheNoteAndNoTemp) {
  open("a.md", "x");
  ASSERT_EQ(save_document(s(), "y", false), SaveOutcome::saved(true));
  // No point is due: the own save's body and metadata are created first, then the temp.
  fs.fail_nth(FsOp::CreateExclusive, 3, ENOSPC);
  const SaveOutcome outcome = save_document(s(), "z", false);
  EXPECT_EQ(outcome, SaveOutcome::failed(error_text(StorageError::io(".a.md.mirefolio-tmp",
                                                                     errno_code(ENOSPC).message(), ENOSPC))));
  EXPECT_EQ(get("a.md"), "y");
  EXPECT_FALSE(has(".a.md.mirefolio-tmp"));
  EXPECT_EQ(s().document->content.text(), "y");
  // The own save of "z" is resolved again; the one of "y", which the disk holds, is the latest.
  auto own = latest_own_save(s(), vp("a.md"));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->after, "y");
  // Resolving a record does not remove it: the store holds the own save of "y" and the resolved
  // one of "z". The earlier one goes only after a swap that succeeded.
  EXPECT_EQ(records("a.md", Kind::OwnSave).size(), 2u);
}

TEST_F(SaveTest, TheFirstSaveWritesTheVaultIdentityAndThisComputersRecord) {
  s().device_name = "PC-한";
  open("a.md", "x");
  EXPECT_EQ(save_document(s(), "y", false), SaveOutcome::saved(true));
  EXPECT_TRUE(parse_vault_identity(get(".mirefolio/vault.json")));
  EXPECT_EQ(list_device_records(s().storage), std::vector<std::string>{"PC-한"});
  EXPECT_TRUE(s().vault_json_ensured && s().device_registered);

  remove(".mirefolio/vault.json");
  // The note changes and is written, but the clock has not moved since the first save, so this
  // automatic save keeps no point.
  EXPECT_EQ(save_document(s(), "z", false), SaveOutcome::saved(false));
  EXPECT_FALSE(has(".mirefolio/vault.json"));  // once per session
}

TEST_F(SaveTest, NoDocumentAndAFileSessionWritesNoVaultFiles) {
  // SetUp opens no note, so the session has no document yet.
  EXPECT_EQ(save_document(s(), "x", false), SaveOutcome::no_document());

  s().file = vp("a.md");
  // The name is set so that a missing device record can be put down to the file session and not to
  // an empty name.
  s().device_name = "PC";
  open("a.md", "x");
  EXPECT_EQ(save_document(s(), "y", false), SaveOutcome::saved(true));
  EXPECT_FALSE(has(".mirefolio"));
}

TEST_F(SaveTest, EverySaveDropsTheListingCache) {
  open("a.md", "x");
  s().listing_cache = VaultScan{};
  // An unchanged text is the strictest case, because the cache must go even though nothing is
  // written.
  EXPECT_EQ(save_document(s(), "x", false), SaveOutcome::unchanged());
  EXPECT_FALSE(s().listing_cache);
}

TEST(SaveLogDetail, TheLayoutOfTheLine) {
  // The flag selects "auto" or "explicit", and an empty path still leaves "path=" at the end of
  // the line.
  EXPECT_EQ(save_log_detail("saved point", false, 14, "notes/plan.md"), "saved point auto 14ms path=notes/plan.md");
  EXPECT_EQ(save_log_detail("no_document", true, 0, ""), "no_document explicit 0ms path=");
}

}  // namespace
}  // namespace mf
