#pragma once

// What every file operation that changes the vault does first.

#include <memory>

#include "core/session/window_session.h"
#include "core/workspace/error.h"

namespace mf {

// Drops the listing cache (and the favorite events, for operations that move or remove paths
// favorites may point at), then refuses a file window's session.
WorkspaceResult<void> begin_vault_change(WindowSession& session, bool drop_favorites);

// The open document's path, or null when none is open.
const VaultPath* open_document_path(const WindowSession& session);

// The listing's notes by name key: the listing the command made before it took the registry
// lock while the folder watch vouches for it (the session's listing source), else a walk now. A
// listing failure as Storage.
WorkspaceResult<std::shared_ptr<const NoteNames>> listed_note_names(WindowSession& session);

}  // namespace mf
