#pragma once

// Link-aware renames and moves: finding the notes that may link to what moves (from the index),
// previewing what a move would change, planning it, and carrying the plan out. Planning reads
// notes without any lock; the executor runs under the registry lock on the live session, checks
// that every planned note is still what was planned (planning again once when not), moves through
// the rename cores and writes each rewritten note with a recovery point and an own save.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/fileops/fileops.h"
#include "core/fileops/rewrite.h"
#include "core/index/vault_index.h"
#include "core/links/plan.h"
#include "core/session/session_handle.h"
#include "core/session/window_session.h"
#include "core/vault/path.h"
#include "core/workspace/error.h"

namespace mf {

// ---- finding the notes to plan ----

// The listed notes, sorted by the bytes of their paths, that the index knows with a wikilink that
// finds a renamed note now, or that would find a renamed note at its new place instead of the
// note it finds now. `index` must have been refreshed with the listing of `notes`.
std::vector<VaultPath> notes_linking_to(const IndexState& index, std::span<const VaultPath> notes,
                                        std::span<const VaultPathRemap> renames);

// ---- plans ----

struct DocumentMoveKind {
  VaultPath from;
  VaultPath to_dir;
  std::string name;  // the title as the user typed it
};

struct FolderMoveKind {
  VaultPath from;
  VaultPath to_parent;
  std::string name;
  std::vector<VaultPathRemap> renames;  // the notes below the folder; empty when it stays
};

struct ManyMoveItem {
  bool is_folder = false;
  VaultPath from;
  VaultPath to;

  friend bool operator==(const ManyMoveItem&, const ManyMoveItem&) = default;
};

struct ManyMovePlan {
  std::vector<ManyMoveItem> items;             // selection order, skipped entries left out
  std::vector<VaultPathRemap> renames;         // every note that changes place
  std::vector<VaultPathRemap> folder_renames;  // every selected folder that moves

  friend bool operator==(const ManyMovePlan&, const ManyMovePlan&) = default;
};

struct ManyMoveKind {
  std::vector<VaultPath> paths;  // the selection as given
  VaultPath to_dir;
  ManyMovePlan plan;
};

struct LinkMovePlan;

// An attachment file moved or renamed. Its planning belongs to the attachment code, which hands
// the executor the way to plan the same move again (from the notes as they are then).
struct AttachmentMoveKind {
  VaultPath from;
  VaultPath to;
  std::function<WorkspaceResult<LinkMovePlan>(const SessionHandle& handle, std::span<const VaultPath> candidates)>
      plan_again;
};

using LinkMoveKind = std::variant<DocumentMoveKind, FolderMoveKind, ManyMoveKind, AttachmentMoveKind>;

struct LinkMovePlan {
  std::vector<VaultPath> candidates;  // as handed to the planning step, for planning again
  std::vector<NoteRewrite> edits;
  std::vector<std::string> refused;   // links that stay as they are, for the warning
  LinkMoveKind kind;
};

// {moved, links rewritten in notes actually written, warning or none}.
struct MoveResult {
  MovedItem moved;
  std::uint64_t links = 0;
  std::optional<std::string> warning;

  friend bool operator==(const MoveResult&, const MoveResult&) = default;
};

// {"moved": {"path", "doc"}, "links", "warning"}.
nlohmann::ordered_json move_result_json(const MoveResult& result);

// ---- a note or a folder ----

WorkspaceResult<LinkUpdatePreview> preview_document_link_updates_core(const SessionHandle& handle, const VaultPath& from,
                                                                      const VaultPath& to_dir, std::string_view name,
                                                                      std::span<const VaultPath> candidates);
WorkspaceResult<LinkUpdatePreview> preview_folder_link_updates_core(const SessionHandle& handle, const VaultPath& from,
                                                                    const VaultPath& to_parent, std::string_view name,
                                                                    std::span<const VaultPath> candidates);

WorkspaceResult<LinkMovePlan> plan_document_move_with_links(const SessionHandle& handle, const VaultPath& from,
                                                            const VaultPath& to_dir, std::string_view name,
                                                            std::span<const VaultPath> candidates);
WorkspaceResult<LinkMovePlan> plan_folder_move_with_links(const SessionHandle& handle, const VaultPath& from,
                                                          const VaultPath& to_parent, std::string_view name,
                                                          std::span<const VaultPath> candidates);

// ---- several notes and folders into one folder ----

// The selection turned into moves; every refusal comes before anything is touched.
WorkspaceResult<ManyMovePlan> plan_many_move(const SessionHandle& handle, std::span<const VaultPath> paths,
                                             const VaultPath& to_dir);
// The same over a listing the caller took.
WorkspaceResult<ManyMovePlan> plan_many_move(const SessionHandle& handle, const VaultScan& listing,
                                             std::span<const VaultPath> paths, const VaultPath& to_dir);
// The renames of plan_many_move only, over the caller's listing.
WorkspaceResult<std::vector<VaultPathRemap>> many_move_targets(const SessionHandle& handle, const VaultScan& listing,
                                                               std::span<const VaultPath> paths, const VaultPath& to_dir);
WorkspaceResult<LinkUpdatePreview> preview_many_link_updates_core(const SessionHandle& handle,
                                                                  std::span<const VaultPath> paths,
                                                                  const VaultPath& to_dir,
                                                                  std::span<const VaultPath> candidates);
WorkspaceResult<LinkMovePlan> plan_many_move_with_links(const SessionHandle& handle, std::span<const VaultPath> paths,
                                                        const VaultPath& to_dir, std::span<const VaultPath> candidates);

// ---- carrying a plan out ----

// Runs with the registry lock held, on the calling window's live session. Every failure before a
// file moved leaves the vault as it was; after the move nothing is undone, and notes that could
// not be written are named in the warning.
WorkspaceResult<MoveResult> apply_link_moves(WindowSession& session, LinkMovePlan plan);

}  // namespace mf
