#pragma once

// Renaming or moving an attachment with the links that point at it, and the previews of such a
// move and of trashing an attachment. Only candidate notes are read: those in which the index
// finds the attachment's file name (notes_mentioning_attachment).

#include <span>
#include <vector>

#include "core/fileops/rewrite.h"
#include "core/links/moves.h"
#include "core/links/plan.h"
#include "core/markdown/wikilink.h"
#include "core/session/session_handle.h"
#include "core/vault/path.h"
#include "core/workspace/error.h"

namespace mf {

// The images, then the other attachments, of a fresh listing by the name key of their names.
WorkspaceResult<NameKeyGroups> group_session_paths_by_name_key(const SessionHandle& handle);

// The candidate notes whose references to `from` change when it moves to `to`, with their new
// texts (in candidate order). A note that needs a change but is not editable text fails the plan.
struct AttachmentLinkUpdates {
  std::vector<NoteRewrite> notes;
  std::vector<std::string> refused;  // "{note}: {link}" for references no link text could carry
};
WorkspaceResult<AttachmentLinkUpdates> plan_attachment_link_updates(const SessionHandle& handle, const VaultPath& from,
                                                                    const VaultPath& to,
                                                                    std::span<const VaultPath> candidates);

WorkspaceResult<LinkUpdatePreview> preview_attachment_move_core(const SessionHandle& handle, const VaultPath& from,
                                                                const VaultPath& to,
                                                                std::span<const VaultPath> candidates);

// The plan apply_link_moves carries out; it plans again through this same function.
WorkspaceResult<LinkMovePlan> plan_attachment_move_with_links(const SessionHandle& handle, const VaultPath& from,
                                                              const VaultPath& to,
                                                              std::span<const VaultPath> candidates);

// How many references of the candidate notes trashing the attachment would leave pointing at
// nothing: `items` and `links` only.
WorkspaceResult<LinkUpdatePreview> preview_attachment_trash_core(const SessionHandle& handle, const VaultPath& path,
                                                                 std::span<const VaultPath> candidates);

}  // namespace mf
