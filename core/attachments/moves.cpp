/*
 * Works out which notes must change when an attachment moves and how many references a move or a
 * trashing would touch. The results are plans and counts: apply_link_moves carries a move plan
 * out. Preview and plan of a move pass the same validation and share one link planner, so they
 * answer alike, while the trash preview resolves each reference itself and only counts. All of
 * them read the candidate notes through one loop that stops at the first error. A session opened
 * on a single file is refused by the entry points before storage is asked anything.
 */
#include "core/attachments/moves.h"

#include <fmt/format.h>

#include "core/attachments/backlinks.h"
#include "core/attachments/resolve.h"
#include "core/attachments/trash.h"
#include "core/links/link_rewrite.h"
#include "core/markdown/scan.h"
#include "core/save/document.h"
#include "core/session/session.h"
#include "core/vault/name.h"
#include "core/workspace/attach.h"

namespace mf {

namespace {

bool is_note_path(const VaultPath& path) { return has_md_extension(vault_path_file_name(path).value_or("")); }

// A candidate's state as read now; none for a note that vanished since the search.
WorkspaceResult<std::optional<DocumentState>> read_candidate(const VaultStorage& storage, const VaultPath& note) {
  // Three outcomes leave here: a state, an empty optional for a note that is gone, or an error.
  auto state = read_disk_state(storage, note);
  if (state) return std::optional<DocumentState>(std::move(*state));
  // The error holds one of several alternatives, and get_if gives null when it is not a
  // StorageError, so the pointer is tested before its kind.
  const auto* failure = std::get_if<StorageError>(&state.error().value);
  // Only NotFound becomes a success. Any other failure must surface, since an unread note may hold
  // a reference that the move would leave pointing at the old place.
  if (failure != nullptr && failure->kind == StorageError::Kind::NotFound) return std::optional<DocumentState>();
  return std::unexpected(WorkspaceError::cannot_open(error_text(state.error())));
}

// Runs `visit` (note, its state) over the candidates that are notes and still there, in order;
// the first error (of reading or of `visit`) ends it.
template <class Visit>
WorkspaceResult<void> for_each_candidate(const VaultStorage& storage, std::span<const VaultPath> candidates,
                                         Visit visit) {
  for (const VaultPath& note : candidates) {
    if (!is_note_path(note)) continue;
    auto state = read_candidate(storage, note);
    if (!state) return std::unexpected(std::move(state.error()));
    // The outer result was good but the inner optional is empty: the note vanished after the
    // search, so it has nothing left to update.
    if (!*state) continue;
    if (auto visited = visit(note, **state); !visited) return visited;
  }
  return {};
}

}  // namespace

// Takes a new listing at each call, so callers fetch the groups once and reuse them for all their
// candidates.
WorkspaceResult<NameKeyGroups> group_session_paths_by_name_key(const SessionHandle& handle) {
  auto listing = session_file_listing(handle);
  if (!listing) return std::unexpected(WorkspaceError::from_storage(std::move(listing.error())));
  return attachment_name_groups(*listing);
}

WorkspaceResult<AttachmentLinkUpdates> plan_attachment_link_updates(const SessionHandle& handle, const VaultPath& from,
                                                                    const VaultPath& to,
                                                                    std::span<const VaultPath> candidates) {
  // The groups describe the vault before the move, with the attachment still listed at `from`.
  auto groups = group_session_paths_by_name_key(handle);
  if (!groups) return std::unexpected(std::move(groups.error()));
  const PendingMove move = FileMove{from, to};
  AttachmentLinkUpdates updates;
  auto planned = for_each_candidate(handle.storage, candidates, [&](const VaultPath& note,
                                                                    DocumentState& state) -> WorkspaceResult<void> {
    // The note stays where it is; only its references to `from` are looked at.
    MarkdownRewrite rewrite = rewrite_markdown_links(state.content.text(), handle.storage, handle.attachment_folder,
                                                     *groups, note, note, move, from);
    // Recorded before the edit count is looked at, so a note whose references were all refused is
    // still reported although it gets no NoteRewrite.
    for (const std::string& link : rewrite.refused) updates.refused.push_back(fmt::format("{}: {}", note.str(), link));
    if (rewrite.edits == 0) return {};
    // Checked only once an edit is known to be needed: a read-only note that merely mentions the
    // name does not block the move, while one that must change fails the whole plan.
    if (state.content.read_only_reason()) return std::unexpected(WorkspaceError::read_only(note.str()));
    // The hash comes from the same read as the text, which ties the rewrite to the exact content
    // it was made from. Both counters get the full number of edits, so four rewritten references
    // show as 4 links and 4 image links even if some are plain links.
    updates.notes.push_back(NoteRewrite{.path = note,
                                        .text = std::move(rewrite.text),
                                        .links = rewrite.edits,
                                        .image_links = rewrite.edits,
                                        .sha256 = state.disk_sha256});
    return {};
  });
  if (!planned) return std::unexpected(std::move(planned.error()));
  return updates;
}

WorkspaceResult<LinkUpdatePreview> preview_attachment_move_core(const SessionHandle& handle, const VaultPath& from,
                                                                const VaultPath& to,
                                                                std::span<const VaultPath> candidates) {
  if (handle.file) return std::unexpected(WorkspaceError::outside_vault());
  if (auto checked = validate_attachment_move(handle.storage, from, to); !checked)
    return std::unexpected(std::move(checked.error()));
  auto updates = plan_attachment_link_updates(handle, from, to, candidates);
  if (!updates) return std::unexpected(std::move(updates.error()));
  LinkUpdatePlan plan;
  // Only the rewrites reach the preview; the refused references are dropped here and appear in the
  // real plan alone.
  plan.notes = std::move(updates->notes);
  return summarize_preview_items(std::move(plan));
}

WorkspaceResult<LinkMovePlan> plan_attachment_move_with_links(const SessionHandle& handle, const VaultPath& from,
                                                              const VaultPath& to,
                                                              std::span<const VaultPath> candidates) {
  if (handle.file) return std::unexpected(WorkspaceError::outside_vault());
  if (auto checked = validate_attachment_move(handle.storage, from, to); !checked)
    return std::unexpected(std::move(checked.error()));
  AttachmentLinkUpdates updates;
  // With equal paths no note is read and the plan carries no edits, yet a valid plan is still
  // returned. The preview has no such shortcut.
  if (from != to) {
    auto planned = plan_attachment_link_updates(handle, from, to, candidates);
    if (!planned) return std::unexpected(std::move(planned.error()));
    updates = std::move(*planned);
  }
  // The plan outlives this call, so it owns copies: the borrowed span becomes its own list, and
  // the callback captures both paths by value. The callback validates and plans from scratch with
  // the handle and notes it is given then.
  return LinkMovePlan{.candidates = {candidates.begin(), candidates.end()},
                      .edits = std::move(updates.notes),
                      .refused = std::move(updates.refused),
                      .kind = AttachmentMoveKind{from, to, [from, to](const SessionHandle& again,
                                                                      std::span<const VaultPath> notes) {
                                                   return plan_attachment_move_with_links(again, from, to, notes);
                                                 }}};
}

WorkspaceResult<LinkUpdatePreview> preview_attachment_trash_core(const SessionHandle& handle, const VaultPath& path,
                                                                 std::span<const VaultPath> candidates) {
  if (handle.file) return std::unexpected(WorkspaceError::outside_vault());
  if (auto checked = check_attachment_path(handle.storage, path); !checked)
    return std::unexpected(std::move(checked.error()));
  auto groups = group_session_paths_by_name_key(handle);
  if (!groups) return std::unexpected(std::move(groups.error()));
  // Shared by all candidates, so the attachment listing is made when first needed and then reused.
  AttachmentNames attachments(handle);
  LinkUpdatePreview preview;
  auto counted = for_each_candidate(handle.storage, candidates, [&](const VaultPath& note,
                                                                    DocumentState& state) -> WorkspaceResult<void> {
    std::uint64_t count = 0;
    for (const MarkdownLinkRef& ref : markdown_link_refs(state.content.text())) {
      // The rewriter's resolver goes first; the attachment resolver is asked only about references
      // that the first one could not place.
      auto found = resolve_file_target(handle.storage, note, ref.target, handle.attachment_folder, *groups);
      if (!found) {
        auto other = resolve_attachment_core(handle, ref.target, note, ref.wikilink, attachments);
        // An error from the second resolver counts as not found: that reference is left out and
        // the preview goes on.
        if (other) found = *other;
      }
      if (found && *found == path) ++count;
    }
    if (count > 0) {
      // Notes without a hit get no item. Two references in one note and one in another give items
      // of 2 and 1 and a total of 3; the image count is not touched.
      preview.items.push_back({note.str(), count});
      preview.links += count;
    }
    return {};
  });
  if (!counted) return std::unexpected(std::move(counted.error()));
  return preview;
}

}  // namespace mf
