/*
 * Checks that a listing held from before a change still equals a fresh walk of the vault made
 * after it, whether it was brought up to date or walked again. The tests run on real files, while
 * the watch is a fake whose cursor and named paths they set by hand, so a change on disk and the
 * word about it are two separate steps. A listing is taken, files and watch are then altered, and
 * `now` is compared with `scan_vault`; `vouched_last` and `from_kept` tell which way the answer
 * came. The last test checks the name keys on their own, without a vault.
 */
#include "core/workspace/vouched_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/workspace/vault_test_fixture.h"

namespace mf {
namespace {

// A watch whose word the test gives: where it stands, and what it names between two cursors.
struct FakeWatch {
  WatchCursor at{.watch = 1, .changes = 0, .complete = true};
  // An empty list says that nothing changed; `nullopt` says that the watch cannot tell.
  std::optional<std::vector<std::string>> named = std::vector<std::string>{};

  // Both functions read this object when called, so later edits to it reach a listing already
  // taken. The watch must therefore outlive the listing and stay where it is.
  WatchWord word() {
    return WatchWord{.cursor = [this] { return std::optional<WatchCursor>(at); },
                     .changes = [this](const WatchCursor&, const WatchCursor&) { return named; }};
  }
  // Another program's change, as the watch reports it: counted, named or not.
  void counts(std::optional<std::vector<std::string>> paths) {
    // The cursor has to move, or the change would look like none. The list replaces the former one
    // and is given out for whatever two cursors are asked about, so it must name everything since
    // the listing's cursor.
    ++at.changes;
    named = std::move(paths);
  }
};

class VouchedListingTest : public VaultFixture {
 protected:
  VaultScan walked() { return scan_vault(s()).value(); }
};

TEST_F(VouchedListingTest, WhatChangedAfterTheWalkIsListedAsAWalkWouldListIt) {
  struct Case {
    const char* what;
    std::function<void(FakeWatch&)> change;
    bool vouched;  // answered without walking again
  };
  const Case cases[] = {
      {"nothing", [](FakeWatch&) {}, true},
      {"a note made and named",
       [this](FakeWatch& w) {
         put("B.md", "b");
         w.counts(std::vector<std::string>{"B.md"});
       },
       true},
      {"a folder moved and named",
       [this](FakeWatch& w) {
         std::filesystem::rename(os("sub"), os("moved"));
         // Both ends of the move are named: `sub` so that its note goes, `moved` so that it is
         // listed at its new place.
         w.counts(std::vector<std::string>{"moved", "sub"});
       },
       true},
      {"a note made that the watch cannot name",
       [this](FakeWatch& w) {
         put("c.md", "c");
         w.counts(std::nullopt);
       },
       false},
      {"a note made while the watch has not read it",
       [this](FakeWatch& w) {
         put("c.md", "c");
         // The count stays at 0 and the named list stays empty, so the incomplete cursor is the
         // one sign that `c.md` may be missing from the listing.
         w.at.complete = false;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the vault but keeps its folder, so that each case starts from the same two notes.
    for (const auto& entry : std::filesystem::directory_iterator(os(""))) std::filesystem::remove_all(entry.path());
    put("a.md", "a");
    put("sub/x.md", "x");
    FakeWatch watch;
    VouchedListing listing = VouchedListing::take(s(), watch.word());
    // Must come between `take` and `now`: made earlier, the change would already be in the
    // listing.
    c.change(watch);
    auto listed = listing.now(s());
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed->scan, walked());
    EXPECT_EQ(listing.vouched_last(), c.vouched);
    for (const ScannedNote& note : walked().notes) {
      EXPECT_TRUE(listed->names->taken(note.path)) << note.path.str();
      // With the note itself excepted its name is free, so no second note holds the same key.
      EXPECT_FALSE(listed->names->taken(note.path, &note.path)) << note.path.str();
    }
    EXPECT_FALSE(listed->names->taken(parse_vault_path("never.md").value()));
  }
}

TEST_F(VouchedListingTest, WithoutAWatchOrForAnotherVaultItWalks) {
  put("a.md", "a");
  VouchedListing none = VouchedListing::take(s(), WatchWord{});
  // Written after `take`, so a listing made there would lack it.
  put("b.md", "b");
  auto listed = none.now(s());
  ASSERT_TRUE(listed);
  EXPECT_FALSE(none.vouched_last());
  EXPECT_EQ(*listed->scan, walked());

  FakeWatch watch;
  VouchedListing taken = VouchedListing::take(s(), watch.word());
  dir.mkdir("other");
  put("../other/o.md", "o");
  // The watch still reports a complete cursor and no changes, so it is the different vault that
  // has to force the walk.
  auto other = check_vault_folder(dir.at("other"), fs, bin).value();
  auto there = taken.now(other);
  ASSERT_TRUE(there);
  EXPECT_FALSE(taken.vouched_last());
  EXPECT_EQ(*there->scan, scan_vault(other).value());
}

// The index's kept listing stands in for the walk when the same watch vouched for it and names
// what changed since; from another watch, or when the watch cannot name the changes, it walks.
TEST_F(VouchedListingTest, AKeptListingOfTheSameWatchIsBroughtUpToDateInsteadOfWalking) {
  put("a.md", "a");
  FakeWatch watch;
  const auto kept = std::make_shared<const VaultScan>(walked());
  const WatchCursor kept_at = watch.at;
  put("sub/b.md", "b");
  // Names just the new folder; `sub/b.md` has to be found by looking below it.
  watch.counts(std::vector<std::string>{"sub"});

  VouchedListing listing = VouchedListing::take(s(), watch.word(), kept, kept_at);
  EXPECT_TRUE(listing.from_kept());
  auto listed = listing.now(s());
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listing.vouched_last());
  EXPECT_EQ(*listed->scan, walked());
  EXPECT_TRUE(listed->names->taken(parse_vault_path("SUB/B.md").value()));

  VouchedListing unkeyed = VouchedListing::take(s(), watch.word(), kept, kept_at, false);
  auto plain = unkeyed.now(s());
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain->scan, walked());
  EXPECT_EQ(plain->names, nullptr);

