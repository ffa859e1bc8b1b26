#pragma once

// Which notes point at a note or into a folder, counted from the wikilinks the index keeps.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/index/vault_index.h"
#include "core/vault/path.h"
#include "core/workspace/scan.h"
#include "core/workspace/storage.h"

namespace mf {

// Notes holding at least one counted link, and those links summed over them.
struct LinkCount {
  std::uint64_t notes = 0;
  std::uint64_t links = 0;

  friend bool operator==(const LinkCount&, const LinkCount&) = default;
};

struct FolderInfo {
  std::uint64_t notes = 0;  // inside the folder, at any depth
  LinkCount links;          // from notes outside the folder to notes inside it

  friend bool operator==(const FolderInfo&, const FolderInfo&) = default;
};

// A note that links to the requested one: how many of its wikilinks resolve there, and an
// excerpt of the line of each, in text order, an excerpt equal to the one before it dropped.
// The excerpts are the note's raw text.
struct Backlink {
  std::string path;
  std::uint64_t links = 0;
  std::vector<std::string> lines;

  friend bool operator==(const Backlink&, const Backlink&) = default;
};

inline constexpr std::size_t kExcerptChars = 160;

// Each takes the index already brought up to date from `listing` (the index job does that) and
// never fails. A link counts for a note when its name key is the note's key and it resolves to
// exactly that path over the listing; a note's links to itself never count.

// The listed notes, in listing order, with their links to `path`. Reads only those notes, to cut
// the excerpts; one that cannot be read or is not editable text keeps its count with no lines.
std::vector<Backlink> backlinks_core(const IndexState& index, const VaultStorage& storage, const VaultScan& listing,
                                     const VaultPath& path);

LinkCount incoming_links_core(const IndexState& index, const VaultScan& listing, const VaultPath& path);

// Links between two notes inside the folder are not counted: only outside notes are sources.
FolderInfo folder_info_core(const IndexState& index, const VaultScan& listing, const VaultPath& folder);

// The line when it has at most max_chars characters (Unicode scalar values); otherwise
// max_chars of them around the first occurrence of the needle (half of them before it where the
// line allows), with "…" at each end that was cut. The line must be valid UTF-8.
std::string link_line_excerpt(std::string_view line, std::string_view needle, std::size_t max_chars);

nlohmann::ordered_json link_count_json(const LinkCount& count);
nlohmann::ordered_json folder_info_json(const FolderInfo& info);
nlohmann::ordered_json backlinks_json(const std::vector<Backlink>& backlinks);

}  // namespace mf
