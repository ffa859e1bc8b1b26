/*
 * Plans moving a selection of notes and folders into one folder, together with the link updates
 * this calls for. The selection becomes a list of items to move, a rename for each note that
 * changes path and a rename for each moved folder. Those renames, with the candidate notes, then
 * go to the link planner, and both the preview and the full move plan are taken from that pair.
 * The first failed check ends planning with an error, so no partial plan is returned.
 */
#include <unordered_map>
#include <unordered_set>

#include "core/base/name_key.h"
#include "core/links/moves.h"
#include "core/workspace/names.h"
#include "core/workspace/scan.h"

namespace mf {

namespace {

// Which listed notes hold a name key, so that many destinations are checked cheaply.
class NotesByKey {
 public:
  // Only keeps the reference, so the list has to outlive this object. The map is built at the
  // first question, and a selection of folders alone never pays for it.
  explicit NotesByKey(const std::vector<ScannedNote>& notes) : notes_(notes) {}

  // Another listed note than `self` has the destination's name key.
  bool taken_by_other(const VaultPath& destination, const VaultPath& self) {
    if (!keyed_) {
      for (const ScannedNote& note : notes_) by_key_.emplace(name_key_of(note.path.str()), &note.path);
      keyed_ = true;
    }
    // Several listed notes can share one key, so the whole range is searched: finding `self` first
    // must not hide another note behind it.
    auto [first, last] = by_key_.equal_range(name_key_of(destination.str()));
    for (auto it = first; it != last; ++it) {
      if (*it->second != self) return true;
    }
    return false;
  }

