/*
 * Drives the note and folder rename calls against a vault laid out on disk, then checks the path
 * remapping functions on their own. The table tests run one rename per row and compare both the
 * answer text and the whole tree left behind, so a refusal is also shown to have moved nothing.
 * The session is the shared state: tests open a note, add a pending conflict or plant stale caches
 * in it before the call and look at it again afterwards. The remapping tests need no vault and
 * work on parsed paths alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/base/ulid.h"
#include "core/favorites/favorites.h"
#include "core/favorites/fold.h"
#include "core/fileops/fileops_test_fixture.h"

namespace mf {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::kIntoItself;
using testing::kOutside;
using testing::kResolve;


class RenameTest : public testing::FileopsFixture {
 protected:
  // Flattens a result into one line so that a table row can hold either outcome. A failure gives
  // its error text; a success gives the new path and the reopened document's path, or null when no
  // document was reopened. Renaming a closed n.md to "m" gives "m.md doc=null", an open one "m.md
  // doc=m.md".
  static std::string answer(const WorkspaceResult<MovedItem>& moved) {
    if (!moved) return error_text(moved.error());
    return moved->path + (moved->doc ? " doc=" + moved->doc->path : " doc=null");
  }

  // Both ids are new on each call, so two calls make two favorites and never two events of one.
  // The time and rank are the same for all of them, so tests must not rely on the order in which
  // they come back.
  void add_favorite(std::string_view path, FavoriteKind kind) {
    FavoriteEvent event;
    event.event_id = new_ulid();
    event.favorite_id = new_ulid();
    event.device = "desktop";
    event.path = std::string(path);
    event.created_at = 1;
    event.rank = 1;
    event.kind = kind;
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(write_favorite_event(s().favorite_session(), event));
  }
  std::vector<std::string> favorite_paths() {
    // Drops the cached events first, so that the load does not start from what an earlier call
    // left in the session.
    s().favorite_events.reset();
    auto inputs = load_favorite_events(s().favorite_session());
    EXPECT_TRUE(inputs);
    std::vector<std::string> out;
    if (inputs) {
      // The suffix marks a favorite whose target is gone, so expecting a bare path also asserts
      // that the file or folder exists.
      for (const auto& f : current_favorites(**inputs)) out.push_back(f.path + (f.exists ? "" : " (missing)"));
    }
    return out;
  }
};

TEST_F(RenameTest, RenameDocumentOutcomesAndRefusals) {
  // In `existing`, a trailing "/" makes an empty folder and a trailing "!" a read-only file.
  // `tree_after` is compared in order, with parents before their contents and capitals before
  // small letters, so "B/" comes before "b/".
  struct Case {
    const char* label;
    std::vector<std::string> existing;
    std::string from, to_dir, name;
    std::string answer;
    std::vector<std::string> tree_after;
  };
  // The title is trimmed and ".md" is not doubled, so " New.md " gives New.md. Clashes are found
  // by a key that ignores letter case and covers the whole path: "Other" is refused because of
  // other.MD, and X in b because of B/x.md, while a/x.md does not stop b/x.md. A note's own key is
  // no clash, so Plan.md can become plan.md. Rows holding both "B/" and "b/" need a file system
  // that tells letter case apart.
  const std::vector<Case> cases = {
      {"letter case only", {"Plan.md"}, "Plan.md", "", "plan", "plan.md doc=null", {"plan.md"}},
      {"title with .md", {"Plan.md"}, "Plan.md", "", " New.md ", "New.md doc=null", {"New.md"}},
      {"move to a folder", {"a/n.md", "b/"}, "a/n.md", "b", "n", "b/n.md doc=null", {"a/", "b/", "b/n.md"}},
      {"own path", {"Plan.md"}, "Plan.md", "", "Plan", "Plan.md doc=null", {"Plan.md"}},
      {"another note's name key",
       {"Plan.md", "other.MD"}, "Plan.md", "", "Other", "같은 이름의 노트가 이미 있습니다: Other.md",
       {"Plan.md", "other.MD"}},
      {"the key is of the whole path",
       {"Plan.md", "B/x.md", "b/"}, "Plan.md", "b", "X", "같은 이름의 노트가 이미 있습니다: b/X.md",
       {"B/", "B/x.md", "Plan.md", "b/"}},
      {"the same name in another folder",
       {"Plan.md", "a/x.md", "b/"}, "Plan.md", "b", "x", "b/x.md doc=null", {"a/", "a/x.md", "b/", "b/x.md"}},
      {"an unlisted file in the way",
       {"n.md", ".trash/n.md"}, "n.md", ".trash", "n", "같은 이름의 노트가 이미 있습니다: .trash/n.md",
       {".trash/", ".trash/n.md", "n.md"}},
      {"a folder in the way", {"n.md", "x.md/"}, "n.md", "", "x", "같은 이름의 노트가 이미 있습니다: x.md",
       {"n.md", "x.md/"}},
      {"missing source", {}, "gone.md", "", "x", "파일이나 폴더가 없습니다: gone.md", {}},
      {"read-only source", {"ro.md!"}, "ro.md", "", "x", "읽기 전용 파일이라 바꾸지 않았습니다: ro.md", {"ro.md"}},
      {"bad title", {"n.md"}, "n.md", "", "a|b",
       "이름에 쓸 수 없는 문자 '|'가 있습니다 (\\ / : * ? \" < > | 는 쓸 수 없습니다)", {"n.md"}},
      {"hidden title", {"n.md"}, "n.md", "", ".n", "이름은 점으로 시작할 수 없습니다 (숨김 파일이 됩니다)", {"n.md"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    arrange(c.existing);
    // Plants an empty listing and stale favorites so that the checks below can see both dropped.
    // Refused rows expect it too, so the caches have to be cleared on the failing paths as well.
    s().listing_cache = VaultScan{};
    set_stale_favorites();
    EXPECT_EQ(answer(rename_document_core(s(), vp(c.from), vp(c.to_dir), c.name)), c.answer);
    EXPECT_FALSE(s().listing_cache);
    EXPECT_FALSE(stale_favorites_kept());
    EXPECT_THAT(tree(), ElementsAreArray(c.tree_after));
  }
}

TEST_F(RenameTest, TheOpenNoteIsReopenedAtItsNewPath) {
  open("a/n.md", "line\r\n");
  mkdir("b");
  auto moved = rename_document_core(s(), vp("a/n.md"), vp("b"), "m");
  EXPECT_EQ(answer(moved), "b/m.md doc=b/m.md");
  // The document holds "\n" breaks while the bytes on disk keep "\r\n", as checked below: the
  // rename moves the file and reads it again, and does not write the document's text back.
  EXPECT_EQ(moved->doc->text, "line\n");
  EXPECT_EQ(s().document->path.str(), "b/m.md");
  EXPECT_EQ(s().doc_state, DocState::Loaded);
  EXPECT_EQ(get("b/m.md"), "line\r\n");
}

TEST_F(RenameTest, RenamingAnotherNoteLeavesTheOpenOne) {
  open("open.md", "mine");
  put("other.md", "x");
  s().last_point_ms = 77;
  // A state other than Loaded makes a needless reopen visible, since reopening a note sets Loaded,
  // as the test above shows.
  s().doc_state = DocState::PointWritten;
  EXPECT_EQ(answer(rename_document_core(s(), vp("other.md"), vp(""), "moved")), "moved.md doc=null");
  EXPECT_EQ(s().document->path.str(), "open.md");
  EXPECT_EQ(s().doc_state, DocState::PointWritten);
}

TEST_F(RenameTest, ThePendingConflictOfTheOpenNoteRefusesItsRename) {
  open("n.md", "x");
  add_conflict();
  // The note is free to take the name "m", so the pending conflict is the only thing that can
  // refuse here.
  EXPECT_EQ(answer(rename_document_core(s(), vp("n.md"), vp(""), "m")), kResolve);
  // Refused before the own-path shortcut.
  EXPECT_EQ(answer(rename_document_core(s(), vp("n.md"), vp(""), "n")), kResolve);
  // The conflict belongs to the open note alone. Another note can still be renamed, and doing so
  // must not clear the conflict.
  put("other.md", "y");
  EXPECT_EQ(answer(rename_document_core(s(), vp("other.md"), vp(""), "o2")), "o2.md doc=null");
  EXPECT_THAT(tree(), ElementsAre("n.md", "o2.md"));
  EXPECT_TRUE(s().pending_conflict);
}

TEST_F(RenameTest, ANoteThatCannotBeReopenedStaysRenamed) {
  open("n.md", "x");
  // The read that fails is the one that reopens the note, as m.md in the message shows. The file
  // has been moved by then and is not moved back, so an error from this call does not mean that
  // the tree is unchanged.
  fs.fail_nth(FsOp::ReadFile, 1, EIO);
  EXPECT_EQ(answer(rename_document_core(s(), vp("n.md"), vp(""), "m")),
            "문서를 열지 못했습니다: 입출력 오류: m.md: Input/output error (OS 오류 Some(5))");
  EXPECT_THAT(tree(), ElementsAre("m.md"));
}

TEST_F(RenameTest, FavoritesFollowTheRenamedNoteAndFolder) {
  put("n.md", "x");
  put("f/inner.md", "y");
  add_favorite("n.md", FavoriteKind::Note);
  add_favorite("f/inner.md", FavoriteKind::Note);
  add_favorite("f", FavoriteKind::Folder);
  ASSERT_TRUE(rename_document_core(s(), vp("n.md"), vp(""), "m"));
  ASSERT_TRUE(rename_folder_core(s(), vp("f"), vp(""), "g"));
  // The folder rename has to carry two favorites: f itself becomes g, and f/inner.md below it
  // becomes g/inner.md. No entry has the missing suffix, so each new path exists.
  EXPECT_THAT(favorite_paths(), ::testing::UnorderedElementsAre("m.md", "g/inner.md", "g"));
}

TEST_F(RenameTest, RenameFolderOutcomesAndRefusals) {
  // The columns follow the same notation as the table for notes; `to_parent` is the folder that
  // will hold the renamed one, with "" for the root.
  struct Case {
    const char* label;
    std::vector<std::string> existing;
    std::string from, to_parent, name;
    std::string answer;
    std::vector<std::string> tree_after;
  };
  // "Into itself" goes by whole path parts: a may move into ab, though the text "ab" starts with
  // "a", but not into a or a/b. Folders skip the name key, so b can stand next to B. The last two
  // rows pin which read-only file is named when there are several: a folder's own files come
  // before its subfolders, so a/z.md wins over a/b/ro.md, and of two subfolders the one pushed
  // last is listed first, so a/c/ro.md wins over a/b/ro.md.
  const std::vector<Case> cases = {
      {"rename", {"a/x.md"}, "a", "", "b", "b doc=null", {"b/", "b/x.md"}},
      {"no .md is appended", {"a/"}, "a", "", " x.md ", "x.md doc=null", {"x.md/"}},
      {"into a sibling with a longer name", {"a/x.md", "ab/"}, "a", "ab", "a", "ab/a doc=null",
       {"ab/", "ab/a/", "ab/a/x.md"}},
      {"into itself", {"a/"}, "a", "a", "a", kIntoItself, {"a/"}},
      {"into its child", {"a/b/"}, "a", "a/b", "a", kIntoItself, {"a/", "a/b/"}},
      {"the root", {"a/"}, "", "", "x", kIntoItself, {"a/"}},
      {"own path", {"a/x.md"}, "a", "", "a", "a doc=null", {"a/", "a/x.md"}},
      {"an existing folder", {"a/x.md", "b/"}, "a", "", "b", "같은 이름의 노트가 이미 있습니다: b",
       {"a/", "a/x.md", "b/"}},
      {"an existing file", {"a/", "b"}, "a", "", "b", "같은 이름의 노트가 이미 있습니다: b", {"a/", "b"}},
      {"no name key check for folders", {"a/", "B/"}, "a", "", "b", "b doc=null", {"B/", "b/"}},
      {"missing folder", {}, "gone", "", "x", "파일이나 폴더가 없습니다: gone", {}},
      {"bad name", {"a/"}, "a", "", "a?", "이름에 쓸 수 없는 문자 '?'가 있습니다 (\\ / : * ? \" < > | 는 쓸 수 없습니다)",
       {"a/"}},
      {"read-only file deep inside", {"a/s/t/ro.md!", "a/s/w.md"}, "a", "", "b",
       "읽기 전용 파일이라 바꾸지 않았습니다: a/s/t/ro.md", {"a/", "a/s/", "a/s/t/", "a/s/t/ro.md", "a/s/w.md"}},
      {"read-only file in a hidden folder", {"a/.h/ro.png!"}, "a", "", "b",
       "읽기 전용 파일이라 바꾸지 않았습니다: a/.h/ro.png", {"a/", "a/.h/", "a/.h/ro.png"}},
      {"a folder's files before its subfolders", {"a/b/ro.md!", "a/z.md!"}, "a", "", "n",
       "읽기 전용 파일이라 바꾸지 않았습니다: a/z.md", {"a/", "a/b/", "a/b/ro.md", "a/z.md"}},
      {"the folder pushed last is listed next", {"a/b/ro.md!", "a/c/ro.md!"}, "a", "", "n",
       "읽기 전용 파일이라 바꾸지 않았습니다: a/c/ro.md", {"a/", "a/b/", "a/b/ro.md", "a/c/", "a/c/ro.md"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    arrange(c.existing);
    s().listing_cache = VaultScan{};
    set_stale_favorites();
    EXPECT_EQ(answer(rename_folder_core(s(), vp(c.from), vp(c.to_parent), c.name)), c.answer);
    // Holds for the rows refused as a move into itself or for a read-only file too, although their
    // tree stays as it was.
    EXPECT_FALSE(s().listing_cache);
    EXPECT_FALSE(stale_favorites_kept());
    EXPECT_THAT(tree(), ElementsAreArray(c.tree_after));
  }
}

TEST_F(RenameTest, ALinkInsideIsNotFollowedByTheWritableCheck) {
  put("outside/ro.md", "ro");
  set_read_only("outside/ro.md");
  mkdir("a");
  // The link leads to a folder with a read-only file. If the check followed it, the rename would
  // be refused. The tree expected below lists b/link without a slash and with nothing under it, so
  // the link itself moved and its target stayed.
  dir.symlink(dir.at("v/outside"), "v/a/link");
  EXPECT_EQ(answer(rename_folder_core(s(), vp("a"), vp(""), "b")), "b doc=null");
  EXPECT_THAT(tree(), ElementsAre("b/", "b/link", "outside/", "outside/ro.md"));
}

TEST_F(RenameTest, MovingTheFolderOfTheOpenNoteReopensIt) {
  open("a/s/n.md", "x");
  mkdir("dest");
  auto moved = rename_folder_core(s(), vp("a"), vp("dest"), "a2");
  // The new path is the destination plus what followed the moved folder: a/s/n.md loses "a", keeps
  // "/s/n.md" and ends up as dest/a2/s/n.md.
  EXPECT_EQ(answer(moved), "dest/a2 doc=dest/a2/s/n.md");
  EXPECT_EQ(s().document->path.str(), "dest/a2/s/n.md");
}

TEST_F(RenameTest, FolderMovesThatTheOpenNoteRefusesOrIgnores) {
  open("a/n.md", "x");
  add_conflict();
  EXPECT_EQ(answer(rename_folder_core(s(), vp("a"), vp(""), "b")), kResolve);
  // "ab" is not inside "a": the conflict does not matter there.
  put("ab/m.md", "y");
  EXPECT_EQ(answer(rename_folder_core(s(), vp("ab"), vp(""), "c")), "c doc=null");
  // A refusal by the writable check keeps the document open.
  s().pending_conflict.reset();
  // With the conflict cleared, the read-only file is the only thing left that can refuse the move.
  put("a/ro.md", "ro");
  set_read_only("a/ro.md");
  EXPECT_EQ(answer(rename_folder_core(s(), vp("a"), vp(""), "b")), "읽기 전용 파일이라 바꾸지 않았습니다: a/ro.md");
  EXPECT_EQ(s().document->path.str(), "a/n.md");
  EXPECT_THAT(tree(), ElementsAre("a/", "a/n.md", "a/ro.md", "c/", "c/m.md"));
}

TEST_F(RenameTest, AFileWindowRefusesRenames) {
  put("single.md", "x");
  put("dir/y.md", "y");
  make_file_window("single.md");
  set_stale_favorites();
  // The refusal does not depend on the path: the window's own file and a folder beside it get the
  // same answer.
  EXPECT_EQ(answer(rename_document_core(s(), vp("single.md"), vp(""), "other")), kOutside);
  EXPECT_FALSE(s().favorite_events);
  EXPECT_EQ(answer(rename_folder_core(s(), vp("dir"), vp(""), "d2")), kOutside);
  EXPECT_THAT(tree(), ElementsAre("dir/", "dir/y.md", "single.md"));
}

TEST(RemapPaths, FolderMoves) {
  // Dereferences the parse result unchecked, so each literal has to be a valid vault path. An
  // empty string is valid and means the root.
  auto P = [](std::string_view t) { return *parse_vault_path(t); };
  struct Case {
    std::string path, old_path, new_path;
    std::optional<std::string> result;
  };
  // A match needs the same path or a "/" after the old one, so ab/c.md is not below a. An old path
  // of "" matches only the root itself: x.md gives no result, while "" becomes y.
  const Case cases[] = {
      {"a/b.md", "a", "x/a", "x/a/b.md"}, {"ab/c.md", "a", "x", std::nullopt}, {"a", "a", "x", "x"},
      {"a/b/c.md", "a/b", "d", "d/c.md"},  {"x.md", "", "y", std::nullopt},    {"", "", "y", "y"},
      {"a/b.md", "a", "", std::nullopt},  // the rest cannot go below the root as "/b.md"
  };
  for (const Case& c : cases) {
    auto got = remap_path_for_folder_move(P(c.path), P(c.old_path), P(c.new_path));
    // Both sides become optional strings, so "no result" and a wrong path are caught by the same
    // comparison.
    EXPECT_EQ(got ? std::optional<std::string>(got->str()) : std::nullopt, c.result) << c.path << " " << c.old_path;
  }
}

TEST(RemapPaths, EachKindOfMove) {
  auto P = [](std::string_view t) { return *parse_vault_path(t); };
  const VaultPath file = P("a/b.md");
  // A path that the move does not touch comes back unchanged here, whereas the folder function
  // above returns nothing for it.
  EXPECT_EQ(remap_path_for_move(NoMove{}, file).str(), "a/b.md");
  // A file move matches the exact path only. The same pair a to z as a folder move, two checks
  // below, turns a/b.md into z/b.md.
  EXPECT_EQ(remap_path_for_move(FileMove{P("a"), P("z")}, file).str(), "a/b.md");
  EXPECT_EQ(remap_path_for_move(FileMove{P("a/b.md"), P("z.md")}, file).str(), "z.md");
  EXPECT_EQ(remap_path_for_move(FolderMove{P("a"), P("z")}, file).str(), "z/b.md");
  EXPECT_EQ(remap_path_for_move(FolderMove{P("q"), P("z")}, file).str(), "a/b.md");
  // Pairs also apply to what lies below them, and an earlier one wins: q does not match, a to z
  // gives z/b.md, and the exact pair for a/b.md comes too late to make it w.md.
  EXPECT_EQ(remap_path_for_move(PairMoves{{{P("q"), P("r")}, {P("a"), P("z")}, {P("a/b.md"), P("w.md")}}}, file).str(),
            "z/b.md");
  EXPECT_EQ(remap_path_for_move(PairMoves{}, file).str(), "a/b.md");
}

TEST(RemapPaths, MovedPathsOfAFolder) {
  auto P = [](std::string_view t) { return *parse_vault_path(t); };
  // Only paths strictly below a give a pair, in list order. The sibling ab/y.md, the unrelated
  // b.md and the folder a itself are left out.
  const std::vector<VaultPath> listed = {P("a/x.md"), P("ab/y.md"), P("a/s/z.md"), P("b.md"), P("a")};
  auto pairs = remap_moved_paths(listed, P("a"), P("n/a"));
  ASSERT_TRUE(pairs);
  std::vector<std::string> got;
  for (const auto& [from, to] : *pairs) got.push_back(from.str() + ">" + to.str());
  EXPECT_THAT(got, ElementsAre("a/x.md>n/a/x.md", "a/s/z.md>n/a/s/z.md"));

  // With the root as the new folder, a/x.md would become "/x.md", which does not parse as a vault
  // path. One such path fails the whole call, so no partial list comes back.
  auto refused = remap_moved_paths(listed, P("a"), P(""));
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_text(refused.error()), "잘못된 경로: 절대 경로는 VaultPath가 될 수 없다: /x.md");
  EXPECT_EQ(error_text(vault_path_error_to_workspace(parse_vault_path("a/../b").error())),
            "잘못된 경로: " + error_text(parse_vault_path("a/../b").error()));
}

}  // namespace
}  // namespace mf
