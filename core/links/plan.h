#pragma once

// Planning the link updates of a rename or move before anything moves: which notes change, into
// what text, and the counts the page shows as a preview. Planning reads the candidate notes and
// tests files; it takes no lock and keeps nothing between calls. The digest of each note read
// lets the executor see a note that changed after planning.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/fileops/rewrite.h"
#include "core/links/link_rewrite.h"
#include "core/session/session_handle.h"
#include "core/vault/path.h"
#include "core/workspace/error.h"

namespace mf {

struct LinkUpdatePlan {
  std::vector<NoteRewrite> notes;   // in candidate order; notes without edits are left out
  std::uint64_t unchanged_links = 0;  // links to moved notes that keep working as written
  std::uint64_t kept_images = 0;      // references to attachment files that need no change
  std::uint64_t own_links = 0;        // links rewritten inside the moved notes themselves
  std::vector<std::string> refused;   // "{note}: {link}" for links no link text could keep working
};

struct LinkUpdateItem {
  std::string path;
  std::uint64_t links = 0;

  friend bool operator==(const LinkUpdateItem&, const LinkUpdateItem&) = default;
};

struct LinkUpdatePreview {
  std::vector<LinkUpdateItem> items;
  std::uint64_t links = 0;
  std::uint64_t unchanged_links = 0;
  std::uint64_t image_links = 0;
  std::uint64_t kept_images = 0;
  std::uint64_t own_links = 0;

  friend bool operator==(const LinkUpdatePreview&, const LinkUpdatePreview&) = default;
};

// {"items": [{"path", "links"}], "links", "unchanged_links", "image_links", "kept_images", "own_links"}.
nlohmann::ordered_json link_update_preview_json(const LinkUpdatePreview& preview);

// Plans the rewrites of the candidate notes (those that are listed notes, in the given order) for
// the renames and the move of files that comes with them. A candidate that cannot be read, and a
// read-only one that would need an edit, fail the whole plan.
WorkspaceResult<LinkUpdatePlan> plan_link_updates(const SessionHandle& handle, std::span<const VaultPathRemap> renames,
                                                  std::span<const VaultPath> candidates, const PendingMove& move);

LinkUpdatePreview summarize_preview_items(LinkUpdatePlan plan);

// (note, its place below the new folder) for every listed note below the old folder.
WorkspaceResult<std::vector<VaultPathRemap>> folder_move_renames(const SessionHandle& handle, const VaultPath& old_folder,
                                                                 const VaultPath& new_folder);

}  // namespace mf