 private:
  const std::vector<ScannedNote>& notes_;
  // Points at paths inside `notes_`, so the list must not change while this object is in use.
  std::unordered_multimap<std::string, const VaultPath*> by_key_;
  bool keyed_ = false;
};

// Swaps the folder part of a path for the destination: "a/x/n.md" in "a/x" going to "z/x" keeps
// "/n.md" and gives "z/x/n.md". The path must lie in the folder, or the cut falls in the wrong
// place. The result is parsed again, so a joined path that breaks the path rules comes back as an
// error.
WorkspaceResult<VaultPath> carried_below(const VaultPath& path, const VaultPath& folder, const VaultPath& destination) {
  auto carried = parse_vault_path(destination.str() + path.str().substr(folder.str().size()));
  if (!carried) return std::unexpected(WorkspaceError::from_path(carried.error()));
  return std::move(*carried);
}

WorkspaceResult<std::pair<ManyMovePlan, LinkUpdatePlan>> plan_many_links(const SessionHandle& handle,
                                                                         std::span<const VaultPath> paths,
                                                                         const VaultPath& to_dir,
                                                                         std::span<const VaultPath> candidates) {
  auto many = plan_many_move(handle, paths, to_dir);
  if (!many) return std::unexpected(std::move(many.error()));
  // The moved notes are added to the candidates under their old paths, because their own links can
  // need a change even when no other note links to them.
  const std::vector<VaultPath> notes = union_paths(candidates, old_paths(many->renames));
  // Note moves are told through the renames; the folder pairs tell the planner where the other
  // files in those folders go.
  auto links = plan_link_updates(handle, many->renames, notes, PairMoves{many->folder_renames});
  if (!links) return std::unexpected(std::move(links.error()));
  return std::pair{std::move(*many), std::move(*links)};
}

}  // namespace

// Takes the listing from the session and leaves the rest to the overload below, which callers with
// a scan at hand can use directly.
WorkspaceResult<ManyMovePlan> plan_many_move(const SessionHandle& handle, std::span<const VaultPath> paths,
                                             const VaultPath& to_dir) {
  if (handle.file) return std::unexpected(WorkspaceError::outside_vault());
  auto listing = session_file_listing(handle);
  if (!listing) return std::unexpected(WorkspaceError::from_storage(std::move(listing.error())));
  return plan_many_move(handle, *listing, paths, to_dir);
}

WorkspaceResult<ManyMovePlan> plan_many_move(const SessionHandle& handle, const VaultScan& scan,
                                             std::span<const VaultPath> paths, const VaultPath& to_dir) {
  if (handle.file) return std::unexpected(WorkspaceError::outside_vault());
  const VaultScan* listing = &scan;
  const std::unordered_set<VaultPath> folders(listing->folders.begin(), listing->folders.end());
  std::unordered_set<VaultPath> notes;
  for (const ScannedNote& note : listing->notes) notes.insert(note.path);
  // The root is accepted without looking it up in the folder list.
  if (!to_dir.is_root() && !folders.contains(to_dir)) return std::unexpected(WorkspaceError::not_found(to_dir.str()));

  // Gathered before the main loop, so a note is recognised as carried even when its folder comes
  // later in the selection.
  std::vector<VaultPath> selected_folders;
  for (const VaultPath& path : paths) {
    if (folders.contains(path)) selected_folders.push_back(path);
  }
  NotesByKey note_keys(listing->notes);
  // The name keys of destinations given out so far; the listing cannot show clashes between two
  // selected items.
  std::unordered_set<std::string> destinations;
  ManyMovePlan plan;
  for (const VaultPath& path : paths) {
    // With "a" and "a/n.md" both selected, the note travels with its folder; planning it
    // separately as well would move it twice. A folder does not count as carrying itself.
    const bool carried = std::any_of(selected_folders.begin(), selected_folders.end(), [&](const VaultPath& folder) {
      return folder != path && is_in_folder(path, folder);
    });
    if (carried || path.is_root()) continue;
    // Skipped without an error, so a plan can be empty. This comes before the path is looked up,
    // so an unlisted path directly in `to_dir` is skipped too and not reported as missing.
    if (vault_path_parent(path).value_or(VaultPath::root()) == to_dir) continue;  // already there
    const std::optional<std::string> file_name = vault_path_file_name(path);
    if (!file_name) return std::unexpected(WorkspaceError::move_into_itself());
    auto destination = join_vault_path(to_dir, *file_name);
    if (!destination) return std::unexpected(WorkspaceError::from_path(destination.error()));

    if (notes.contains(path)) {
      // The note's whole file name is its title, as the move passes it: "x.md.md" stays itself.
      auto target = note_path_for_title(to_dir, *file_name);
      if (!target) return std::unexpected(std::move(target.error()));
      destination = std::move(*target);
      if (note_keys.taken_by_other(*destination, path))
        return std::unexpected(WorkspaceError::already_exists(destination->str()));
      plan.items.push_back({false, path, *destination});
      plan.renames.push_back({path, *destination});
    } else if (folders.contains(path)) {
      // Moving "a" to "a" or to "a/b" would put the folder inside itself.
      if (path == to_dir || is_in_folder(to_dir, path)) return std::unexpected(WorkspaceError::move_into_itself());
      for (const VaultPath& other : listing->folders) {
        if (other != path && eq_name_key(other, *destination))
          return std::unexpected(WorkspaceError::already_exists(destination->str()));
      }
      // The loop above sees listed folders only, so storage is asked as well whether something
      // already has this path.
      if (handle.storage.vault_file_metadata(*destination))
        return std::unexpected(WorkspaceError::already_exists(destination->str()));
      // Checked while planning, so that a tree that cannot be written stops the whole move before
      // any item has moved.
      if (auto writable = check_tree_writable(handle.storage, path); !writable)
        return std::unexpected(std::move(writable.error()));
      // Links are followed note by note, so each note below the folder gets its own rename, while
      // the folder itself remains a single item to move.
      for (const ScannedNote& note : listing->notes) {
        if (!is_in_folder(note.path, path)) continue;
        auto moved = carried_below(note.path, path, *destination);
        if (!moved) return std::unexpected(std::move(moved.error()));
        plan.renames.push_back({note.path, std::move(*moved)});
      }
      plan.items.push_back({true, path, *destination});
      plan.folder_renames.push_back({path, *destination});
    } else {
      return std::unexpected(WorkspaceError::not_found(path.str()));
    }
    // Selecting "a/x.md" and "b/x.md" for "c" gives the same key twice, and the second one is
    // refused here.
    if (!destinations.insert(name_key_of(destination->str())).second)
      return std::unexpected(WorkspaceError::already_exists(destination->str()));
  }
  return plan;
}

// Gives only the old and new note paths; a moved folder without notes adds nothing to them.
WorkspaceResult<std::vector<VaultPathRemap>> many_move_targets(const SessionHandle& handle, const VaultScan& listing,
                                                               std::span<const VaultPath> paths, const VaultPath& to_dir) {
  auto plan = plan_many_move(handle, listing, paths, to_dir);
  if (!plan) return std::unexpected(std::move(plan.error()));
  return std::move(plan->renames);
}

WorkspaceResult<LinkUpdatePreview> preview_many_link_updates_core(const SessionHandle& handle,
                                                                  std::span<const VaultPath> paths,
                                                                  const VaultPath& to_dir,
                                                                  std::span<const VaultPath> candidates) {
  auto planned = plan_many_links(handle, paths, to_dir, candidates);
  if (!planned) return std::unexpected(std::move(planned.error()));
  // Only the link half is used; the move half has served as the check that the move can be planned
  // at all.
  return summarize_preview_items(std::move(planned->second));
}

WorkspaceResult<LinkMovePlan> plan_many_move_with_links(const SessionHandle& handle, std::span<const VaultPath> paths,
                                                        const VaultPath& to_dir, std::span<const VaultPath> candidates) {
  auto planned = plan_many_links(handle, paths, to_dir, candidates);
  if (!planned) return std::unexpected(std::move(planned.error()));
  // Bound by reference, so the moves below take the contents out of `planned` instead of copying
  // them.
  auto& [many, links] = *planned;
  // Selection and candidates are copied from the spans, so the plan can outlive the caller's lists
  // and be planned again from the same request.
  return LinkMovePlan{.candidates = {candidates.begin(), candidates.end()},
                      .edits = std::move(links.notes),
                      .refused = std::move(links.refused),
                      .kind = ManyMoveKind{{paths.begin(), paths.end()}, to_dir, std::move(many)}};
}

}  // namespace mf
