/*
 * Runs the favorites operations on a vault on disk and checks what they leave behind. Tests put
 * event files there by hand or let the operations write them, then compare the answer, the
 * session's cache, the favorites folded from a fresh read and, in places, the exact bytes of a
 * file. The fixture's members play the part of a window's state, and session() hands out
 * references to them, so one call's effect on the cache reaches the next. Storage failures are
 * switched on through `fs` and cleared before the results are checked.
 */
#include "core/favorites/favorites.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>

#include <fmt/format.h>

#include "core/base/ulid.h"
#include "core/workspace/vault_test_fixture.h"

namespace mf {

// Readable failure output.
void PrintTo(const FavoriteEntry& e, std::ostream* os) {
  *os << "{" << e.id << ", " << e.path << ", " << favorite_kind_name(e.kind) << ", " << e.exists << "}";
}

namespace {

// Device "phone" and time 1 differ from what the operations write in these tests ("desktop" and
// the fixture's clock), so a hand-made event cannot pass for a written one.
FavoriteEvent ev(std::string id, std::string fav, std::vector<std::string> based_on, std::string path,
                 double rank, FavoriteKind kind = FavoriteKind::Note, bool removed = false) {
  FavoriteEvent e;
  e.event_id = std::move(id);
  e.favorite_id = std::move(fav);
  e.based_on = std::move(based_on);
  e.device = "phone";
  e.path = std::move(path);
  e.created_at = 1;
  e.rank = rank;
  e.kind = kind;
  e.removed = removed;
  return e;
}

// Holds the state that outlives a single session() call. Setting `single_file` makes the session a
// file window's, and resetting `cache` makes the next load read the disk again.
class FavoritesTest : public VaultFixture {
 protected:
  std::optional<VaultPath> single_file;
  std::optional<FavoriteInputs> cache;
  std::optional<VaultScan> held;
  // No test moves this clock, so the creation time of a written event is known to the millisecond.
  ManualClock clock{1718000000000};

  // Filled by position, so the order has to follow FavoriteSession's fields. `listing` is left
  // null, which makes an unloaded vault session walk the vault.
  FavoriteSession session() { return {s(), single_file, cache, &held, &clock}; }

