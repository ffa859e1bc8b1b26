/*
 * Moves attachments to the trash, one named file or a batch of unlinked ones. Both ways start with
 * begin_vault_change and put a path through check_attachment_path before trash_path. The single
 * call reports a failed check as an error, while the batch leaves that file alone and returns its
 * path.
 */
#include "core/attachments/trash.h"

#include <unordered_set>

#include "core/fileops/fileops.h"
#include "core/fileops/prologue.h"
#include "core/vault/kinds.h"

namespace mf {

WorkspaceResult<void> check_attachment_path(const VaultStorage& storage, const VaultPath& path) {
  auto name = vault_path_file_name(path);
  // Kind and hidden folders are judged from the path alone, so storage is not asked about other
  // files.
  if (!name || !is_attachment_path(*name) || has_hidden_component(path.str()))
    return std::unexpected(WorkspaceError::attachments_only());
  auto stat = storage.vault_file_metadata(path);
  if (!stat) return std::unexpected(map_storage_error(stat.error(), path.str()));
  if (stat->read_only) return std::unexpected(WorkspaceError::read_only(path.str()));
  return {};
}

WorkspaceResult<void> trash_attachment_file(WindowSession& session, const VaultPath& path) {
  if (auto begun = begin_vault_change(session, false); !begun) return std::unexpected(std::move(begun.error()));
  if (auto checked = check_attachment_path(session.storage, path); !checked) return checked;
  return trash_path(session, path);
}

WorkspaceResult<std::vector<VaultPath>> trash_unlinked_paths(WindowSession& session,
                                                             std::span<const VaultPath> requested,
                                                             std::span<const UnlinkedAttachment> unlinked) {
  if (auto begun = begin_vault_change(session, false); !begun) return std::unexpected(std::move(begun.error()));
  // Built from the unlinked list; a requested path missing from it is not touched.
  std::unordered_set<VaultPath> still_unlinked;
  for (const UnlinkedAttachment& entry : unlinked) still_unlinked.insert(entry.path);
  std::vector<VaultPath> kept;
  for (const VaultPath& path : requested) {
    // Linked again since the page's list, changed, or gone (a repeat): kept without a word.
    if (!still_unlinked.contains(path) || !check_attachment_path(session.storage, path)) {
      kept.push_back(path);
      continue;
    }
    // A failed move ends the batch with its error; files moved before it stay in the trash.
    if (auto trashed = trash_path(session, path); !trashed) return std::unexpected(std::move(trashed.error()));
  }
  return kept;
}

}  // namespace mf
