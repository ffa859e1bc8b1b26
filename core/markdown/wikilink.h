#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/markdown/resolver_index.h"  // WikilinkResolver: the same resolution, keyed once per listing
#include "core/markdown/scan.h"
#include "core/vault/path.h"

namespace mf {

// The parsed inner text of «[[target#heading|alias]]».
struct WikiLink {
  std::string target;
  std::optional<std::string> heading;
  std::optional<std::string> alias;

  friend bool operator==(const WikiLink&, const WikiLink&) = default;
};

// One wikilink of a note as the index keeps it: its target and that target's link_name_key.
struct IndexedLink {
  std::string target;
  std::string name_key;

  friend bool operator==(const IndexedLink&, const IndexedLink&) = default;
};

// Name key: NFC, then full lower-casing. Two names are the same name when their keys are equal.
std::string name_key(std::string_view text);

// The name key with one trailing ".md" removed ("a.md.md" gives "a.md").
std::string link_key(std::string_view text);

// The link key of the path's file name.
std::string note_link_key(const VaultPath& path);

// The target trimmed, then the link key of its last "/"-component.
std::string link_name_key(std::string_view target);

// The link key of the whole path up to its last "/"; "" for a path in the vault root.
std::string link_folder_key(const VaultPath& path);

// Splits at the first "|" (alias, kept as written; a "\" right before the bar is dropped from
// the target part, as inside table cells), then at the first "#" (heading, trimmed).
WikiLink parse_wikilink(std::string_view inner);

// The link key a target is looked up by: the trimmed target joined to the source's folder when it
// begins with "./" or "../", else without its leading "/"s; without a "/" it is looked up as a
// name. None for an empty key or a relative target that climbs above the vault root.
std::optional<std::string> wikilink_lookup_key(std::string_view target, const VaultPath& source);

// The note a wikilink target names, spelled as the listing spells it, or none. `notes` are the
// listing's note paths in listing order; `source` is the note that holds the link.
std::optional<VaultPath> resolve_wikilink_target(std::string_view target, const VaultPath& source,
                                                 std::span<const VaultPath> notes);

// The text to write inside «[[...]]» for a note: its file name, or its whole path when another
// listed note has the same link key; without a trailing ".md".
std::string wikilink_target_for_path(const VaultPath& note, std::span<const VaultPath> notes);

// Paths grouped by the name key of their file name; groups of several paths are in lower-case
// order. For lookups by key only.
using NameKeyGroups = std::unordered_map<std::string, std::vector<VaultPath>>;
NameKeyGroups group_paths_by_name_key(std::span<const VaultPath> paths);

// parse_wikilink of each inner text (as wikilink_inners gives them), in order; a link with an
// empty target is kept with an empty key.
std::vector<IndexedLink> collect_indexed_links(std::span<const std::string_view> inners);

}  // namespace mf
