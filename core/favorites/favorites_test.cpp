#include "core/favorites/favorites.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/ulid.h"
#include "core/workspace/vault_test_fixture.h"

namespace mf {

// Readable failure output.
void PrintTo(const FavoriteEntry& e, std::ostream* os) {
  *os << "{" << e.id << ", " << e.path << ", " << favorite_kind_name(e.kind) << ", " << e.exists << "}";
}

namespace {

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

class FavoritesTest : public VaultFixture {
 protected:
  std::optional<VaultPath> single_file;
  std::optional<FavoriteInputs> cache;
  std::optional<VaultScan> held;
  ManualClock clock{1718000000000};

  FavoriteSession session() { return {s(), single_file, cache, &held, &clock}; }

  void put_event(const FavoriteEvent& e) {
    put(".mirefolio/favorites/" + favorite_event_file_name(e.event_id), favorite_event_to_json(e));
  }
  std::vector<Favorite> fold_from_disk() {
    std::optional<FavoriteInputs> fresh;
    FavoriteSession reread{s(), single_file, fresh, nullptr, &clock};
    auto inputs = load_favorite_events(reread);
    EXPECT_TRUE(inputs);
    return inputs ? fold_favorite_events((*inputs)->events) : std::vector<Favorite>{};
  }
  std::vector<std::string> event_files() const {
    std::vector<std::string> names;
    if (!has(".mirefolio/favorites")) return names;
    for (const auto& e : std::filesystem::directory_iterator(os(".mirefolio/favorites"))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(FavoritesTest, NoFolderMeansNoFavorites) {
  auto inputs = load_favorite_events(session());
  ASSERT_TRUE(inputs);
  EXPECT_TRUE((*inputs)->events.empty());
  EXPECT_TRUE(current_favorites(**inputs).empty());
  EXPECT_EQ(rank_before(fold_favorite_events((*inputs)->events), "x", std::nullopt), 0.0);
}

TEST_F(FavoritesTest, LoadReadsTheListedEventFilesOnce) {
  put("Notes/Plan.md", "");
  mkdir("Projects");
  put_event(ev("E1", "A", {}, "notes/plan.md", 0.0));
  put_event(ev("E2", "B", {}, "projects", 1.0, FavoriteKind::Folder));
  mkdir("Archive");
  put_event(ev("E3", "C", {}, "archive", 2.0, FavoriteKind::Note));  // a note favorite naming a folder
  put_event(ev("E4", "D", {}, "gone.md", 3.0));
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
  EXPECT_EQ(*again, *inputs);
  EXPECT_EQ(current_favorites(**again), expected);
}

TEST_F(FavoritesTest, ListingFailureLeavesTheCacheEmpty) {
  fs.fail_always(FsOp::ReadDir, EIO);
  auto inputs = load_favorite_events(session());
  fs.clear();
  ASSERT_FALSE(inputs);
  EXPECT_EQ(inputs.error().kind, WorkspaceError::Kind::Storage);
  EXPECT_TRUE(error_text(inputs.error()).starts_with("입출력 오류: ")) << error_text(inputs.error());
  EXPECT_FALSE(cache);
}

TEST_F(FavoritesTest, WriteCreatesTheFileAndAppendsToTheCache) {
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
  auto again = write_favorite_event(session(), ev(e.event_id, "other", {}, "b.md", 1.0));
  ASSERT_FALSE(again);
  EXPECT_EQ(error_text(again.error()),
            "같은 이름의 노트가 이미 있습니다: .mirefolio/favorites/01J00000000000000000000001.favorite.json");
  EXPECT_EQ(get(".mirefolio/favorites/01J00000000000000000000001.favorite.json"), favorite_event_to_json(e));
  EXPECT_EQ(cache->events.size(), 1u);
  EXPECT_TRUE(held);
}

TEST_F(FavoritesTest, WriteWithoutLoadedCacheOnlyWrites) {
  ASSERT_TRUE(write_favorite_event(session(), ev("E1", "A", {}, "a.md", 0.0)));
  EXPECT_FALSE(cache);
  EXPECT_EQ(event_files(), std::vector<std::string>{"E1.favorite.json"});
}

TEST_F(FavoritesTest, WriteFailures) {
  auto bad_id = write_favorite_event(session(), ev("a:b", "A", {}, "a.md", 0.0));
  ASSERT_FALSE(bad_id);
  EXPECT_TRUE(error_text(bad_id.error()).starts_with("잘못된 경로: ")) << error_text(bad_id.error());

  std::filesystem::remove_all(os(".mirefolio"));
  put(".mirefolio", "x");
  auto blocked = write_favorite_event(session(), ev("E1", "A", {}, "a.md", 0.0));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(error_text(blocked.error()), "같은 이름의 노트가 이미 있습니다: .mirefolio");
}

TEST_F(FavoritesTest, FileWindowListingHoldsOnlyItsFile) {
  single_file = parse_vault_path("Note.md").value();
  put_event(ev("E1", "A", {}, "note.md", 0.0));
  auto inputs = load_favorite_events(session());
  ASSERT_TRUE(inputs);
  EXPECT_TRUE((*inputs)->events.empty());
  EXPECT_TRUE((*inputs)->file_keys.contains("note.md"));
  EXPECT_TRUE((*inputs)->folder_keys.empty());
}

TEST_F(FavoritesTest, RetargetFollowsARenamedFolder) {
  mkdir("b");
  put_event(ev("E1", "F1", {}, "a", 0.0, FavoriteKind::Folder));
  put_event(ev("E2", "F2", {}, "a/n.md", 1.0));
  put_event(ev("E3", "F3", {}, "a/x/y.md", 2.0));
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
  EXPECT_EQ(after[0].kind, FavoriteKind::Folder);
  EXPECT_EQ(after[0].rank, 0.0);
  EXPECT_EQ(after[1].rank, 1.0);
  // Written events are also in the session's cache.
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->events.size(), 7u + 3u);
  EXPECT_EQ(fold_favorite_events(cache->events), after);
}

TEST_F(FavoritesTest, RetargetMatchesTheRenamedItemByNameKey) {
  put_event(ev("E1", "F1", {}, "A", 0.0, FavoriteKind::Folder));
  // Two heads of F2; the first one (E3) gives the path.
  put_event(ev("E2", "F2", {}, "old.md", 1.0));
  put_event(ev("E3", "F2", {}, "Plan.MD", 1.0));
  retarget_favorites(session(), parse_vault_path("a").value(), "b");
  retarget_favorites(session(), parse_vault_path("plan.md").value(), "Done/plan.md");
  std::vector<Favorite> after = fold_from_disk();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].path, "b");
  EXPECT_EQ(after[1].path, "Done/plan.md");
  // Based on both heads of F2.
  auto event = parse_favorite_event(get(".mirefolio/favorites/" + favorite_event_file_name(after[1].heads[0])));
  ASSERT_TRUE(event);
  EXPECT_EQ(event->based_on, (std::vector<std::string>{"E3", "E2"}));
}

TEST_F(FavoritesTest, RetargetIgnoresFailures) {
  put_event(ev("E1", "F1", {}, "a.md", 0.0));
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

TEST(FavoriteEntryJson, KeysInOrder) {
  EXPECT_EQ(favorite_entry_to_json({"01J", "폴더/a.md", FavoriteKind::Note, true}).dump(),
            R"({"id":"01J","path":"폴더/a.md","kind":"note","exists":true})");
  EXPECT_EQ(favorite_entry_to_json({"01K", "f", FavoriteKind::Folder, false}).dump(),
            R"({"id":"01K","path":"f","kind":"folder","exists":false})");
}

TEST(TakeFavoriteById, ExactBytes) {
  std::vector<Favorite> favorites = {{"A", "a", {}, 0.0, FavoriteKind::Note}, {"a", "b", {}, 1.0, FavoriteKind::Note}};
  EXPECT_EQ(take_favorite_by_id(favorites, "a"), &favorites[1]);
  EXPECT_EQ(take_favorite_by_id(favorites, "b"), nullptr);
}

}  // namespace
}  // namespace mf
