/*
 * Exercises reading a note, its JSON form, loading it into a session and taking a snapshot, on the
 * files of the shared save fixture. The loading tests first bring the session into a state worth
 * losing, then check what a successful load replaces and what a failed one keeps.
 */
#include "core/save/document.h"

#include <gtest/gtest.h>

#include "core/save/lost.h"
#include "core/save/save.h"
#include "core/save/save_test_fixture.h"

namespace mf {
namespace {

class DocumentTest : public testing::SaveFixture {};

TEST_F(DocumentTest, TheReadOnlyDecision) {
  struct Case {
    std::string name;
    std::string bytes;
    bool attribute;
    std::optional<ReadOnlyReason> expected;
  };
  // In bad.md the byte C3 announces a two-byte UTF-8 sequence, but "(" does not continue it. The
  // file has the attribute too, so the case shows which reason is kept. nul.md passes its length
  // because a plain literal would end at the zero byte.
  const Case cases[] = {
      {"plain.md", "a\r\nb", false, std::nullopt},
      {"attr.md", "a", true, ReadOnlyReason::ReadOnlyAttribute},
      {"bad.md", "\xC3(", true, ReadOnlyReason::NotUtf8},  // the decoding's reason wins
      {"nul.md", std::string("a\0", 2), false, ReadOnlyReason::ContainsNul},
      {"u16.md", "\xFE\xFF\x00\x41", false, ReadOnlyReason::Utf16},
  };
  for (const Case& c : cases) {
    put(c.name, c.bytes);
    if (c.attribute) set_read_only(c.name);
    auto state = read_disk_state(s().storage, vp(c.name));
    ASSERT_TRUE(state) << c.name;
    EXPECT_EQ(state->content.read_only_reason(), c.expected) << c.name;
    // The digest covers the bytes as stored: for plain.md it includes the "\r", which the decoded
    // text checked below no longer has.
    EXPECT_EQ(state->disk_sha256, content_sha256(c.bytes)) << c.name;
  }
  EXPECT_EQ(read_disk_state(s().storage, vp("plain.md"))->content.text(), "a\nb");

  // With the whole vault closed and just "other" allowed, plain.md can still be read but not
  // modified, so the text that was editable above now gets the storage's reason.
  s().storage.set_whole_vault(false);
  s().storage.set_allowed_folder("other");
  EXPECT_EQ(read_disk_state(s().storage, vp("plain.md"))->content.read_only_reason(),
            ReadOnlyReason::StorageCannotModify);
}

TEST_F(DocumentTest, OpenedDocumentJsonInItsOrder) {
  EXPECT_EQ(opened_document_json({"a/b.md", "x\ny", std::nullopt}).dump(),
            R"({"path":"a/b.md","text":"x\ny","readOnly":null})");
  EXPECT_EQ(opened_document_json({"c.md", "", ReadOnlyReason::NotUtf8}).dump(),
            R"({"path":"c.md","text":"","readOnly":"notUtf8"})");
}

TEST_F(DocumentTest, LoadingReplacesTheDocumentPartAsAWhole) {
  open("a.md", "one");
  ASSERT_EQ(save_document(s(), "two", false), SaveOutcome::saved(true));
  put("a.md", "theirs");
  ASSERT_EQ(save_document(s(), "three", false), SaveOutcome::conflict(false));
  // Planted by hand, so that the session holds a conflict and a lost edit at the moment b.md is
  // loaded.
  s().pending_lost_edit = LostEdit{"t", {}, 1, RecoveryId("01J0000000000000000000000")};

  const OpenedDocument b = open("b.md", "bee\r\n");
  EXPECT_EQ(b, (OpenedDocument{"b.md", "bee\n", std::nullopt}));
  EXPECT_EQ(s().doc_state, DocState::Loaded);
  EXPECT_FALSE(s().pending_conflict);
  EXPECT_FALSE(s().pending_lost_edit);
  EXPECT_EQ(s().document->path, vp("b.md"));
  EXPECT_EQ(s().document->disk_sha256, content_sha256("bee\r\n"));
}

TEST_F(DocumentTest, AMissingNoteKeepsThePreviousDocument) {
  open("a.md", "one");
  auto missing = load_document(s(), vp("gone.md"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(error_text(missing.error()), "파일이 없다: gone.md");
  EXPECT_EQ(s().document->path, vp("a.md"));

  // A folder with a note's name fails as well, and a.md stays open again.
  dir.mkdir("v/folder.md");
  EXPECT_FALSE(load_document(s(), vp("folder.md")));
  EXPECT_EQ(s().document->path, vp("a.md"));
}

TEST_F(DocumentTest, ASnapshotLeavesTheSessionAlone) {
  open("a.md", "mine\n");
  ASSERT_EQ(save_document(s(), "mine\nadded\n", false), SaveOutcome::saved(true));
  put("a.md", "mine\n");  // another program dropped the added line
  ASSERT_TRUE(load_document(s(), vp("a.md")));
  ASSERT_TRUE(s().pending_lost_edit);
  // A copy of the session to compare with, taken while a lost edit is pending, so an accidental
  // reset by the snapshot would show.
  const WindowSession before = s();

  auto snap = read_document_snapshot_core(s(), vp("a.md"));
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->text, "mine\n");
  EXPECT_EQ(s().pending_lost_edit, before.pending_lost_edit);
  EXPECT_EQ(s().doc_state, before.doc_state);
  EXPECT_EQ(s().document, before.document);
  EXPECT_FALSE(read_document_snapshot_core(s(), vp("nope.md")));
}

}  // namespace
}  // namespace mf
