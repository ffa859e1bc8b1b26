#include "core/fileops/prologue.h"

#include "core/base/name_key.h"
#include "core/fileops/fileops.h"
#include "core/session/listing.h"
#include "core/workspace/scan.h"

namespace mf {

WorkspaceResult<void> begin_vault_change(WindowSession& session, bool drop_favorites) {
  session.listing_cache.reset();
  if (drop_favorites) session.drop_favorite_events();
  if (session.is_file_session()) return std::unexpected(WorkspaceError::outside_vault());
  return {};
}

const VaultPath* open_document_path(const WindowSession& session) {
  return session.document ? &session.document->path : nullptr;
}

StorageResult<std::vector<VaultPath>> session_file_paths(const WindowSession& session) {
  auto listing = session_file_listing(session.storage, session.file);
  if (!listing) return std::unexpected(std::move(listing.error()));
  return listing_paths(*listing);
}

WorkspaceResult<std::vector<VaultPath>> listed_note_paths(const WindowSession& session) {
  auto paths = session_file_paths(session);
  if (!paths) return std::unexpected(WorkspaceError::from_storage(std::move(paths.error())));
  return std::move(*paths);
}

WorkspaceError vault_path_error_to_workspace(const VaultPathError& error) {
  return WorkspaceError::from_path(error);
}

WorkspaceError already_exists_error(std::string_view path) {
  return WorkspaceError::already_exists(std::string(path));
}

NameKeySet::NameKeySet(std::span<const VaultPath> paths) {
  keys_.reserve(paths.size());
  for (const VaultPath& path : paths) keys_.insert(name_key_of(path.str()));
}

bool NameKeySet::contains(const VaultPath& path) const {
  return !keys_.empty() && keys_.contains(name_key_of(path.str()));
}

}  // namespace mf
