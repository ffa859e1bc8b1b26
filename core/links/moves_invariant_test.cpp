// The promise of a link-aware move, checked over many random moves of a small seeded vault with
// the same names in several folders: after planning and applying any rename, folder move or
// many-move, every wikilink that found a moved note finds it at its new path, every other link
// that found a note finds the same note, and the preview counted what was written.

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/fileops/fileops_test_fixture.h"
#include "core/links/moves.h"
#include "core/session/listing.h"
#include "core/workspace/attach.h"
#include "core/workspace/names.h"

namespace mf {

// GoogleTest finds this printer through argument-dependent lookup, so it has to sit in mf itself;
// from the unnamed namespace below it would not be found that way. A failed comparison of paths
// then shows the quoted path.
inline void PrintTo(const VaultPath& path, std::ostream* os) { *os << '"' << path.str() << '"'; }

namespace {

// One wikilink as the scan saw it, compared by position before and after a move. The target is
// empty when the link finds no note.
struct LinkSeen {
  std::string inner;
  std::optional<VaultPath> target;  // where it led
};

class LinkMoveInvariant : public testing::FileopsFixture {
 protected:
  // The fixed seed makes a failing round repeatable with the same standard library. Every helper
  // draws from this one generator, so adding, removing or reordering a draw changes all moves
  // after it.
  std::mt19937 rng{20240607};

  // Needs n of at least 1: with 0 the upper bound n - 1 wraps around. The same holds for one_of on
  // an empty vector.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }
  bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }
  template <class T>
  const T& one_of(const std::vector<T>& items) { return items[pick(items.size())]; }

  VaultScan listing() { return session_file_listing(s().storage, s().file).value(); }

  // Every note's wikilinks with the note each one finds now.
  std::map<VaultPath, std::vector<LinkSeen>> links_now() {
    const VaultScan scan = listing();
    const std::vector<VaultPath> notes = listing_paths(scan);
    std::map<VaultPath, std::vector<LinkSeen>> out;
    for (const VaultPath& note : notes) {
      const std::string text = get(note.str());
      auto& links = out[note];
      for (const WikilinkOccurrence& link : scan_wikilinks(text)) {
        // The inner text is copied because the note's text lives only for this round of the loop.
        // The note holding the link takes part in resolving it, since a relative link depends on
        // where it is written.
        links.push_back({std::string(link.inner),
                         resolve_wikilink_target(parse_wikilink(link.inner).target, note, notes)});
      }
    }
    return out;
  }

  // Taken before each move, to prove that a refused move changed no byte and to tell which notes
  // an applied one wrote.
  std::map<VaultPath, std::string> texts() {
    std::map<VaultPath, std::string> out;
    for (const VaultPath& note : listing_paths(listing())) out[note] = get(note.str());
    return out;
  }

  // A link to `target` from `from`, in one of the forms people write.
  std::string link_to(const VaultPath& from, const VaultPath& target) {
    // Cutting three characters is right only because seed_vault passes paths that it built with a
    // ".md" ending.
    std::string path = target.str().substr(0, target.str().size() - 3);  // without ".md"
    const std::string name = vault_path_file_name(vp(path)).value();
    std::string written;
    // Five equally likely forms. For a/c/note.md they are note, note.md, a/c/note, a path relative
    // to the linking note, and NOTE.
    switch (pick(5)) {
      case 0: written = name; break;
      case 1: written = name + ".md"; break;
      case 2: written = path; break;
      case 3: {
        const std::string relative = relative_path_from_note(from, target);
        // A path that does not climb gets "./" in front, which keeps it apart from the vault path
        // written by the case above.
        written = relative.starts_with("..") ? relative : "./" + relative;
        break;
      }
      default: {
        std::string upper = name;
        // Only ASCII letters are raised. The bytes of other UTF-8 letters lie outside a to z and
        // stay, so Café becomes CAFé.
        for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        written = upper;
      }
    }
    if (chance(25)) written += "#절 " + std::to_string(pick(3));
    // The alias goes after the heading, as in [[note#절 1|별칭]]. Half of the aliases use the escaped
    // bar that a link inside a table cell needs.
    if (chance(25)) written += chance(50) ? "|별칭" : "\\|표";
    return written;
  }