  void put_event(const FavoriteEvent& e) {
    put(".mirefolio/favorites/" + favorite_event_file_name(e.event_id), favorite_event_to_json(e));
  }
  // Loads into a cache of its own, so the result shows what the files alone say and the fixture's
  // cache stays untouched. It uses EXPECT_TRUE because ASSERT_TRUE cannot be used in a function
  // that returns a value.
  std::vector<Favorite> fold_from_disk() {
    std::optional<FavoriteInputs> fresh;
    FavoriteSession reread{s(), single_file, fresh, nullptr, &clock};
    auto inputs = load_favorite_events(reread);
    EXPECT_TRUE(inputs);
    return inputs ? fold_favorite_events((*inputs)->events) : std::vector<Favorite>{};
  }
  std::vector<std::string> event_files() const {
    std::vector<std::string> names;
    // directory_iterator throws on a missing folder, and a vault without favorites may have none.
    if (!has(".mirefolio/favorites")) return names;
    for (const auto& e : std::filesystem::directory_iterator(os(".mirefolio/favorites"))) {
      names.push_back(e.path().filename().string());
    }
    // Directory order is unspecified. The comparisons need a fixed order, and set_difference in a
    // later test needs sorted input.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(FavoritesTest, NoFolderMeansNoFavorites) {
  auto inputs = load_favorite_events(session());
  ASSERT_TRUE(inputs);
  EXPECT_TRUE((*inputs)->events.empty());
  EXPECT_TRUE(current_favorites(**inputs).empty());
  // With no neighbours to place it by, a favorite at the end of an empty list gets 0.0, where the
  // ranks start.
  EXPECT_EQ(rank_before(fold_favorite_events((*inputs)->events), "x", std::nullopt), 0.0);
}

TEST_F(FavoritesTest, LoadReadsTheListedEventFilesOnce) {
  put("Notes/Plan.md", "");
  mkdir("Projects");
  // The letter case differs from "Notes/Plan.md" on purpose: existence is told by name key, while
  // the entry keeps the path as the event spells it.
  put_event(ev("E1", "A", {}, "notes/plan.md", 0.0));
  put_event(ev("E2", "B", {}, "projects", 1.0, FavoriteKind::Folder));
  mkdir("Archive");
  put_event(ev("E3", "C", {}, "archive", 2.0, FavoriteKind::Note));  // a note favorite naming a folder
  put_event(ev("E4", "D", {}, "gone.md", 3.0));
  // The ending is accepted in capitals. E6 and E8 below are valid events too, so only the
  // subfolder and the extra ".tmp" keep them out, while E7 has a proper name but not the content
  // of an event.
  put(".mirefolio/favorites/E5.FAVORITE.JSON", favorite_event_to_json(ev("E5", "E", {}, "upper.md", 4.0)));
  put(".mirefolio/favorites/sub/E6.favorite.json", favorite_event_to_json(ev("E6", "F", {}, "sub.md", 5.0)));
  put(".mirefolio/favorites/E7.favorite.json", "{\"schemaVersion\":1.0}");
  put(".mirefolio/favorites/E8.favorite.json.tmp", favorite_event_to_json(ev("E8", "G", {}, "tmp.md", 6.0)));

  auto inputs = load_favorite_events(session());
  ASSERT_TRUE(inputs);
  std::vector<FavoriteEntry> expected = {
    {"A", "notes/plan.md", FavoriteKind::Note, true},
    {"B", "projects", FavoriteKind::Folder, true},
    {"C", "archive", FavoriteKind::Note, false},
    {"D", "gone.md", FavoriteKind::Note, false},
    {"E", "upper.md", FavoriteKind::Note, false},
  };
  EXPECT_EQ(current_favorites(**inputs), expected);

  // The cache holds: a file that appears later, or a note that goes, changes nothing until the
  // cache is dropped.
  put_event(ev("E9", "H", {}, "later.md", 7.0));
  std::filesystem::remove(os("Notes/Plan.md"));
  auto again = load_favorite_events(session());
  ASSERT_TRUE(again);
  // Compares pointers: the second load must return the same cache object, not an equal copy.
  EXPECT_EQ(*again, *inputs);
  EXPECT_EQ(current_favorites(**again), expected);
}

TEST_F(FavoritesTest, AFileGoneBeforeItIsReadIsSkipped) {
  put_event(ev("E1", "A", {}, "a.md", 0.0));
  put_event(ev("E2", "B", {}, "b.md", 1.0));
  put_event(ev("E3", "C", {}, "c.md", 2.0));
  const std::string gone = os(".mirefolio/favorites/E2.favorite.json");
  // The file goes when its read is asked for, so the listing has already named it. The read then
  // fails for this one file, and the events on either side of it must survive.
  fs.hook(FsOp::ReadFile, [&](const FsCall& call) {
    if (call.path == gone) std::filesystem::remove(gone);
  });
  auto inputs = load_favorite_events(session());
  fs.clear();
  ASSERT_TRUE(inputs);
  std::vector<std::string> paths;
  for (const FavoriteEntry& entry : current_favorites(**inputs)) paths.push_back(entry.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"a.md", "c.md"}));
}

TEST_F(FavoritesTest, ListingFailureLeavesTheCacheEmpty) {
  fs.fail_always(FsOp::ReadDir, EIO);
  auto inputs = load_favorite_events(session());
  fs.clear();
  ASSERT_FALSE(inputs);
  EXPECT_EQ(inputs.error().kind, WorkspaceError::Kind::Storage);
  EXPECT_TRUE(error_text(inputs.error()).starts_with("입출력 오류: ")) << error_text(inputs.error());
  // Unset, not merely without events: an empty but set cache would count as loaded, and the
  // favorites would stay missing after the disk recovered.
  EXPECT_FALSE(cache);
}

TEST_F(FavoritesTest, WriteCreatesTheFileAndAppendsToTheCache) {
  // Loaded first, because a write appends only to a cache that is already there. `held` is then
  // set so that its being dropped can be seen.
  ASSERT_TRUE(load_favorite_events(session()));
  held = VaultScan{};
  FavoriteEvent e = ev("01J00000000000000000000001", "01J00000000000000000000001", {}, "a.md", 0.0);
  ASSERT_TRUE(write_favorite_event(session(), e));
  EXPECT_EQ(get(".mirefolio/favorites/01J00000000000000000000001.favorite.json"), favorite_event_to_json(e));
  EXPECT_FALSE(held);
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->events, std::vector<FavoriteEvent>{e});

