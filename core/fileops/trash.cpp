/*
 * Takes a note or folder out of the vault, into the system's bin or into the vault's own trash
 * folder, as the vault settings say. Both entry points begin a vault change first, then refuse if
 * the open note would go while its conflict is pending, and clear the session's document only once
 * the item is gone. Folders are also searched for read-only files before anything moves.
 */
#include <fmt/format.h>

#include "core/fileops/fileops.h"
#include "core/fileops/prologue.h"
#include "core/workspace/settings.h"

namespace mf {

namespace {

// Bounds the tries: 0 to 999, so the plain name and the numbers 1 to 999.
constexpr std::uint32_t kTrashNames = 1000;

// The name of try `n` in the trash folder: the item's own name, then numbered variants. Only a
// file whose last dot is not its first character keeps its extension after the number.
struct TrashNames {
  std::string name;
  std::optional<std::pair<std::string, std::string>> split;

  // For report.md this gives "report.md", "report 1.md", "report 2.md"; for a folder "Draft 2.0"
  // the second try is "Draft 2.0 1".
  std::string operator()(std::uint32_t n) const {
    if (n == 0) return name;
    if (split) return fmt::format("{} {}.{}", split->first, n, split->second);
    return fmt::format("{} {}", name, n);
  }
};

TrashNames trash_names(const VaultStorage& storage, const VaultPath& path) {
  TrashNames names{vault_path_file_name(path).value_or(std::string()), std::nullopt};
  // The last dot counts, so a.tar.gz becomes "a.tar 1.gz". The file check needs the item still in
  // its old place, so this has to run before the move.
  const std::size_t dot = names.name.rfind('.');
  if (dot != std::string::npos && dot != 0 && storage.vault_file_exists(path))
    names.split.emplace(names.name.substr(0, dot), names.name.substr(dot + 1));
  return names;
}

WorkspaceResult<void> move_into_vault_trash(const VaultStorage& storage, const VaultPath& path) {
  auto trash = parse_vault_path(kVaultTrashFolder);
  if (!trash) return std::unexpected(vault_path_error_to_workspace(trash.error()));
  // Made before the item itself is looked at, so a move that fails can leave an empty trash folder
  // behind.
  if (auto made = ensure_folder(storage, *trash); !made) return made;

  const TrashNames names = trash_names(storage, path);
  for (std::uint32_t n = 0; n < kTrashNames; ++n) {
    auto target = join_vault_path(*trash, names(n));
    if (!target) return std::unexpected(vault_path_error_to_workspace(target.error()));
    // Renames at once and does not look for a free name first, so no other program can take the
    // name in between.
    auto moved = storage.rename_vault_file(path, *target);
    if (moved) return {};
    // Another item (or another program, meanwhile) has this name: the rename never replaces.
    if (moved.error().kind == StorageError::Kind::AlreadyExists) continue;
    return std::unexpected(map_storage_error(moved.error(), path.str()));
  }
  return std::unexpected(already_exists_error(path.str()));
}

}  // namespace

WorkspaceResult<void> trash_path(WindowSession& session, const VaultPath& path) {
  // The vault itself never goes to the trash (nor into its own trash folder).
  if (path.is_root()) return std::unexpected(WorkspaceError::move_into_itself());
  // Read on each call, so a changed setting applies to the next item.
  const TrashLocation trash = load_vault_settings(session.storage).settings.trash;
  if (trash == TrashLocation::System) {
    if (auto trashed = session.storage.trash_vault_file(path); !trashed)
      return std::unexpected(map_storage_error(trashed.error(), path.str()));
    return {};
  }
  return move_into_vault_trash(session.storage, path);
}

WorkspaceResult<void> trash_document_core(WindowSession& session, const VaultPath& path) {
  if (auto begun = begin_vault_change(session, true); !begun) return std::unexpected(std::move(begun.error()));
  const VaultPath* open = open_document_path(session);
  // Decided before the move but acted on only after it succeeds, so a failed move leaves the
  // document open.
  const bool open_goes = open != nullptr && *open == path;
  if (open_goes && session.pending_conflict) return std::unexpected(WorkspaceError::resolve_conflict_first());
  if (auto trashed = trash_path(session, path); !trashed) return trashed;
  if (open_goes) session.clear_document();
  return {};
}

WorkspaceResult<void> trash_folder_core(WindowSession& session, const VaultPath& folder) {
  if (auto begun = begin_vault_change(session, true); !begun) return std::unexpected(std::move(begun.error()));
  // trash_path refuses the root too, but only after the tree check, where a read-only file
  // anywhere in the vault would give a different answer.
  if (folder.is_root()) return std::unexpected(WorkspaceError::move_into_itself());
  const VaultPath* open = open_document_path(session);
  const bool open_goes = open != nullptr && is_in_folder(*open, folder);
  if (open_goes && session.pending_conflict) return std::unexpected(WorkspaceError::resolve_conflict_first());
  // Runs before the move, so a refusal leaves the whole folder in place.
  if (auto writable = check_tree_writable(session.storage, folder); !writable) return writable;
  if (auto trashed = trash_path(session, folder); !trashed) return trashed;
  if (open_goes) session.clear_document();
  return {};
}

}  // namespace mf
