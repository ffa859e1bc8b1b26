#pragma once

// Trashing attachments: one the user picked (after the page showed what links to it), and those
// picked from the unlinked ones, each checked again first. What leaves the vault goes to the
// desktop's trash or to `.trash`, as the vault's trash setting says; nothing is deleted.

#include <span>
#include <vector>

#include "core/attachments/unlinked.h"
#include "core/session/window_session.h"
#include "core/vault/path.h"
#include "core/workspace/error.h"
#include "core/workspace/storage.h"

namespace mf {

// An existing image or attachment without a hidden component and without the read-only attribute.
WorkspaceResult<void> check_attachment_path(const VaultStorage& storage, const VaultPath& path);

WorkspaceResult<void> trash_attachment_file(WindowSession& session, const VaultPath& path);

// Trashes the requested paths that are among `unlinked` and still pass the check; answers the
// others (in request order, repeats included). A trash failure ends the call: what was trashed
// before it stays trashed.
WorkspaceResult<std::vector<VaultPath>> trash_unlinked_paths(WindowSession& session,
                                                             std::span<const VaultPath> requested,
                                                             std::span<const UnlinkedAttachment> unlinked);

}  // namespace mf
