#pragma once

// Rewriting the links of one note for a move that is about to happen: its wikilinks to moved
// notes, and its Markdown links, images and embeds to moved files. Nothing here writes a file;
// file tests read the disk as it is before the move.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/fileops/fileops.h"
#include "core/markdown/scan.h"
#include "core/markdown/wikilink.h"
#include "core/vault/path.h"
#include "core/workspace/storage.h"

namespace mf {

// The move under way: nothing but the renamed notes (NoMove), one folder with everything below
// it (FolderMove), one file (FileMove), or several items, each a file or a folder (PairMoves).
using PendingMove = PathMove;

// Whether the path will be a file once the move is done, decided before anything moves. A test
// that cannot be answered counts as no file.
bool exists_after_move(const PendingMove& move, const VaultStorage& storage, const VaultPath& path);

// The first list, then the paths of the second that are not yet in the result.
std::vector<VaultPath> union_paths(std::span<const VaultPath> first, std::span<const VaultPath> second);

// The old paths of the renames, in order.
std::vector<VaultPath> old_paths(std::span<const VaultPathRemap> renames);

// Every " " written as "%20".
std::string encode_spaces(std::string_view text);

// The notes before and after the renames, keyed for resolving many links.
class RenameContext {
 public:
  RenameContext(std::vector<VaultPath> notes, std::span<const VaultPathRemap> renames);

  const WikilinkResolver& before() const { return before_; }
  const WikilinkResolver& after() const { return after_; }
  // The new path of a renamed note (the first rename of it), or null.
  const VaultPath* renamed_to(const VaultPath& path) const;
  // Where a note is after the move.
  const VaultPath& place_after(const VaultPath& path) const;
  // Whether a link of this name key could find one of the renamed notes at its new place.
  bool new_name_key(const std::string& key) const { return new_keys_.contains(key); }

 private:
  std::unordered_map<VaultPath, VaultPath> renamed_;  // first rename of each path
  WikilinkResolver after_;
  WikilinkResolver before_;
  std::unordered_set<std::string> new_keys_;
};

// What rewriting one note's wikilinks found. A link is rewritten when it resolved to a note
// before the move and would resolve elsewhere after it (a renamed note's link, but also a link
// that a renamed note would capture, or one of a moved note whose own place changed). A new link
// text is written only when it reads back as the same link and resolves to the same note;
// otherwise the link stays as it is and is named in `refused`.
struct WikilinkRewrite {
  std::string text;
  std::uint64_t edits = 0;               // links rewritten
  std::uint64_t to_renamed = 0;          // links that resolved to a renamed note
  std::uint64_t edits_to_renamed = 0;    // of those, rewritten
  std::uint64_t refused_to_renamed = 0;  // of those, left broken for want of a link text
  std::vector<std::string> refused;      // each such link as written, "[[...]]"
};

WikilinkRewrite rewrite_wikilinks(std::string_view text, const VaultPath& path, const RenameContext& context);
// The same over a plain listing.
WikilinkRewrite rewrite_wikilinks(std::string_view text, const VaultPath& path, std::span<const VaultPath> notes,
                                  std::span<const VaultPathRemap> renames);

// A Markdown reference's new destination: the path part and the suffix kept from the old target.
struct NewDestination {
  std::string path;
  std::string suffix;
};

// What a Markdown reference's destination becomes, or none when it still reaches its file after
// the move. Only references to attachment files change; with `only`, only references to it.
std::optional<NewDestination> new_link_destination(const VaultStorage& storage, std::string_view attachment_folder,
                                                   const NameKeyGroups& groups, const VaultPath& current,
                                                   const VaultPath& after, const MarkdownLinkRef& ref,
                                                   const PendingMove& move, const std::optional<VaultPath>& only);
// The same as one text.
std::optional<std::string> rewrite_link_target(const VaultStorage& storage, std::string_view attachment_folder,
                                               const NameKeyGroups& groups, const VaultPath& current,
                                               const VaultPath& after, const MarkdownLinkRef& ref,
                                               const PendingMove& move, const std::optional<VaultPath>& only);

// The destination as it goes into the text for a path part and the suffix kept from the old
// target ("#x", "?v=1"): between "<" and ">" when a plain destination holds white space. None
// when the text would not read back as that path part (a "#" or "?" inside it, or a ")", ">",
// "|" or "]]" that would end the reference early).
std::optional<std::string> written_destination(const MarkdownLinkRef& ref, std::string_view path_part,
                                               std::string_view suffix);

// The Markdown pass over one note's text: every reference whose destination must change is
// rewritten (from the last to the first, so that offsets stay valid).
struct MarkdownRewrite {
  std::string text;
  std::uint64_t edits = 0;
  std::uint64_t attachment_refs = 0;  // references that reach an attachment file now
  std::vector<std::string> refused;   // destinations no text could carry, as written
};

MarkdownRewrite rewrite_markdown_links(std::string_view text, const VaultStorage& storage,
                                       std::string_view attachment_folder, const NameKeyGroups& groups,
                                       const VaultPath& current, const VaultPath& after, const PendingMove& move,
                                       const std::optional<VaultPath>& only);

}  // namespace mf
