/*
 * Works out, before a rename or move, how the text of the affected notes has to change, and
 * condenses the result into counts for a preview. plan_link_updates lists the session's files
 * once, then takes each candidate through two passes: wikilinks first, then Markdown references on
 * the text the first pass produced. Edited notes go into the plan together with the digest of the
 * content that was read. summarize_preview_items reduces a plan to numbers and
 * link_update_preview_json turns those into JSON. folder_move_renames derives the renames of a
 * folder move from the same kind of listing.
 */
#include "core/links/plan.h"

#include <unordered_set>

#include <fmt/format.h>

#include "core/save/document.h"
#include "core/workspace/scan.h"

namespace mf {

namespace {

// The operands are unsigned, so a plain a - b would wrap to a huge count when b is larger; here 2
// and 5 give 0.
std::uint64_t less_or_zero(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Whether a Markdown reference of a note can need a new destination: the note moves, or files do.
bool files_move(const PendingMove& move, bool note_moves) {
  if (note_moves) return true;
  if (std::holds_alternative<NoMove>(move)) return false;
  // An empty pair list moves no file, so it counts the same as NoMove.
  if (const auto* pairs = std::get_if<PairMoves>(&move)) return !pairs->pairs.empty();
  return true;
}

}  // namespace

nlohmann::ordered_json link_update_preview_json(const LinkUpdatePreview& preview) {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const LinkUpdateItem& item : preview.items) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["path"] = item.path;
    entry["links"] = item.links;
    items.push_back(std::move(entry));
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["items"] = std::move(items);
  out["links"] = preview.links;
  out["unchanged_links"] = preview.unchanged_links;
  out["image_links"] = preview.image_links;
  out["kept_images"] = preview.kept_images;
  out["own_links"] = preview.own_links;
  return out;
}

WorkspaceResult<LinkUpdatePlan> plan_link_updates(const SessionHandle& handle, std::span<const VaultPathRemap> renames,
                                                  std::span<const VaultPath> candidates, const PendingMove& move) {
  auto listing = session_file_listing(handle);
  if (!listing) return std::unexpected(WorkspaceError::from_storage(std::move(listing.error())));
  std::vector<VaultPath> files = listing->images;
  files.insert(files.end(), listing->attachments.begin(), listing->attachments.end());
  const NameKeyGroups groups = group_paths_by_name_key(files);
  std::vector<VaultPath> notes = listing_paths(*listing);
  // Has to be built before the next statement moves notes into the context, which leaves that
  // vector unusable.
  const std::unordered_set<VaultPath> listed(notes.begin(), notes.end());
  const RenameContext context(std::move(notes), renames);

  LinkUpdatePlan plan;
  for (const VaultPath& path : candidates) {
    if (!listed.contains(path)) continue;  // an attachment, or a note that vanished
    auto state = read_disk_state(handle.storage, path);
    if (!state) return std::unexpected(WorkspaceError::cannot_open(error_text(state.error())));

    WikilinkRewrite wiki = rewrite_wikilinks(state->content.text(), path, context);
    const VaultPath& after = context.place_after(path);
    const bool moves = after != path;
    MarkdownRewrite markdown;
    if (files_move(move, moves)) {
      // Takes wiki.text rather than the text on disk, so the result carries the edits of both
      // passes.
      markdown = rewrite_markdown_links(wiki.text, handle.storage, handle.attachment_folder, groups, path, after, move,
                                        std::nullopt);
      plan.kept_images += less_or_zero(markdown.attachment_refs, markdown.edits);
    } else {
      markdown.text = std::move(wiki.text);
    }
    // Links to renamed notes that were neither edited nor refused: with 5 such links, 2 edits and
    // 1 refusal, 2 are counted as unchanged.
    plan.unchanged_links += less_or_zero(wiki.to_renamed, wiki.edits_to_renamed + wiki.refused_to_renamed);
    // Counts only wikilink edits, and only for a note that is itself among the renames; Markdown
    // edits show up in image_links instead.
    if (context.renamed_to(path) != nullptr) plan.own_links += wiki.edits;
    // Refusals are collected before the check for zero edits, so a note whose links were all
    // refused is still reported although it gets no entry in plan.notes.
    for (const std::string& link : wiki.refused) plan.refused.push_back(fmt::format("{}: {}", path.str(), link));
    for (const std::string& link : markdown.refused) plan.refused.push_back(fmt::format("{}: {}", path.str(), link));

    const std::uint64_t links = wiki.edits + markdown.edits;
    if (links == 0) continue;
    // Comes after the check for zero edits, so a read-only note fails the plan only if its text
    // would have to change.
    if (state->content.read_only_reason()) return std::unexpected(WorkspaceError::read_only(path.str()));
    plan.notes.push_back(NoteRewrite{.path = path,
                                     .text = std::move(markdown.text),
                                     .links = links,
                                     .image_links = markdown.edits,
                                     .sha256 = state->disk_sha256});
  }
  return plan;
}

LinkUpdatePreview summarize_preview_items(LinkUpdatePlan plan) {
  LinkUpdatePreview preview;
  for (const NoteRewrite& note : plan.notes) {
    // note.links already includes the Markdown edits, so image_links is a part of links and the
    // two must not be added up.
    preview.items.push_back({note.path.str(), note.links});
    preview.links += note.links;
    preview.image_links += note.image_links;
  }
  preview.unchanged_links = plan.unchanged_links;
  preview.kept_images = plan.kept_images;
  preview.own_links = plan.own_links;
  return preview;
}

WorkspaceResult<std::vector<VaultPathRemap>> folder_move_renames(const SessionHandle& handle, const VaultPath& old_folder,
                                                                 const VaultPath& new_folder) {
  auto listing = session_file_listing(handle);
  if (!listing) return std::unexpected(WorkspaceError::from_storage(std::move(listing.error())));
  return remap_moved_paths(listing_paths(*listing), old_folder, new_folder);
}

}  // namespace mf