  // Never over an existing file; the cache stays as it was.
  held = VaultScan{};
  // The same event id gives the same file name. Favorite, path and rank differ, so an overwrite
  // would show in the file's bytes.
  auto again = write_favorite_event(session(), ev(e.event_id, "other", {}, "b.md", 1.0));
  ASSERT_FALSE(again);
  EXPECT_EQ(error_text(again.error()),
            "같은 이름의 노트가 이미 있습니다: .mirefolio/favorites/01J00000000000000000000001.favorite.json");
  EXPECT_EQ(get(".mirefolio/favorites/01J00000000000000000000001.favorite.json"), favorite_event_to_json(e));
  EXPECT_EQ(cache->events.size(), 1u);
  // The listing is still right, as no file was added, and so it is kept.
  EXPECT_TRUE(held);
}

TEST_F(FavoritesTest, WriteWithoutLoadedCacheOnlyWrites) {
  ASSERT_TRUE(write_favorite_event(session(), ev("E1", "A", {}, "a.md", 0.0)));
  // Were the cache started from this one event, the next load would take it as complete and miss
  // the other files.
  EXPECT_FALSE(cache);
  EXPECT_EQ(event_files(), std::vector<std::string>{"E1.favorite.json"});
}

TEST_F(FavoritesTest, WriteFailures) {
  auto bad_id = write_favorite_event(session(), ev("a:b", "A", {}, "a.md", 0.0));
  ASSERT_FALSE(bad_id);
  EXPECT_TRUE(error_text(bad_id.error()).starts_with("잘못된 경로: ")) << error_text(bad_id.error());

  // The refused write above has already been through ensure_folder, so the folder is cleared away
  // to let a plain file take its name.
  std::filesystem::remove_all(os(".mirefolio"));
  put(".mirefolio", "x");
  auto blocked = write_favorite_event(session(), ev("E1", "A", {}, "a.md", 0.0));
  ASSERT_FALSE(blocked);
  // The error names ".mirefolio", not the event file, because it comes from the folder step.
  EXPECT_EQ(error_text(blocked.error()), "같은 이름의 노트가 이미 있습니다: .mirefolio");
}

TEST_F(FavoritesTest, FileWindowListingHoldsOnlyItsFile) {
  single_file = parse_vault_path("Note.md").value();
  // The event matches the window's own note, yet it must not be loaded: the one-file listing names
  // no event files. load_favorite_events itself does not refuse a file window; the operations on
  // top of it do.
  put_event(ev("E1", "A", {}, "note.md", 0.0));
  auto inputs = load_favorite_events(session());
  ASSERT_TRUE(inputs);
  EXPECT_TRUE((*inputs)->events.empty());
  // "Note.md" is stored under its name key, hence the small letters.
  EXPECT_TRUE((*inputs)->file_keys.contains("note.md"));
  EXPECT_TRUE((*inputs)->folder_keys.empty());
}

