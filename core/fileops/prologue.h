#pragma once

// What every file operation that changes the vault does first.

#include "core/session/window_session.h"
#include "core/workspace/error.h"

namespace mf {

// Drops the listing cache (and the favorite events, for operations that move or remove paths
// favorites may point at), then refuses a file window's session.
WorkspaceResult<void> begin_vault_change(WindowSession& session, bool drop_favorites);

// The open document's path, or null when none is open.
const VaultPath* open_document_path(const WindowSession& session);

// The listing's note paths through the session's storage; a listing failure as Storage.
WorkspaceResult<std::vector<VaultPath>> listed_note_paths(const WindowSession& session);

}  // namespace mf