  void seed_vault() {
    // Seven names over six places, so the same name often turns up in several folders and a bare
    // name has more than one note it could mean.
    const std::vector<std::string> folders = {"", "a", "b", "a/c", "d", "d/e"};
    const std::vector<std::string> names = {"x", "y", "Z", "노트", "note", "Caf\u00e9", "w w"};
    for (const std::string& folder : folders) {
      if (!folder.empty()) mkdir(folder);
    }
    std::set<std::string> keys;
    std::vector<VaultPath> notes;
    for (int i = 0; i < 16; ++i) {
      const std::string folder = one_of(folders);
      const std::string path = (folder.empty() ? "" : folder + "/") + one_of(names) + ".md";
      // A path whose key was drawn before is dropped, so no note is written twice and the vault
      // may hold fewer than 16.
      if (keys.insert(name_key(path)).second) notes.push_back(vp(path));
    }
    // Texts are written only once all paths are known, so a link can lead to any seeded note, its
    // own included.
    for (const VaultPath& note : notes) {
      std::string text = "# 제목\n";
      const std::size_t count = pick(6);
      for (std::size_t i = 0; i < count; ++i) {
        text += chance(10) ? "[[없는 노트]] " : "[[" + link_to(note, one_of(notes)) + "]] ";
        if (chance(30)) text += "\n";
      }
      text += "\n`[[x]]` 코드\n";
      put(note.str(), text);
    }
  }

  // One random move of the vault as it is now: its plan and the renames it makes.
  struct Move {
    std::string what;
    // Preview and plan are made from the same arguments and candidates before anything moves, so
    // the test can hold one against the other. Either may be an error.
    WorkspaceResult<LinkUpdatePreview> preview;
    WorkspaceResult<LinkMovePlan> plan;
    std::vector<VaultPathRemap> renames;
  };

  std::vector<VaultPath> candidates(const std::vector<VaultPathRemap>& renames) {
    const VaultScan scan = listing();
    IndexState index;
    // The index starts empty and is refreshed with the very listing whose paths are queried next,
    // which notes_linking_to requires.
    refresh_index(index, s().storage, scan);
    return notes_linking_to(index, listing_paths(scan), renames);
  }