TEST_F(FavoritesTest, RetargetFollowsARenamedFolder) {
  // The disk is set up as it stands after the rename: there is a "b" and no "a".
  mkdir("b");
  put_event(ev("E1", "F1", {}, "a", 0.0, FavoriteKind::Folder));
  put_event(ev("E2", "F2", {}, "a/n.md", 1.0));
  put_event(ev("E3", "F3", {}, "a/x/y.md", 2.0));
  // Begins with the letter "a" but is not inside the folder "a", so a plain prefix test would
  // wrongly move it.
  put_event(ev("E4", "F4", {}, "ab/c.md", 3.0));
  put_event(ev("E5", "F5", {}, "A/n2.md", 4.0));
  put_event(ev("E6a", "F6", {}, "z.md", 5.0));
  put_event(ev("E6b", "F6", {}, "z2.md", 6.0));  // two heads: the new event is based on both

  retarget_favorites(session(), parse_vault_path("a").value(), "b");

  std::vector<Favorite> after = fold_from_disk();
  ASSERT_EQ(after.size(), 6u);
  std::map<std::string, std::string> paths;
  for (const auto& f : after) paths[f.id] = f.path;
  EXPECT_EQ(paths["F1"], "b");
  EXPECT_EQ(paths["F2"], "b/n.md");
  EXPECT_EQ(paths["F3"], "b/x/y.md");
  EXPECT_EQ(paths["F4"], "ab/c.md");
  EXPECT_EQ(paths["F5"], "A/n2.md");  // the prefix test is exact
  // Seven files put by hand, and one more each for F1, F2 and F3. Favorites outside the folder get
  // no event.
  EXPECT_EQ(event_files().size(), 7u + 3u);

  // The new events: "changed", based on the heads, from this computer, rank and kind kept.
  for (const Favorite& f : after) {
    if (f.id != "F1" && f.id != "F2" && f.id != "F3") continue;
    ASSERT_EQ(f.heads.size(), 1u);
    auto event = parse_favorite_event(get(".mirefolio/favorites/" + favorite_event_file_name(f.heads[0])));
    ASSERT_TRUE(event);
    EXPECT_TRUE(is_ulid_text(event->event_id));
    EXPECT_EQ(event->device, "desktop");
    EXPECT_EQ(event->created_at, 1718000000000);
    EXPECT_FALSE(event->removed);
    EXPECT_EQ(event->based_on.size(), 1u);
  }
  // The list is in rank order, so F1 at 0.0 comes first and F2 at 1.0 second: following a rename
  // does not change an item's place.
  EXPECT_EQ(after[0].kind, FavoriteKind::Folder);
  EXPECT_EQ(after[0].rank, 0.0);
  EXPECT_EQ(after[1].rank, 1.0);
  // Written events are also in the session's cache.
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->events.size(), 7u + 3u);
  // The cache that grew by appending and a fresh read of the files must fold to the same list, or
  // the favorites would change on a reload.
  EXPECT_EQ(fold_favorite_events(cache->events), after);
}

TEST_F(FavoritesTest, RetargetMatchesTheRenamedItemByNameKey) {
  put_event(ev("E1", "F1", {}, "A", 0.0, FavoriteKind::Folder));
  // Two heads of F2; the first one (E3) gives the path.
  put_event(ev("E2", "F2", {}, "old.md", 1.0));
  put_event(ev("E3", "F2", {}, "Plan.MD", 1.0));
  // "A" is not the same bytes as "a", so this works only because the renamed item itself is
  // matched by name key, unlike the items inside it.
  retarget_favorites(session(), parse_vault_path("a").value(), "b");
  retarget_favorites(session(), parse_vault_path("plan.md").value(), "Done/plan.md");
  std::vector<Favorite> after = fold_from_disk();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].path, "b");
  EXPECT_EQ(after[1].path, "Done/plan.md");
  // Based on both heads of F2.
  auto event = parse_favorite_event(get(".mirefolio/favorites/" + favorite_event_file_name(after[1].heads[0])));
  ASSERT_TRUE(event);
  // The heads are taken over in the order the fold gives them, E3 first, not sorted by id.
  EXPECT_EQ(event->based_on, (std::vector<std::string>{"E3", "E2"}));
}

TEST_F(FavoritesTest, RetargetIgnoresFailures) {
  put_event(ev("E1", "F1", {}, "a.md", 0.0));
  // As a path this lies inside "a.md", so both favorites match and two writes are attempted.
  put_event(ev("E2", "F2", {}, "a.md/x", 1.0));
  // Every new event file fails to be created: nothing is reported, nothing changes.
  fs.fail_always(FsOp::CreateExclusive, EIO);
  retarget_favorites(session(), parse_vault_path("a.md").value(), "b.md");
  fs.clear();
  EXPECT_EQ(event_files().size(), 2u);

  // A listing that fails: nothing is written.
  cache.reset();
  fs.fail_always(FsOp::ReadDir, EIO);
  retarget_favorites(session(), parse_vault_path("a.md").value(), "b.md");
  fs.clear();
  EXPECT_EQ(event_files().size(), 2u);
}

