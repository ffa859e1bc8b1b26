/*
 * Answers questions about wikilinks against a session's note listing and turns the answers into
 * JSON. The `_core` functions fetch the listing through listed_notes when they need one, pass a
 * listing failure up unchanged, and leave the rest to functions that work on a plain span of
 * paths. link_jump and collect_outgoing_links both take their heading from link_heading, so a
 * click and a link list name the same heading for a link. No state is kept between calls.
 */
#include "core/links/editor_links.h"

#include <algorithm>
#include <unordered_map>

#include "core/markdown/scan.h"
#include "core/vault/kinds.h"
#include "core/vault/name.h"
#include "core/workspace/scan.h"

namespace mf {

namespace {

nlohmann::ordered_json optional_path_json(const std::optional<VaultPath>& path) {
  return path ? nlohmann::ordered_json(path->str()) : nlohmann::ordered_json(nullptr);
}

// The text after the last `separator`, or all of it.
std::string_view last_piece(std::string_view text, char separator) {
  const std::size_t at = text.rfind(separator);
  return at == std::string_view::npos ? text : text.substr(at + 1);
}

StorageResult<std::vector<VaultPath>> listed_notes(const SessionHandle& handle) {
  auto listing = session_file_listing(handle);
  if (!listing) return std::unexpected(std::move(listing.error()));
  return listing_paths(*listing);
}

}  // namespace

nlohmann::ordered_json link_jump_json(const LinkJump& jump) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["path"] = optional_path_json(jump.path);
  out["heading"] = jump.heading ? nlohmann::ordered_json(*jump.heading) : nlohmann::ordered_json(nullptr);
  return out;
}

nlohmann::ordered_json outgoing_links_json(std::span<const OutgoingLink> links) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const OutgoingLink& link : links) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["path"] = optional_path_json(link.path);
    item["target"] = link.target;
    item["headings"] = link.headings;
    item["links"] = link.links;
    out.push_back(std::move(item));
  }
  return out;
}

std::optional<std::string> link_heading(const WikiLink& link) {
  if (!link.heading) return std::nullopt;
  // Only the part after the last "#" counts: a heading of "A # B " gives " B ", which is trimmed
  // to "B". Trimming comes before the test for "^", so white space in front of a block reference
  // does not turn it into a heading.
  std::string_view segment = trim_white_space(last_piece(*link.heading, '#'));
  if (segment.empty() || segment.starts_with('^')) return std::nullopt;
  return std::string(segment);
}

LinkJump link_jump(const WikiLink& link, const VaultPath& from, std::span<const VaultPath> notes) {
  LinkJump jump{.path = std::nullopt, .heading = link_heading(link)};
  // The heading is set whether or not the target resolves. With an empty target `notes` is never
  // looked at, which is what lets resolve_link_jump_core pass an empty span.
  jump.path = link.target.empty() ? std::optional<VaultPath>(from) : resolve_wikilink_target(link.target, from, notes);
  return jump;
}

std::vector<OutgoingLink> collect_outgoing_links(std::string_view text, const VaultPath& from,
                                                 std::span<const VaultPath> notes) {
  std::vector<OutgoingLink> groups;
  // Maps a group key to an index in `groups`. An index stays valid when push_back reallocates the
  // vector; a pointer or reference would not.
  std::unordered_map<std::string, std::size_t> by_key;
  for (const WikilinkOccurrence& occurrence : scan_wikilinks(text)) {
    WikiLink link = parse_wikilink(occurrence.inner);
    if (link.target.empty()) continue;
    std::optional<VaultPath> resolved = resolve_wikilink_target(link.target, from, notes);
    // Drops links that name the note itself. Links with an empty target have already been skipped
    // above.
    if (resolved && *resolved == from) continue;
    std::string key;
    if (resolved) {
      // The prefixes "p:" and "n:" keep paths and name keys apart, so an unresolved name can never
      // fall into the group of a resolved note with the same text.
      key = "p:" + resolved->str();
    } else {
      // Links to files are not links to notes.
      const std::string_view name = last_piece(link.target, '/');
      // Reached by unresolved links only, so a link that resolves to a listed note is kept
      // whatever its name looks like.
      if (is_image_name(name) || is_attachment_name(name)) continue;
      key = "n:" + link_name_key(link.target);
    }
    // groups.size() is read before the push, so for a new key it is the index the group is about
    // to get. For "[[a#x]] [[New idea]] [[a#y]]", with a.md listed, the keys get indexes 0 and 1,
    // and the third link finds 0 again.
    auto [found, added] = by_key.try_emplace(std::move(key), groups.size());
    if (added) groups.push_back(OutgoingLink{.path = resolved, .target = link.target, .headings = {}, .links = 0});
    // Taken after the push_back, because that call may move the groups in memory.
    OutgoingLink& group = groups[found->second];
    ++group.links;
    // Headings are compared as exact text, so "x" and "X" in links to one note are listed as two
    // headings. The link is counted even when it adds no heading.
    if (auto heading = link_heading(link);
        heading && std::find(group.headings.begin(), group.headings.end(), *heading) == group.headings.end()) {
      group.headings.push_back(std::move(*heading));
    }
  }
  return groups;
}

StorageResult<std::optional<VaultPath>> resolve_wikilink_core(const SessionHandle& handle, std::string_view inner,
                                                              const VaultPath& from) {
  // Only the target is used here; a heading or alias in `inner` has no effect on the result.
  const WikiLink link = parse_wikilink(inner);
  auto notes = listed_notes(handle);
  if (!notes) return std::unexpected(std::move(notes.error()));
  return resolve_wikilink_target(link.target, from, *notes);
}

StorageResult<std::string> wikilink_target_core(const SessionHandle& handle, const VaultPath& path) {
  auto notes = listed_notes(handle);
  if (!notes) return std::unexpected(std::move(notes.error()));
  return wikilink_target_for_path(path, *notes);
}

StorageResult<LinkJump> resolve_link_jump_core(const SessionHandle& handle, std::string_view inner,
                                               const VaultPath& from) {
  const WikiLink link = parse_wikilink(inner);
  // Answered before the listing is taken, so a jump within the note works even when the listing
  // would fail.
  if (link.target.empty()) return link_jump(link, from, {});
  auto notes = listed_notes(handle);
  if (!notes) return std::unexpected(std::move(notes.error()));
  return link_jump(link, from, *notes);
}

StorageResult<std::vector<OutgoingLink>> outgoing_links_core(const SessionHandle& handle, std::string_view text,
                                                             const VaultPath& from) {
  auto notes = listed_notes(handle);
  if (!notes) return std::unexpected(std::move(notes.error()));
  return collect_outgoing_links(text, from, *notes);
}

}  // namespace mf