  Move random_move() {
    const VaultScan scan = listing();
    const std::vector<VaultPath> notes = listing_paths(scan);
    std::vector<VaultPath> places = scan.folders;
    // With the root added, moves can also go to the top of the vault, and the list is never empty.
    places.push_back(VaultPath::root());
    const SessionHandle handle = clone_session_handle(s());
    // Several titles are also seeded names, so some renames run into a note that is already there.
    // The # in one title is also the mark that starts a heading in a link.
    const std::vector<std::string> titles = {"x", "Y", "note", "새 이름", "w w", "C# 노트", "q"};
    switch (pick(3)) {
      case 0: {
        const VaultPath from = one_of(notes);
        // At least half of these moves stay in the note's own folder and are plain renames.
        const VaultPath to_dir = chance(50) ? vault_path_parent(from).value() : one_of(places);
        const std::string title = one_of(titles);
        auto to = note_path_for_title(to_dir, title).value();
        const std::vector<VaultPathRemap> renames = {{from, to}};
        const auto found = candidates(renames);
        return {fmt::format("note {} -> {}", from.str(), to.str()),
                preview_document_link_updates_core(handle, from, to_dir, title, found),
                plan_document_move_with_links(handle, from, to_dir, title, found), renames};
      }
      case 1: {
        if (scan.folders.empty()) return random_move();
        const VaultPath from = one_of(scan.folders);
        const VaultPath parent = one_of(places);
        const std::string name = chance(50) ? vault_path_file_name(from).value() : "f" + std::to_string(pick(3));
        auto to = join_vault_path(parent, name).value();
        // A folder cannot go into itself or below, as with a into a/c. Such a draw is kept to
        // exercise the refusal, but with no renames, so remap_moved_paths is not asked about it.
        const std::vector<VaultPathRemap> renames =
            parent == from || is_in_folder(parent, from) ? std::vector<VaultPathRemap>{}
                                                         : remap_moved_paths(notes, from, to).value();
        const auto found = candidates(renames);
        return {fmt::format("folder {} -> {}", from.str(), to.str()),
                preview_folder_link_updates_core(handle, from, parent, name, found),
                plan_folder_move_with_links(handle, from, parent, name, found),
                parent == from || is_in_folder(parent, from) ? std::vector<VaultPathRemap>{} : renames};
      }
      default: {
        std::vector<VaultPath> selection;
        // One to three entries, which may repeat a note, name a folder along with a note inside
        // it, or contain the root.
        for (std::size_t i = 1 + pick(3); i > 0; --i) selection.push_back(chance(70) ? one_of(notes) : one_of(places));
        const VaultPath to_dir = one_of(places);
        std::string what = "many";
        for (const VaultPath& p : selection) what += " " + p.str();
        what += " -> " + to_dir.str();
        auto plan = plan_many_move(handle, selection, to_dir);
        // A refused selection has no renames. Preview and plan are still asked below, and the test
        // expects them to agree on the outcome.
        const std::vector<VaultPathRemap> renames = plan ? plan->renames : std::vector<VaultPathRemap>{};
        const auto found = candidates(renames);
        return {what, preview_many_link_updates_core(handle, selection, to_dir, found),
                plan_many_move_with_links(handle, selection, to_dir, found), renames};
      }
    }
  }
};

// All rounds work on one vault that is not reset, so each move starts from the links and places
// the earlier ones left.
TEST_F(LinkMoveInvariant, EveryLinkFindsWhatItFoundBefore) {
  seed_vault();
  int applied = 0;
  for (int round = 0; round < 150; ++round) {
    const auto before = links_now();
    const auto texts_before = texts();
    Move move = random_move();
    SCOPED_TRACE(fmt::format("round {}: {}", round, move.what));
    // Both must succeed or both must refuse. The message takes its error from whichever of the two
    // failed.
    ASSERT_EQ(move.preview.has_value(), move.plan.has_value())
        << (move.plan ? error_text(move.preview.error()) : error_text(move.plan.error()));
    if (!move.plan) continue;
    auto result = apply_link_moves(s(), std::move(*move.plan));
    if (!result) {
      // Refused by the move itself: nothing changed.
      EXPECT_EQ(texts(), texts_before) << error_text(result.error());
      continue;
    }
    ++applied;
    std::map<VaultPath, VaultPath> renamed;
    for (const auto& [from, to] : move.renames) renamed.try_emplace(from, to);
    // Maps a path from before the move to its place afterwards; a note that did not move keeps its
    // path. It serves both the notes holding links and the notes they find.
    auto now = [&](const VaultPath& path) { return renamed.contains(path) ? renamed.at(path) : path; };

    // The refused links are named in the warning; every other link keeps finding its note.
    const std::string warning = result->warning.value_or("");
    const auto after = links_now();
    std::uint64_t changed_links = 0;
    std::set<std::string> changed_notes;
    for (const auto& [note, links] : before) {
      const VaultPath place = now(note);
      ASSERT_TRUE(after.contains(place)) << place.str();
      const auto& links_after = after.at(place);
      // Links are matched by index below, so a rewrite must keep their number and order.
      ASSERT_EQ(links_after.size(), links.size()) << place.str();
      for (std::size_t i = 0; i < links.size(); ++i) {
        // Counted ahead of the skips, so a changed link enters the total even if it found no note
        // before.
        if (links_after[i].inner != links[i].inner) ++changed_links;
        if (!links[i].target) continue;
        // A refused link is recognised by its note's old path and its old text, for example
        // "a/x.md: [[note]]".
        if (warning.find(fmt::format("{}: [[{}]]", note.str(), links[i].inner)) != std::string::npos) continue;
        EXPECT_EQ(links_after[i].target, now(*links[i].target))
            << place.str() << ": [[" << links[i].inner << "]] became [[" << links_after[i].inner << "]]";
      }
      // The old path is stored because the preview names its notes by where they are before the
      // move.
      if (get(place.str()) != texts_before.at(note)) changed_notes.insert(note.str());
    }
    // What the preview said is what was written.
    EXPECT_EQ(result->links, changed_links);
    EXPECT_EQ(move.preview->links, changed_links);
    std::set<std::string> previewed;
    for (const LinkUpdateItem& item : move.preview->items) previewed.insert(item.path);
    EXPECT_EQ(previewed, changed_notes);
  }
  // Refused rounds check little, so more than 60 of the 150 must really be applied for the test to
  // mean anything.
  EXPECT_GT(applied, 60);
}

}  // namespace
}  // namespace mf
