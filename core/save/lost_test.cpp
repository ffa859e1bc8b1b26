/*
 * Runs lost edits through real saves and loads on the test file system, then looks at both the
 * session and the recovery store. Most cases go through lose(), which saves a text, replaces the
 * file behind the session's back and loads it again. What matters is which records end up
 * resolved, since an unresolved own save is what a later load compares.
 */
#include "core/save/lost.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/save/save.h"
#include "core/save/save_test_fixture.h"

namespace mf {
namespace {

using Kind = RecoveryKind;

class LostEditTest : public testing::SaveFixture {
 protected:
  // The user saves `after` over `before`; then another program puts `disk` in its place and the
  // note is loaded again.
  std::optional<LostEdit> lose(std::string_view before, std::string_view after, std::string_view disk) {
    open("n.md", before);
    EXPECT_EQ(save_document(s(), after, false), SaveOutcome::saved(true));
    put("n.md", disk);
    // Loading runs the comparison and fills pending_lost_edit.
    EXPECT_TRUE(load_document(s(), vp("n.md")));
    return s().pending_lost_edit;
  }
  bool own_save_resolved() {
    auto own = records("n.md", Kind::OwnSave);
    EXPECT_EQ(own.size(), 1u);
    // EXPECT_EQ does not stop the test, so an empty list must not be indexed here.
    return !own.empty() && own[0].resolved_ms.has_value();
  }
};

TEST_F(LostEditTest, AnAddedLineTheDiskLacksIsKeptAsAConflictCopy) {
  auto lost = lose("a\nc", "a\nb\nc", "a\nc");
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->text, "a\nb\nc");
  EXPECT_EQ(lost->missing, std::vector<std::uint32_t>{1});
  // The time shown is that of the save, not of the conflict copy made later.
  EXPECT_EQ(lost->saved_ms, records("n.md", Kind::OwnSave)[0].created_ms);
  EXPECT_EQ(body(records("n.md", Kind::ConflictCopy)[0]), "a\nb\nc");
  EXPECT_EQ(records("n.md", Kind::ConflictCopy)[0].id, lost->copy);
  EXPECT_TRUE(own_save_resolved());
  EXPECT_EQ(lost_edit_json(*lost).dump(),
            fmt::format(R"({{"text":"a\nb\nc","missing":[1],"savedMs":{}}})", lost->saved_ms));
}

TEST_F(LostEditTest, TheSavedTextOnDiskIsNoLostEditAndStaysUnresolved) {
  EXPECT_FALSE(lose("a", "a\nb", "a\nb"));
  EXPECT_FALSE(own_save_resolved());
}

TEST_F(LostEditTest, ADifferentDiskThatHoldsEveryLineResolvesTheOwnSave) {
  // The order changed and "a" appears twice, but the added "b" is there and the save removed
  // nothing, so no line is lost.
  EXPECT_FALSE(lose("a\nc", "a\nb\nc", "c\nb\na\nb"));
  EXPECT_TRUE(own_save_resolved());
  EXPECT_TRUE(records("n.md", Kind::ConflictCopy).empty());
}

TEST_F(LostEditTest, AFailedConflictCopyLeavesTheOwnSaveUnresolved) {
  open("n.md", "a\nc");
  ASSERT_EQ(save_document(s(), "a\nb\nc", false), SaveOutcome::saved(true));
  put("n.md", "a\nc");
  // Listing, reading and resolving work; only creating the copy's body fails.
  fs.fail_nth(FsOp::CreateExclusive, 1, ENOSPC);
  // The load itself still succeeds; the failed copy only means that no lost edit is reported.
  ASSERT_TRUE(load_document(s(), vp("n.md")));
  // Lifts the fault so that the next load can store its copy.
  fs.clear();
  EXPECT_FALSE(s().pending_lost_edit);
  EXPECT_FALSE(own_save_resolved());

  // So the next load still finds the lost line.
  ASSERT_TRUE(load_document(s(), vp("n.md")));
  ASSERT_TRUE(s().pending_lost_edit);
  EXPECT_EQ(s().pending_lost_edit->missing, std::vector<std::uint32_t>{1});
}

TEST_F(LostEditTest, AnUnusableOwnSaveIsNoLostEdit) {
  open("n.md", "a");
  // The disk text "a" lacks the saved "b", so with version 1 this would be a lost edit; the
  // version alone makes the record unusable.
  ASSERT_TRUE(save_recovery_record(s().recovery_store, s().vault_key, vp("n.md"), Kind::OwnSave,
                                   R"({"after":"a\nb","before":"a","version":2})"));
  EXPECT_FALSE(detect_lost_edit(s(), vp("n.md"), "a"));
}

TEST_F(LostEditTest, TheCommandsShowAndDismissIt) {
  EXPECT_FALSE(lost_edit_core(s()));
  dismiss_lost_edit_core(s());  // no document: nothing happens

  auto lost = lose("a\nc", "a\nb\nc", "a\nc");
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost_edit_core(s()), lost);
  dismiss_lost_edit_core(s());
  EXPECT_FALSE(lost_edit_core(s()));
  // Dismissing resolves the conflict copy but leaves it in the store.
  EXPECT_TRUE(records("n.md", Kind::ConflictCopy)[0].resolved_ms);
  // Nothing is pending any more, so a repeated dismissal has no effect.
  dismiss_lost_edit_core(s());
  EXPECT_FALSE(lost_edit_core(s()));
}

}  // namespace
}  // namespace mf
