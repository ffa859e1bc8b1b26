#pragma once

// What long work needs of a window's session, copied under the registry lock so that the work
// (listings, reading notes, planning) runs without holding it.

#include <optional>
#include <string>

#include "core/session/listing.h"
#include "core/session/window_session.h"
#include "core/vault/path.h"
#include "core/workspace/storage.h"

namespace mf {

// The storage shares the session's allowed-folder cell.
struct SessionHandle {
  VaultStorage storage;
  std::string attachment_folder;
  std::optional<VaultPath> file;  // a file window's one file; none for the vault window
  std::string vault_key;          // tells an index job whether the shared index is this vault's
};

SessionHandle clone_session_handle(const WindowSession& session);

// The handle's listing: a fresh scan of the vault, or a file window's one file.
inline StorageResult<VaultScan> session_file_listing(const SessionHandle& handle) {
  return session_file_listing(handle.storage, handle.file);
}

}  // namespace mf