// The operations as the commands run them: each step's answer, the listed paths with their ranks
// and the number of event files afterwards.
TEST_F(FavoritesTest, AddMoveAndRemoveSteps) {
  // Only these two exist on disk; "c.md" in the steps below does not, which the entries at the end
  // must tell.
  put("Notes/Plan.md", "");
  mkdir("Projects");
  // Ids are generated anew on each run, so the steps name favorites by path and look the id up in
  // the cache. A miss gives a text that is no favorite's id and shows the path in the failure.
  auto id_of = [&](std::string_view path) -> std::string {
    for (const Favorite& f : fold_favorite_events(cache ? cache->events : std::vector<FavoriteEvent>{})) {
      if (f.path == path) return f.id;
    }
    return "<no favorite " + std::string(path) + ">";
  };
  auto add = [&](std::string path, FavoriteKind kind) {
    // Captured by value, because the returned function runs long after `path` and `kind` have gone
    // out of scope.
    return [=, this] { return record_favorite_added(session(), parse_vault_path(path).value(), kind, "desktop"); };
  };
  auto move = [&](std::string path, std::optional<std::string> before_path, std::string raw_before = "") {
    return [=, this] {
      // Looked up when the step runs, not when the table is built, as no favorite exists at that
      // time.
      std::optional<std::string> before = before_path ? std::optional(id_of(*before_path)) : std::nullopt;
      // Overrides the lookup, so that a step can pass an id which no favorite has.
      if (!raw_before.empty()) before = raw_before;
      return record_favorite_moved(session(), id_of(path), before, "desktop");
    };
  };
  std::string last_id;  // "{id}" in an expected answer
  // Steps build on one another: `listed` and `files` are the state after all steps so far. A step
  // put in between changes the expectations of those after it.
  struct Step {
    std::string label;
    std::function<WorkspaceResult<void>()> op;
    std::string answer;  // "" for success
    std::vector<std::string> listed;
    std::size_t files;
  };
  const auto N = FavoriteKind::Note, F = FavoriteKind::Folder;
  // The rank of "c.md" shows the arithmetic: added after 1 it gets 2, before the first at 0 it
  // gets -1, between 0 and 1 it gets 0.5, and at the end after 2 it gets 3. Each of these writes
  // one event file, while refusals and steps without effect leave the count as it was.
  const std::vector<Step> steps = {
    {"the first favorite gets 0.0", add("Notes/Plan.md", N), "", {"Notes/Plan.md 0"}, 1},
    {"the same name key in another kind writes nothing", add("notes/plan.md", F), "", {"Notes/Plan.md 0"}, 1},
    {"the root is refused", add("", N), "파일이나 폴더가 없습니다: ", {"Notes/Plan.md 0"}, 1},
    {"the next one gets the last rank + 1.0", add("Projects", F), "", {"Notes/Plan.md 0", "Projects 1"}, 2},
    {"a path that does not exist", add("c.md", N), "", {"Notes/Plan.md 0", "Projects 1", "c.md 2"}, 3},
    {"before the first: its rank - 1.0", move("c.md", "Notes/Plan.md"), "",
     {"c.md -1", "Notes/Plan.md 0", "Projects 1"}, 4},
    {"between two: the mean", move("c.md", "Projects"), "", {"Notes/Plan.md 0", "c.md 0.5", "Projects 1"}, 5},
    {"no before: the end", move("Notes/Plan.md", std::nullopt), "", {"c.md 0.5", "Projects 1", "Notes/Plan.md 2"}, 6},
    {"an unknown before: the end", move("c.md", std::nullopt, "nope"), "",
     {"Projects 1", "Notes/Plan.md 2", "c.md 3"}, 7},
    {"before itself writes nothing", move("c.md", "c.md"), "", {"Projects 1", "Notes/Plan.md 2", "c.md 3"}, 7},
    {"an unknown id", [&] { return record_favorite_moved(session(), "nope", std::nullopt, "desktop"); },
     "파일이나 폴더가 없습니다: nope", {"Projects 1", "Notes/Plan.md 2", "c.md 3"}, 7},
    {"removed", [&] { return record_favorite_removed(session(), last_id = id_of("Projects"), "desktop"); }, "",
     {"Notes/Plan.md 2", "c.md 3"}, 8},
    {"removed once more: no longer a favorite", [&] { return record_favorite_removed(session(), last_id, "desktop"); },
     "파일이나 폴더가 없습니다: {id}", {"Notes/Plan.md 2", "c.md 3"}, 8},
    {"an id in another letter case is another id",
     [&] {
       last_id = id_of("c.md");
       // The generated id has capital letters, so this yields other bytes and the lookup fails.
       // The cast to unsigned char is needed because tolower is undefined for negative values.
       for (char& c : last_id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
       return record_favorite_removed(session(), last_id, "desktop");
     },
     "파일이나 폴더가 없습니다: {id}", {"Notes/Plan.md 2", "c.md 3"}, 8},
    {"a path removed can be added again", add("projects", F), "", {"Notes/Plan.md 2", "c.md 3", "projects 4"}, 9},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    // Runs before the expected answer is completed, since some steps set `last_id` only while they
    // run.
    auto result = step.op();
    std::string expected = step.answer;
    if (auto at = expected.find("{id}"); at != std::string::npos) expected.replace(at, 4, last_id);
    EXPECT_EQ(result ? "" : error_text(result.error()), expected);
    std::vector<std::string> listed;
    // fmt prints a whole double without a fraction, so 0.0 reads "0" and 0.5 stays "0.5". The list
    // comes from the files, so an event that reached only the cache would be noticed.
    for (const Favorite& f : fold_from_disk()) listed.push_back(f.path + " " + fmt::format("{}", f.rank));
    EXPECT_EQ(listed, step.listed);
    EXPECT_EQ(event_files().size(), step.files);
  }
  // The cache holds what was written, in order; the entries tell what exists.
  ASSERT_TRUE(cache);
  EXPECT_EQ(fold_favorite_events(cache->events), fold_from_disk());
  auto entries = session_favorites(session());
  ASSERT_TRUE(entries);
  // "projects" exists through the folder "Projects", by name key and kind; "c.md" is listed though
  // no such file exists.
  std::vector<FavoriteEntry> expected = {{id_of("Notes/Plan.md"), "Notes/Plan.md", N, true},
                                         {id_of("c.md"), "c.md", N, false},
                                         {id_of("projects"), "projects", F, true}};
  EXPECT_EQ(*entries, expected);
}

TEST_F(FavoritesTest, AFileWindowHasNoFavorites) {
  single_file = parse_vault_path("Note.md").value();
  // A matching event is on disk, so the refusals below come from the window's kind and not from a
  // lack of favorites.
  put_event(ev("E1", "A", {}, "note.md", 0.0));
  const std::string outside = "서재 밖 파일 창에서는 할 수 없습니다";
  auto listed = session_favorites(session());
  ASSERT_FALSE(listed);
  EXPECT_EQ(error_text(listed.error()), outside);
  auto added = record_favorite_added(session(), parse_vault_path("Note.md").value(), FavoriteKind::Note, "desktop");
  ASSERT_FALSE(added);
  EXPECT_EQ(error_text(added.error()), outside);
  auto removed = record_favorite_removed(session(), "A", "desktop");
  ASSERT_FALSE(removed);
  EXPECT_EQ(error_text(removed.error()), outside);
  auto moved = record_favorite_moved(session(), "A", std::nullopt, "desktop");
  ASSERT_FALSE(moved);
  EXPECT_EQ(error_text(moved.error()), outside);
  // Each operation refuses before it loads anything; the single file below shows that none of them
  // wrote either.
  EXPECT_FALSE(cache);
  EXPECT_EQ(event_files().size(), 1u);
}

TEST_F(FavoritesTest, FailuresToLoadOrWriteAreAnsweredAndChangeNothing) {
  put_event(ev("E1", "A", {}, "a.md", 0.0));
  // The first failure hits the load, the second one further down hits the write. Both must be
  // answered, and neither may leave a trace in the cache or on disk.
  fs.fail_always(FsOp::ReadDir, EIO);
  auto listing = record_favorite_added(session(), parse_vault_path("b.md").value(), FavoriteKind::Note, "desktop");
  fs.clear();
  ASSERT_FALSE(listing);
  EXPECT_TRUE(error_text(listing.error()).starts_with("입출력 오류: ")) << error_text(listing.error());
  EXPECT_FALSE(cache);

  fs.fail_always(FsOp::CreateExclusive, EIO);
  auto written = record_favorite_moved(session(), "A", std::nullopt, "desktop");
  fs.clear();
  ASSERT_FALSE(written);
  EXPECT_TRUE(error_text(written.error()).starts_with("입출력 오류: ")) << error_text(written.error());
  // The move had to load the events to find "A", so the cache is filled now, but only with E1: the
  // event that failed to be written is not in it.
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->events.size(), 1u);
  EXPECT_EQ(event_files().size(), 1u);
}

