/*
 * Renames and moves notes and folders, and works out where other paths end up after such a move.
 * Both renames run in the same order: prepare the session, build the target path, refuse what must
 * not move, rename on disk, retarget favorites, then reopen the open note if it moved along.
 * Checks come before the disk rename because nothing here undoes it. The remap functions at the
 * end touch no files and only compute new paths.
 */
#include "core/favorites/favorites.h"
#include "core/fileops/fileops.h"
#include "core/fileops/prologue.h"
#include "core/vault/name.h"
#include "core/workspace/names.h"

namespace mf {

namespace {

// Reopens the open note at its new path; a failure leaves the move done.
WorkspaceResult<MovedItem> finish_move(WindowSession& session, const VaultPath& target,
                                       const std::optional<VaultPath>& reopen) {
  MovedItem item{target.str(), std::nullopt};
  if (!reopen) return item;
  auto opened = load_document(session, *reopen);
  if (!opened) return std::unexpected(WorkspaceError::cannot_open(error_text(opened.error())));
  item.doc = std::move(*opened);
  return item;
}

// The text of `path` with its first `old_size` bytes replaced by `new_prefix`, as a VaultPath.
std::expected<VaultPath, VaultPathError> carry_below(const VaultPath& path, std::size_t old_size,
                                                     const VaultPath& new_prefix) {
  // The slash after the old prefix is kept from `path`: "a/n.md" with old_size 1 and the prefix
  // "b" gives "b" + "/n.md". The caller must have made sure that `path` lies below the old folder,
  // since substr only cuts by length.
  return parse_vault_path(new_prefix.str() + path.str().substr(old_size));
}

}  // namespace

nlohmann::ordered_json moved_item_json(const MovedItem& item) {
  nlohmann::ordered_json out;
  out["path"] = item.path;
  out["doc"] = item.doc ? opened_document_json(*item.doc) : nlohmann::ordered_json(nullptr);
  return out;
}

WorkspaceResult<MovedItem> rename_document_core(WindowSession& session, const VaultPath& from,
                                                const VaultPath& to_dir, std::string_view name) {
  if (auto begun = begin_vault_change(session, true); !begun) return std::unexpected(std::move(begun.error()));
  auto target = note_path_for_title(to_dir, name);
  if (!target) return std::unexpected(std::move(target.error()));

  const VaultPath* open = open_document_path(session);
  // Kept as a bool because `open` points into the session's document, which finish_move replaces.
  const bool open_moves = open != nullptr && *open == from;
  // Checked before the same-path shortcut, so during a conflict even a rename to the same name is
  // refused. Folders take these two checks the other way round.
  if (open_moves && session.pending_conflict) return std::unexpected(WorkspaceError::resolve_conflict_first());
  // Nothing moves, so the open note is not reloaded and `doc` stays empty.
  if (*target == from) return MovedItem{target->str(), std::nullopt};

  // Compares name keys across the listing, which catches clashes that differ only in spelling and
  // that a case-sensitive disk would let through.
  auto listed = listed_note_names(session);
  if (!listed) return std::unexpected(std::move(listed.error()));
  // The note itself is skipped, so a change of letter case or normalisation passes.
  if ((*listed)->taken(*target, &from)) return std::unexpected(WorkspaceError::already_exists(target->str()));

  if (auto moved = session.storage.rename_vault_file(from, *target); !moved)
    return std::unexpected(map_storage_error(moved.error(), from.str()));
  // Runs only after the disk rename succeeded, so a failed move leaves favorites on the old path.
  retarget_favorites(session.favorite_session(), from, target->str());
  return finish_move(session, *target, open_moves ? std::optional<VaultPath>(*target) : std::nullopt);
}

WorkspaceResult<MovedItem> rename_folder_core(WindowSession& session, const VaultPath& from,
                                              const VaultPath& to_parent, std::string_view name) {
  if (auto begun = begin_vault_change(session, true); !begun) return std::unexpected(std::move(begun.error()));
  // The vault's root has no parent to be renamed in, so it gets the same refusal as a move into
  // itself.
  if (from.is_root()) return std::unexpected(WorkspaceError::move_into_itself());
  auto new_name = validate_name(name);
  if (!new_name) return std::unexpected(WorkspaceError::from_name(new_name.error()));
  auto target = join_vault_path(to_parent, *new_name);
  if (!target) return std::unexpected(vault_path_error_to_workspace(target.error()));
  // Moving "a" into "a" or "a/b" would put the folder below itself.
  if (to_parent == from || is_in_folder(to_parent, from))
    return std::unexpected(WorkspaceError::move_into_itself());
  if (*target == from) return MovedItem{target->str(), std::nullopt};

  // A copy of the path rather than a pointer, since it is needed after the move to work out the
  // note's new place.
  std::optional<VaultPath> open_inside;
  if (const VaultPath* open = open_document_path(session); open != nullptr && is_in_folder(*open, from)) {
    if (session.pending_conflict) return std::unexpected(WorkspaceError::resolve_conflict_first());
    open_inside = *open;
  }
  // Walks the whole folder, so it comes after the cheaper checks and before the rename: one
  // read-only file deep inside keeps everything where it is.
  if (auto writable = check_tree_writable(session.storage, from); !writable)
    return std::unexpected(std::move(writable.error()));

  if (auto moved = session.storage.rename_vault_file(from, *target); !moved)
    return std::unexpected(map_storage_error(moved.error(), from.str()));
  retarget_favorites(session.favorite_session(), from, target->str());

  std::optional<VaultPath> reopen;
  if (open_inside) {
    // With "a" moved to "c/b", an open "a/x/n.md" is reopened as "c/b/x/n.md".
    auto carried = carry_below(*open_inside, from.str().size(), *target);
    if (!carried) return std::unexpected(vault_path_error_to_workspace(carried.error()));
    reopen = std::move(*carried);
  }
  return finish_move(session, *target, reopen);
}

// Uses its own stack instead of recursion, so deep trees do not use up the call stack. The first
// read-only file or unreadable folder ends the walk with an error.
WorkspaceResult<void> check_tree_writable(const VaultStorage& storage, const VaultPath& folder) {
  std::vector<VaultPath> stack{folder};
  while (!stack.empty()) {
    // Moved out before pop_back, which destroys the element.
    VaultPath current = std::move(stack.back());
    stack.pop_back();
    auto entries = storage.list_vault_dir(current);
    if (!entries) return std::unexpected(map_storage_error(entries.error(), current.str()));
    for (const DirEntry& entry : *entries) {
      auto path = join_vault_path(current, entry.name);
      // A name that cannot form a vault path is skipped, and a folder of such a name is not
      // entered.
      if (!path) continue;
      switch (entry.kind) {
        case DirEntryKind::File: {
          // The listing may already carry the file's metadata; a separate query is made only when
          // it does not.
          std::optional<FileStat> stat = entry.file;
          if (!stat) {
            auto read = storage.vault_file_metadata(*path);
            if (read) stat = *read;
          }
          if (stat && stat->read_only) return std::unexpected(WorkspaceError::read_only(path->str()));
          break;
        }
        case DirEntryKind::Folder:
          stack.push_back(std::move(*path));
          break;
        case DirEntryKind::Link:
          break;  // never followed
      }
    }
  }
  return {};
}

WorkspaceResult<std::vector<VaultPathRemap>> remap_moved_paths(std::span<const VaultPath> paths,
                                                               const VaultPath& old_folder,
                                                               const VaultPath& new_folder) {
  auto pairs = remap_under_folder(paths, old_folder, new_folder, true);
  if (!pairs) return std::unexpected(vault_path_error_to_workspace(pairs.error()));
  return std::move(*pairs);
}

// The folder itself maps straight to `new_path`, and paths below it keep their remainder. With "a"
// moved to "b", "a/n.md" becomes "b/n.md", while "ab/n.md" lies outside and gives none. When `old`
// is the root, only the root itself is mapped.
std::optional<VaultPath> remap_path_for_folder_move(const VaultPath& path, const VaultPath& old,
                                                    const VaultPath& new_path) {
  if (path == old) return new_path;
  if (old.is_root() || !is_in_folder(path, old)) return std::nullopt;
  auto carried = carry_below(path, old.str().size(), new_path);
  if (!carried) return std::nullopt;
  return std::move(*carried);
}

// Always gives a path: one that the move does not affect comes back unchanged.
VaultPath remap_path_for_move(const PathMove& move, const VaultPath& path) {
  struct Visit {
    const VaultPath& path;
    VaultPath operator()(const NoMove&) const { return path; }
    VaultPath operator()(const FolderMove& m) const {
      return remap_path_for_folder_move(path, m.from, m.to).value_or(path);
    }
    // Compares the exact path only; a moved file has nothing below it.
    VaultPath operator()(const FileMove& m) const { return path == m.from ? m.to : path; }
    VaultPath operator()(const PairMoves& m) const {
      // Pairs are not chained. With a to b followed by b to c, "a/n.md" becomes "b/n.md" and stops
      // there, so the order of the pairs matters when their folders overlap.
      for (const auto& [from, to] : m.pairs) {
        if (auto moved = remap_path_for_folder_move(path, from, to)) return std::move(*moved);
      }
      return path;
    }
  };
  return std::visit(Visit{path}, move);
}

}  // namespace mf