  // Differs from the good cursor in the watch number alone, which is enough to refuse the kept
  // listing.
  WatchCursor other_watch = kept_at;
  other_watch.watch = 2;
  EXPECT_FALSE(VouchedListing::take(s(), watch.word(), kept, other_watch).from_kept());
  watch.counts(std::nullopt);
  VouchedListing unnamed = VouchedListing::take(s(), watch.word(), kept, kept_at);
  EXPECT_FALSE(unnamed.from_kept());
  ASSERT_TRUE(unnamed.now(s()));
  EXPECT_EQ(*unnamed.now(s())->scan, walked());
}

TEST(NoteNames, NamesDifferingInCaseOrUnicodeFormAreTaken) {
  const std::vector<ScannedNote> notes = {{parse_vault_path("Notes/Idea.md").value(), std::nullopt},
                                          {parse_vault_path("한글.md").value(), std::nullopt}};
  NoteNames names(notes);
  EXPECT_TRUE(names.taken(parse_vault_path("notes/IDEA.md").value()));
  // The folder is part of the key: the same file name elsewhere does not clash.
  EXPECT_FALSE(names.taken(parse_vault_path("Other/Idea.md").value()));
  // 한 written as its decomposed jamo.
  EXPECT_TRUE(names.taken(parse_vault_path("\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab글.md").value()));
  const VaultPath self = parse_vault_path("Notes/Idea.md").value();
  // `self` is excepted by its listed path although the name asked about differs in case, so a note
  // does not stand in the way of its own change of case.
  EXPECT_FALSE(names.taken(parse_vault_path("notes/idea.md").value(), &self));
  EXPECT_EQ(names.keys().size(), 2u);
  // One of two keys goes, and listing the remaining note again, even twice, adds none, which
  // leaves 1.
  names.apply(ScanChanges{.removed_notes = {"Notes/Idea.md"}, .listed_notes = {notes[1], notes[1]}});
  EXPECT_FALSE(names.taken(parse_vault_path("notes/IDEA.md").value()));
  EXPECT_EQ(names.keys().size(), 1u);
}

}  // namespace
}  // namespace mf
