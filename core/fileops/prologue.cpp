/*
 * Holds the shared first steps of the file operations: preparing the session for a change and
 * finding out which note names are taken. An operation calls begin_vault_change first and stops on
 * its error, then asks listed_note_names before it picks a target.
 */
#include "core/fileops/prologue.h"

#include "core/base/name_key.h"
#include "core/fileops/fileops.h"
#include "core/session/listing.h"
#include "core/workspace/scan.h"

namespace mf {

// The caches are dropped before the window check, so a refused call has dropped them as well.
WorkspaceResult<void> begin_vault_change(WindowSession& session, bool drop_favorites) {
  session.listing_cache.reset();
  if (drop_favorites) session.drop_favorite_events();
  if (session.is_file_session()) return std::unexpected(WorkspaceError::outside_vault());
  return {};
}

// Points into the session's document, so it must not be used after that document is replaced or
// dropped.
const VaultPath* open_document_path(const WindowSession& session) {
  return session.document ? &session.document->path : nullptr;
}

StorageResult<std::vector<VaultPath>> session_file_paths(const WindowSession& session) {
  auto listing = session_file_listing(session.storage, session.file);
  if (!listing) return std::unexpected(std::move(listing.error()));
  return listing_paths(*listing);
}

// The result may be a view that owns nothing, so use it within the current operation and do not
// store it.
WorkspaceResult<std::shared_ptr<const NoteNames>> listed_note_names(WindowSession& session) {
  if (session.listing_source && !session.is_file_session()) {
    auto listed = session.listing_source->now(session.storage);
    if (!listed) return std::unexpected(WorkspaceError::from_storage(std::move(listed.error())));
    // Without ready-made names, they are built from the scan's notes and owned by the result.
    if (!listed->names) return std::make_shared<const NoteNames>(listed->scan->notes);
    // The source keeps its names for the next operation: a view of them, owned by the source.
    return std::shared_ptr<const NoteNames>(std::shared_ptr<const NoteNames>(), listed->names);
  }
  auto listing = session_file_listing(session.storage, session.file);
  if (!listing) return std::unexpected(WorkspaceError::from_storage(std::move(listing.error())));
  return std::make_shared<const NoteNames>(listing->notes);
}

WorkspaceError vault_path_error_to_workspace(const VaultPathError& error) {
  return WorkspaceError::from_path(error);
}

WorkspaceError already_exists_error(std::string_view path) {
  return WorkspaceError::already_exists(std::string(path));
}

}  // namespace mf
