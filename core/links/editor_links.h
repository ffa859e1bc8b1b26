#pragma once

// What the editor asks about wikilinks while the user writes and clicks: which note a link opens,
// which text to insert for a note, where a click jumps (heading included) and which notes the
// text being edited links to. Each answer comes from a fresh listing of the session's notes;
// no note is read and the index is not used.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/markdown/wikilink.h"
#include "core/session/session_handle.h"
#include "core/vault/path.h"
#include "core/workspace/storage.h"

namespace mf {

struct LinkJump {
  std::optional<VaultPath> path;  // none when the target names no listed note
  std::optional<std::string> heading;

  friend bool operator==(const LinkJump&, const LinkJump&) = default;
};

// {"path", "heading"}, each a string or null.
nlohmann::ordered_json link_jump_json(const LinkJump& jump);

// The links of a text to one note (or, unresolved, to one name).
struct OutgoingLink {
  std::optional<VaultPath> path;       // none for links that resolve to no note
  std::string target;                  // the parsed target of the group's first link
  std::vector<std::string> headings;   // distinct, in order of first appearance
  std::uint64_t links = 0;

  friend bool operator==(const OutgoingLink&, const OutgoingLink&) = default;
};

// [{"path", "target", "headings", "links"}, ...].
nlohmann::ordered_json outgoing_links_json(std::span<const OutgoingLink> links);

// The heading a link points into: the last "#"-segment of its heading, trimmed; none when that is
// empty or a block reference ("^...").
std::optional<std::string> link_heading(const WikiLink& link);

// Where a click on the link goes. An empty target («[[#Section]]») stays in `from`.
LinkJump link_jump(const WikiLink& link, const VaultPath& from, std::span<const VaultPath> notes);

// The wikilinks of the text (fences and code spans skipped) grouped by the note they resolve to,
// or, unresolved, by the link key of their last component. Links of the note to itself and
// unresolved links to image or attachment names are left out.
std::vector<OutgoingLink> collect_outgoing_links(std::string_view text, const VaultPath& from,
                                                 std::span<const VaultPath> notes);

// The commands' cores over the handle's listing; a listing failure is the only error.
StorageResult<std::optional<VaultPath>> resolve_wikilink_core(const SessionHandle& handle, std::string_view inner,
                                                              const VaultPath& from);
StorageResult<std::string> wikilink_target_core(const SessionHandle& handle, const VaultPath& path);
// No listing is taken for a link without a target.
StorageResult<LinkJump> resolve_link_jump_core(const SessionHandle& handle, std::string_view inner,
                                               const VaultPath& from);
StorageResult<std::vector<OutgoingLink>> outgoing_links_core(const SessionHandle& handle, std::string_view text,
                                                             const VaultPath& from);

}  // namespace mf
