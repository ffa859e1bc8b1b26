/*
 * Tests the favorite commands by calling them by name, as a page would, against a vault of real
 * files. The fixture turns answers into short strings, so an expectation covers both the listed
 * order and whether each path still exists. Beyond the answers, the tests count the event files on
 * disk to tell a recorded change from an accepted request that recorded nothing. The later tests
 * combine favorites with renames, folder moves, trashing and events written by another device.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/desktop/commands/vault_test_fixture.h"
#include "core/favorites/favorite_event.h"

namespace mf {
namespace {

using json = nlohmann::ordered_json;  // answers keep their key order, so expectations do too

// The refusal expected whenever a favorite command comes from a window opened on a single file.
const std::string kOutside = "서재 밖 파일 창에서는 할 수 없습니다";

// Most checks go through listed(), which calls the `favorites` command anew each time, so they see
// what the session answers now and not a copy held by the test.
class FavoriteCommands : public testing::VaultCommandTest {
 protected:
  // The answer as the page sees it: the JSON text, or the failure text itself.
  std::string shown(std::string name, nlohmann::json args = nlohmann::json::object(), std::string window = "main") {
    auto answer = call(std::move(name), std::move(args), std::move(window));
    return answer ? answer->dump() : answer.error();
  }
  json favorites() {
    auto answer = call("favorites");
    EXPECT_TRUE(answer) << answer.error();
    // After a failed call the null value iterates as empty, so the helpers below carry on and the
    // test reports the failure without crashing.
    return answer ? *answer : json();
  }
  // "path kind exists" of each favorite, in list order.
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    for (const auto& entry : favorites()) {
      out.push_back(entry["path"].get<std::string>() + " " + entry["kind"].get<std::string>() +
                    (entry["exists"].get<bool>() ? "" : " (missing)"));
    }
    return out;
  }
  // Ids of favorites added through the command are not known beforehand, so tests look them up by
  // path, which must match exactly as listed.
  std::string id_of(std::string_view path) {
    for (const auto& entry : favorites()) {
      if (entry["path"] == path) return entry["id"];
    }
    // The marker text is returned in place of an id, so a missing favorite shows up by name in the
    // expectation that fails next.
    return "<no favorite " + std::string(path) + ">";
  }
  std::size_t event_files() {
    std::filesystem::path folder = vault.at(".mirefolio/favorites");
    // Iterating a folder that does not exist would throw, and before the first recorded change
    // there may be none; that counts as zero.
    if (!std::filesystem::exists(folder)) return 0;
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
  }
  // An event file as another device writes it.
  void put_event(std::string id, std::string favorite, std::string path, double rank) {
    // Fields not set here keep their defaults. Tests pass the same text as event id and favorite
    // id, which makes each event the start of its own favorite.
    FavoriteEvent event;
    event.event_id = id;
    event.favorite_id = favorite;
    event.device = "phone";
    event.path = path;
    event.rank = rank;
    put(".mirefolio/favorites/" + favorite_event_file_name(id), favorite_event_to_json(event));
  }
};

TEST_F(FavoriteCommands, EachCommandThroughTheDispatcher) {
  put("노트/계획.md", "");
  put("Projects/a.md", "");
  ASSERT_TRUE(open());
  // The vault has no favorite events yet, and the answer must still be an empty array, not null.
  EXPECT_EQ(shown("favorites"), "[]");

  struct Step {
    const char* command;
    nlohmann::json args;
    // The exact text from shown(): `null` for success, otherwise the failure message.
    std::string answer;
    // The whole list after the step, so a refused step also proves that it changed nothing.
    std::vector<std::string> listed;
  };
  const std::vector<std::string> one = {"노트/계획.md note"};
  const std::vector<std::string> two = {"노트/계획.md note", "Projects folder"};
  // The steps build on each other and must stay in order. The second one adds the same note with
  // `.MD` and the kind `folder`: it is answered with null, yet the list keeps one entry with its
  // first spelling and kind. The last one shows that a path with no file behind it can be a
  // favorite and is listed as missing.
  const std::vector<Step> steps = {
      {"add_favorite", {{"path", "노트/계획.md"}, {"kind", "note"}}, "null", one},
      {"add_favorite", {{"path", "노트/계획.MD"}, {"kind", "folder"}}, "null", one},
      {"add_favorite", {{"path", ""}, {"kind", "note"}}, "파일이나 폴더가 없습니다: ", one},
      {"add_favorite", {{"path", "/x"}, {"kind", "note"}}, "절대 경로는 VaultPath가 될 수 없다: /x", one},
      {"add_favorite", {{"path", "x"}, {"kind", "Note"}},
       "invalid args `kind` for command `add_favorite`: unknown variant `Note`, expected `note` or `folder`", one},
      {"add_favorite", {{"path", "/x"}, {"kind", 1}},
       "invalid args `kind` for command `add_favorite`: invalid type: integer `1`, expected a string", one},
      {"add_favorite", {{"kind", "note"}},
       "invalid args `path` for command `add_favorite`: command add_favorite missing required key path", one},
      {"add_favorite", {{"path", "Projects"}, {"kind", "folder"}}, "null", two},
      {"remove_favorite", {{"id", "nope"}}, "파일이나 폴더가 없습니다: nope", two},
      {"remove_favorite", json::object(),
       "invalid args `id` for command `remove_favorite`: command remove_favorite missing required key id", two},
      {"move_favorite", {{"id", "nope"}, {"before", nullptr}}, "파일이나 폴더가 없습니다: nope", two},
      {"move_favorite", {{"id", "nope"}, {"before", 5}},
       "invalid args `before` for command `move_favorite`: invalid type: integer `5`, expected a string", two},
      {"add_favorite", {{"path", "gone.md"}, {"kind", "note"}}, "null",
       {"노트/계획.md note", "Projects folder", "gone.md note (missing)"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.command) + " " + step.args.dump());
    EXPECT_EQ(shown(step.command, step.args), step.answer);
    EXPECT_EQ(listed(), step.listed);
  }
  // Four adds answered null, but the repeated one wrote no event, leaving one file each for the
  // plan note, `Projects` and `gone.md`.
  EXPECT_EQ(event_files(), 3u);

  // Moving: before the first, to the end without the key, to the end with null.
  const std::string plan = id_of("노트/계획.md"), projects = id_of("Projects"), gone = id_of("gone.md");
  EXPECT_EQ(shown("move_favorite", {{"id", gone}, {"before", plan}}), "null");
  EXPECT_EQ(listed(), (std::vector<std::string>{"gone.md note (missing)", "노트/계획.md note", "Projects folder"}));
  EXPECT_EQ(shown("move_favorite", {{"id", gone}}), "null");
  EXPECT_EQ(listed(), (std::vector<std::string>{"노트/계획.md note", "Projects folder", "gone.md note (missing)"}));
  EXPECT_EQ(shown("move_favorite", {{"id", plan}, {"before", nullptr}}), "null");
  EXPECT_EQ(listed(), (std::vector<std::string>{"Projects folder", "gone.md note (missing)", "노트/계획.md note"}));
  // Moving a favorite before itself succeeds without changing anything.
  EXPECT_EQ(shown("move_favorite", {{"id", plan}, {"before", plan}}), "null");
  // Three events from the adds and three from the moves that changed the order; the move before
  // itself wrote none, so 3 + 3 = 6.
  EXPECT_EQ(event_files(), 6u);

  EXPECT_EQ(shown("remove_favorite", {{"id", gone}}), "null");
  // Once removed, the id is unknown, so a second removal is refused and adds no event.
  EXPECT_EQ(shown("remove_favorite", {{"id", gone}}), "파일이나 폴더가 없습니다: " + gone);
  // Compares whole entries, including the key order `id`, `path`, `kind`, `exists`, since the JSON
  // type here is ordered.
  EXPECT_EQ(favorites(), (json{{{"id", projects}, {"path", "Projects"}, {"kind", "folder"}, {"exists", true}},
                               {{"id", plan}, {"path", "노트/계획.md"}, {"kind", "note"}, {"exists", true}}}));
  // A removal is recorded as one more event, so the count rises from 6 to 7 and no earlier file is
  // deleted.
  EXPECT_EQ(event_files(), 7u);

  // The listing carries the same entries.
  auto listing = call("list_files");
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ((*listing)["favorites"], favorites());
}

// The vault is deliberately never opened: the main window then has no vault, while `file-1` is a
// file window, and each has its own refusal.
TEST_F(FavoriteCommands, AFileWindowAndNoVaultAreRefused) {
  put("n.md", "");
  add_file_window("n.md");
  for (const auto& [command, args] : std::vector<std::pair<std::string, nlohmann::json>>{
           {"favorites", json::object()},
           {"add_favorite", {{"path", "n.md"}, {"kind", "note"}}},
           {"remove_favorite", {{"id", "x"}}},
           {"move_favorite", {{"id", "x"}, {"before", nullptr}}}}) {
    EXPECT_EQ(shown(command, args, "file-1"), kOutside) << command;
    EXPECT_EQ(shown(command, args), "열린 서재가 없다") << command;
  }
  // Refused commands must leave no trace on disk, not even the folder for events.
  EXPECT_FALSE(std::filesystem::exists(vault.at(".mirefolio/favorites")));
}

TEST_F(FavoriteCommands, RenamesAndFolderMovesTakeFavoritesAlong) {
  put("a/n.md", "");
  put("a/x/y.md", "");
  put("b/keep.md", "");
  ASSERT_TRUE(open());
  // The order of adding is the order listed, and the expectations below rely on it.
  for (const char* path : {"a/n.md", "a/x/y.md", "b/keep.md"}) {
    ASSERT_EQ(shown("add_favorite", {{"path", path}, {"kind", "note"}}), "null");
  }
  ASSERT_EQ(shown("add_favorite", {{"path", "a"}, {"kind", "folder"}}), "null");

  auto renamed = call("rename_document", {{"from", "a/n.md"}, {"toDir", "b"}, {"name", "새 이름"}});
  ASSERT_TRUE(renamed) << renamed.error();
  // Only the path of the renamed note changes; the entry keeps its place in the list.
  EXPECT_EQ(listed(), (std::vector<std::string>{"b/새 이름.md note", "a/x/y.md note", "b/keep.md note", "a folder"}));

  auto moved = call("rename_folder", {{"from", "a"}, {"toParent", "b"}, {"name", "a2"}});
  ASSERT_TRUE(moved) << moved.error();
  // Moving `a` to `b/a2` rewrites the folder's own favorite and the one beneath it, `a/x/y.md` to
  // `b/a2/x/y.md`. The note renamed earlier already lies in `b` and stays as it is.
  EXPECT_EQ(listed(), (std::vector<std::string>{"b/새 이름.md note", "b/a2/x/y.md note", "b/keep.md note", "b/a2 folder"}));

  // A trashed note keeps its favorite, which no longer exists.
  ASSERT_TRUE(call("trash_document", {{"path", "b/keep.md"}}));
  EXPECT_EQ(listed(), (std::vector<std::string>{"b/새 이름.md note", "b/a2/x/y.md note", "b/keep.md note (missing)",
                                                "b/a2 folder"}));
}

// The same note starred on this computer and on the phone before they synced: one entry is
// listed, and after a rename there is still one, at the new path.
TEST_F(FavoriteCommands, ANoteStarredOnTwoDevicesIsOneFavoriteAfterARename) {
  put("Plan.md", "");
  // The two events differ in favorite id and in the case of the path, `Plan.md` and `plan.md`, yet
  // must be listed as one. They are written before the vault is opened, so no command has to
  // refresh the list.
  put_event("01J00000000000000000000001", "01J00000000000000000000001", "Plan.md", 0.0);
  put_event("01J00000000000000000000002", "01J00000000000000000000002", "plan.md", 1.0);
  ASSERT_TRUE(open());
  EXPECT_EQ(listed(), std::vector<std::string>{"Plan.md note"});

  ASSERT_TRUE(call("rename_document", {{"from", "Plan.md"}, {"toDir", ""}, {"name", "Done"}}));
  EXPECT_EQ(listed(), std::vector<std::string>{"Done.md note"});
  auto listing = call("list_files");
  ASSERT_TRUE(listing);
  EXPECT_EQ((*listing)["favorites"].size(), 1u);

  // Removing it takes the other device's entry along: nothing comes back in its place.
  EXPECT_EQ(shown("remove_favorite", {{"id", "01J00000000000000000000001"}}), "null");
  EXPECT_TRUE(listed().empty());
  // A fresh listing renews the cached events from disk, so the check after it proves that the
  // removal was recorded and not merely applied in memory.
  ASSERT_TRUE(call("list_files"));
  EXPECT_TRUE(listed().empty());
}

// Events written by another device reach the favorites through a listing, which renews the
// session's cache; until then the cached events answer.
TEST_F(FavoriteCommands, AnotherDevicesEventsArriveWithTheNextListing) {
  put("a.md", "");
  ASSERT_TRUE(open());
  EXPECT_TRUE(listed().empty());
  put_event("01J00000000000000000000009", "01J00000000000000000000009", "a.md", 0.0);
  // Still empty although the event file is already on disk, because this session has favorite
  // events cached and does not read the folder again.
  EXPECT_TRUE(listed().empty());
  ASSERT_TRUE(call("list_files"));
  EXPECT_EQ(listed(), std::vector<std::string>{"a.md note"});
}

}  // namespace
}  // namespace mf