// The bytes of each kind of event the operations write.
TEST_F(FavoritesTest, EventFilesWrittenAreExactBytes) {
  mkdir("폴더");
  // Finds the one name that is in the folder now and was not in `before`. The ids in the names are
  // generated, so the new file cannot be named in advance.
  auto newest_file = [&](const std::vector<std::string>& before) {
    std::vector<std::string> now = event_files();
    std::vector<std::string> added;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(added));
    EXPECT_EQ(added.size(), 1u);
    return added.empty() ? std::string() : added[0];
  };
  // The whole file as it must be written: keys in alphabetical order, two spaces of indent and a
  // final newline. Kind and time are fixed, as the events checked here share them.
  auto text = [](std::string_view based_on, std::string_view event, std::string_view id, std::string_view fav,
                 std::string_view path, std::string_view rank) {
    return "{\n  \"basedOn\": " + std::string(based_on) + ",\n  \"createdAt\": 1718000000000,\n" +
           "  \"device\": \"desktop\",\n  \"event\": \"" + std::string(event) + "\",\n  \"eventId\": \"" +
           std::string(id) + "\",\n  \"favoriteId\": \"" + std::string(fav) + "\",\n  \"kind\": \"folder\",\n" +
           "  \"path\": \"" + std::string(path) + "\",\n  \"rank\": " + std::string(rank) +
           ",\n  \"schemaVersion\": 1\n}\n";
  };
  // ".favorite.json" is 14 bytes long, so what remains is the event id.
  auto id_of_file = [](const std::string& name) { return name.substr(0, name.size() - 14); };
  std::vector<std::string> files = event_files();

  ASSERT_TRUE(record_favorite_added(session(), parse_vault_path("폴더").value(), FavoriteKind::Folder, "desktop"));
  std::string added = newest_file(files);
  const std::string fav = id_of_file(added);
  EXPECT_TRUE(is_ulid_text(fav));
  // `fav` stands for both ids, because a favorite takes the id of its first event.
  EXPECT_EQ(get(".mirefolio/favorites/" + added), text("[]", "added", fav, fav, "폴더", "0.0"));
  files = event_files();

  // Gives the move something to go behind: the last rank is 7.0, so the moved favorite gets 8.0.
  // The cache is dropped because a file put by hand does not reach it.
  put_event(ev("E0", "other", {}, "z.md", 7.0));
  cache.reset();
  // Taken again after E0 was put, or newest_file would find two new names.
  files = event_files();
  ASSERT_TRUE(record_favorite_moved(session(), fav, std::nullopt, "desktop"));
  std::string moved = newest_file(files);
  EXPECT_EQ(get(".mirefolio/favorites/" + moved),
            text("[\n    \"" + fav + "\"\n  ]", "changed", id_of_file(moved), fav, "폴더", "8.0"));
  files = event_files();

  // The quotation marks in the new name test the escaping: the event holds them as they are, the
  // file with a backslash before each. The rank stays at 8.0.
  retarget_favorites(session(), parse_vault_path("폴더").value(), "새 \"폴더\"");
  std::string retargeted = newest_file(files);
  EXPECT_EQ(get(".mirefolio/favorites/" + retargeted),
            text("[\n    \"" + id_of_file(moved) + "\"\n  ]", "changed", id_of_file(retargeted), fav,
                 "새 \\\"폴더\\\"", "8.0"));
  files = event_files();

  ASSERT_TRUE(record_favorite_removed(session(), fav, "desktop"));
  std::string removed = newest_file(files);
  // A removal still carries the last path, rank and kind, and is based on the event before it,
  // here the retargeting one.
  EXPECT_EQ(get(".mirefolio/favorites/" + removed),
            text("[\n    \"" + id_of_file(retargeted) + "\"\n  ]", "removed", id_of_file(removed), fav,
                 "새 \\\"폴더\\\"", "8.0"));
}

// The same item starred on two devices before they synced: two favorites, one listed. Whatever
// happens to the listed one happens to the hidden one, so it never shows up on its own.
TEST_F(FavoritesTest, DuplicatesStarredOnTwoDevicesFollowTheListedOne) {
  struct Case {
    std::string label;
    std::function<void(FavoriteSession)> op;
    std::vector<std::string> listed;  // "path id" in list order
  };
  // B and Y must not show up in any of these lists. In the rename case, B left at "A.md" would
  // appear as an entry of its own beside "b.md". In the move to the end, A gets 3 + 1 = 4, and B
  // with its old rank 1 would take its place ahead of "c.md".
  const std::vector<Case> cases = {
    {"nothing done", [](FavoriteSession) {}, {"a.md A", "c.md C", "dir/x.md X"}},
    {"a rename moves both", [](FavoriteSession s) { retarget_favorites(s, parse_vault_path("a.md").value(), "b.md"); },
     {"b.md A", "c.md C", "dir/x.md X"}},
    {"a folder move moves both",
     [](FavoriteSession s) { retarget_favorites(s, parse_vault_path("dir").value(), "moved"); },
     {"a.md A", "c.md C", "moved/x.md X"}},
    {"a removal removes both", [](FavoriteSession s) { ASSERT_TRUE(record_favorite_removed(s, "A", "desktop")); },
     {"c.md C", "dir/x.md X"}},
    {"a move keeps the moved one where it was put",
     [](FavoriteSession s) { ASSERT_TRUE(record_favorite_moved(s, "A", std::nullopt, "desktop")); },
     {"c.md C", "dir/x.md X", "a.md A"}},
    {"a move of another one leaves them",
     [](FavoriteSession s) { ASSERT_TRUE(record_favorite_moved(s, "C", "A", "desktop")); },
     {"c.md C", "a.md A", "dir/x.md X"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from the same five events; files or a cache left from the case before would
    // carry its changes over.
    std::filesystem::remove_all(os(".mirefolio"));
    cache.reset();
    put_event(ev("E1", "A", {}, "a.md", 0.0));
    put_event(ev("E2", "B", {}, "A.md", 1.0));  // from the other device, hidden behind A
    put_event(ev("E3", "C", {}, "c.md", 2.0));
    put_event(ev("E4", "X", {}, "dir/x.md", 3.0));
    put_event(ev("E5", "Y", {}, "dir/x.md", 3.5));  // hidden behind X
    // The session is passed by value but refers to the fixture's `cache`, so the operation loads
    // and extends that one.
    c.op(session());
    std::vector<std::string> listed;
    for (const Favorite& f : fold_from_disk()) listed.push_back(f.path + " " + f.id);
    EXPECT_EQ(listed, c.listed);
  }
}

TEST(FavoriteEntryJson, KeysInOrder) {
  // dump() without arguments writes no spaces and leaves the Korean letters as UTF-8 instead of
  // escaping them.
  EXPECT_EQ(favorite_entry_to_json({"01J", "폴더/a.md", FavoriteKind::Note, true}).dump(),
            R"({"id":"01J","path":"폴더/a.md","kind":"note","exists":true})");
  EXPECT_EQ(favorite_entry_to_json({"01K", "f", FavoriteKind::Folder, false}).dump(),
            R"({"id":"01K","path":"f","kind":"folder","exists":false})");
}

TEST(TakeFavoriteById, ExactBytes) {
  // The ids differ only in letter case, and "b" is a path here, not an id. A lookup that folded
  // case would return the first element for "a", and one that looked at paths would find "b".
  std::vector<Favorite> favorites = {{"A", "a", {}, 0.0, FavoriteKind::Note}, {"a", "b", {}, 1.0, FavoriteKind::Note}};
  EXPECT_EQ(take_favorite_by_id(favorites, "a"), &favorites[1]);
  EXPECT_EQ(take_favorite_by_id(favorites, "b"), nullptr);
}

}  // namespace
}  // namespace mf
