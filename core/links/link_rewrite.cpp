/*
 * Works out how the links in one note's text must change for a pending move and returns the new
 * text with counts and refusals. Wikilinks go through rewrite_wikilinks, which compares resolution
 * before and after the move using a shared RenameContext. Markdown references go through
 * new_link_destination, which picks the destination, and written_destination, which decides
 * whether the text can carry it. Both passes collect edits against the original text and apply
 * them together at the end. The file tests must run before the move, because exists_after_move
 * derives the later state from the present disk.
 */
#include "core/links/link_rewrite.h"

#include <algorithm>

#include "core/base/name_key.h"
#include "core/markdown/white_space.h"
#include "core/vault/chars.h"
#include "core/vault/kinds.h"
#include "core/vault/name.h"
#include "core/session/session.h"
#include "core/workspace/attach.h"

namespace mf {

namespace {

constexpr std::size_t npos = std::string_view::npos;

std::string_view file_name_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == npos ? path : path.substr(slash + 1);
}

// Only these two spellings: a note named "x.Md" keeps its ending in a link written with a path.
std::string_view without_md(std::string_view text) {
  if (text.ends_with(".md") || text.ends_with(".MD")) text.remove_suffix(3);
  return text;
}

// The path itself or anything below it.
bool at_or_under(const VaultPath& path, const VaultPath& folder) {
  // The root guard means a root `folder` matches only the root itself; without it a root could
  // count as the parent of other paths.
  return path == folder || (!folder.is_root() && is_in_folder(path, folder));
}

// Where `path` (at or under `to`) was before the move from `from`.
bool existed_before(const VaultStorage& storage, const VaultPath& path, const VaultPath& from, const VaultPath& to) {
  // The arguments are swapped to map backwards. For a move of "A" to "B", the path "B/x.png"
  // becomes "A/x.png", and that is the file looked for on disk.
  auto before = remap_path_for_folder_move(path, to, from);
  return before && storage.vault_file_exists(*before);
}

// The inner text of a wikilink with its target span: up to a "#" that comes before any "|",
// else up to the "|" (without the "\" of an escaped bar) or the end.
std::pair<std::size_t, std::size_t> target_span(std::string_view inner) {
  const std::size_t bar = inner.find('|');
  const std::size_t hash = inner.find('#');
  // In "a#b|c" the "#" is at 1 and the bar at 3, so the span is 0 to 1. In "a|b#c" the "#" belongs
  // to the alias, and the bar at 1 ends the span.
  if (hash != npos && (bar == npos || hash < bar)) return {0, hash};
  std::size_t end = bar == npos ? inner.size() : bar;
  // In "Note\|x" the bar is at 5 and the backslash at 4, so the span ends at 4 and the backslash
  // stays in the text. The test for 0 covers an inner text that starts with the bar.
  if (end > 0 && inner[end - 1] == '\\') --end;
  return {0, end};
}

// The new inner text is found again by the scanner as one whole link, and parses to the
// replacement with the link's own heading and alias.
bool reads_back(const std::string& inner, const WikiLink& link, std::string_view replacement) {
  const std::string whole = "[[" + inner + "]]";
  const std::vector<WikilinkOccurrence> found = scan_wikilinks(whole);
  // A replacement holding characters that are link syntax can make the scanner find no link,
  // several, or a shorter one.
  if (found.size() != 1 || found[0].inner != inner) return false;
  const WikiLink parsed = parse_wikilink(inner);
  // Comparing all three parts catches a name with a "#" or "|" in it, which would otherwise spill
  // into the heading or alias.
  return parsed.target == replacement && parsed.heading == link.heading && parsed.alias == link.alias;
}

struct Edit {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string text;
};

// The edits must not overlap, and their offsets refer to `text` as passed in. The vector is left
// sorted.
std::string apply_edits(std::string_view text, std::vector<Edit>& edits) {
  std::string out(text);
  // Highest start first: a replacement of another length then shifts only text whose edits are
  // already done.
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start > b.start; });
  for (const Edit& edit : edits) out.replace(edit.start, edit.end - edit.start, edit.text);
  return out;
}

// The suffix keeps its leading mark: "a.png?v=1" gives "?v=1", and a target with neither mark
// gives an empty view.
std::string_view suffix_of(std::string_view target) {
  const std::size_t at = target.find_first_of("#?");
  return at == npos ? std::string_view() : target.substr(at);
}

bool has_white_space(std::string_view text) { return find_white_space(text) != npos; }

}  // namespace

bool exists_after_move(const PendingMove& move, const VaultStorage& storage, const VaultPath& path) {
  // One overload for each kind of move. The references are safe to hold only because the visitor
  // is used up within this call.
  struct Visit {
    const VaultStorage& storage;
    const VaultPath& path;
    bool operator()(const NoMove&) const { return storage.vault_file_exists(path); }
    bool operator()(const FileMove& m) const {
      // The destination is tested first and needs no disk check, since the file is not there yet.
      if (path == m.to) return true;
      if (path == m.from) return false;
      return storage.vault_file_exists(path);
    }
    bool operator()(const FolderMove& m) const {
      // The new place is tested before the old one, because the two may nest. When "A" moves to
      // "A/B", the path "A/B/x" lies under both, and the answer must come from "A/x" as it is now.
      if (at_or_under(path, m.to)) return existed_before(storage, path, m.from, m.to);
      if (at_or_under(path, m.from)) return false;
      return storage.vault_file_exists(path);
    }
    bool operator()(const PairMoves& m) const {
      // All destinations are checked before any source. With the pairs a to b and b to c, the path
      // b is both; it will exist if a exists now, so testing sources first would wrongly report it
      // gone.
      for (const auto& [from, to] : m.pairs) {
        if (at_or_under(path, to)) return existed_before(storage, path, from, to);
      }
      for (const auto& [from, to] : m.pairs) {
        if (at_or_under(path, from)) return false;
      }
      return storage.vault_file_exists(path);
    }
  };
  return std::visit(Visit{storage, path}, move);
}

std::vector<VaultPath> union_paths(std::span<const VaultPath> first, std::span<const VaultPath> second) {
  std::vector<VaultPath> out;
  std::unordered_set<VaultPath> seen;
  for (auto list : {first, second}) {
    for (const VaultPath& path : list) {
      // insert reports whether the path is new, so repeats inside the first list are dropped too,
      // and the order of first appearance is kept.
      if (seen.insert(path).second) out.push_back(path);
    }
  }
  return out;
}

std::vector<VaultPath> old_paths(std::span<const VaultPathRemap> renames) {
  std::vector<VaultPath> out;
  out.reserve(renames.size());
  for (const auto& [from, to] : renames) out.push_back(from);
  return out;
}

std::string encode_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ') {
      out += "%20";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// Each note is looked up once, so renames do not chain: with a to b and b to c, a becomes b and b
// becomes c. A renamed path that is not in `notes` is not added.
std::vector<VaultPath> renamed_listing(std::span<const VaultPath> notes,
                                       const std::unordered_map<VaultPath, VaultPath>& renamed) {
  std::vector<VaultPath> after(notes.begin(), notes.end());
  for (VaultPath& note : after) {
    if (auto found = renamed.find(note); found != renamed.end()) note = found->second;
  }
  return after;
}

std::unordered_map<VaultPath, VaultPath> first_renames(std::span<const VaultPathRemap> renames) {
  std::unordered_map<VaultPath, VaultPath> out;
  // try_emplace leaves an existing entry alone, so a later rename of the same path is ignored.
  for (const auto& [from, to] : renames) out.try_emplace(from, to);
  return out;
}

}  // namespace

// Members are built in the order the class declares them, and that order is needed: after_ reads
// both renamed_ and `notes`, and only then does before_ move `notes` away. Declaring before_ ahead
// of after_ would build after_ from a moved-from list.
RenameContext::RenameContext(std::vector<VaultPath> notes, std::span<const VaultPathRemap> renames)
    : renamed_(first_renames(renames)), after_(renamed_listing(notes, renamed_)), before_(std::move(notes)) {
  // Takes the new path of every rename, including repeats that renamed_ leaves out. An extra key
  // only costs a further resolution in rewrite_wikilinks.
  for (const auto& [from, to] : renames) new_keys_.insert(note_link_key(to));
}

const VaultPath* RenameContext::renamed_to(const VaultPath& path) const {
  auto found = renamed_.find(path);
  return found == renamed_.end() ? nullptr : &found->second;
}

// For a note that is not renamed this returns the caller's own reference, so the result must not
// outlive `path`.
const VaultPath& RenameContext::place_after(const VaultPath& path) const {
  const VaultPath* to = renamed_to(path);
  return to != nullptr ? *to : path;
}

WikilinkRewrite rewrite_wikilinks(std::string_view text, const VaultPath& path, const RenameContext& context) {
  WikilinkRewrite out;
  // Links are resolved from `path` before the move and from `place` after it, since the same link
  // text may lead elsewhere from another folder.
  const VaultPath& place = context.place_after(path);
  const bool moves = place != path;
  std::vector<Edit> edits;
  for (const WikilinkOccurrence& occurrence : scan_wikilinks(text)) {
    const std::string_view inner = occurrence.inner;
    const WikiLink link = parse_wikilink(inner);
    if (link.target.empty()) continue;
    const std::optional<VaultPath> before = context.before().resolve(link.target, path);
    if (!before) continue;  // a link to no note stays as it is
    const VaultPath* renamed = context.renamed_to(*before);
    // The note the link has to reach after the move, at its new path if it was renamed. It may
    // refer to `before`, so it lives only for this round of the loop.
    const VaultPath& wanted = renamed != nullptr ? *renamed : *before;
    if (renamed != nullptr) {
      ++out.to_renamed;
    } else if (!moves && !context.new_name_key(link_name_key(link.target))) {
      continue;  // nothing the move does can change where it leads
    }
    // A link to a renamed note that still resolves is counted in to_renamed but needs no edit.
    if (context.after().resolve(link.target, place) == wanted) continue;

    // For "dir/New.md" the stem is "dir/New" and the name is "New". The bare name is tried first,
    // and the path is the fallback when the name leads to another note.
    const std::string_view stem = without_md(wanted.str());
    const std::string_view name = without_md(file_name_of(wanted.str()));
    std::string candidate(name);
    // Keeps the manner of the old link: [[Old.md]] becomes [[New.md]], while [[Old]] becomes
    // [[New]]. The fallback path has its ".md" removed either way.
    if (chars::ends_with_ascii_nocase(link.target, ".md")) candidate += ".md";
    // The replacement may be the target itself (no text finds a root note from a folder that
    // holds a note of the same name): then it does not resolve to the note and is refused below.
    const std::string replacement =
        context.after().resolve(candidate, place) == wanted ? candidate : std::string(stem);

    const auto [start, end] = target_span(inner);
    // Only the target is exchanged, so "Old#Part|alias" becomes "New#Part|alias".
    const std::string new_inner =
        std::string(inner.substr(0, start)) + replacement + std::string(inner.substr(end));
    // Two separate conditions: the text must parse back to the same link, and the replacement must
    // lead to the wanted note. If either fails, the old text stays and the link is reported.
    if (!reads_back(new_inner, link, replacement) || context.after().resolve(replacement, place) != wanted) {
      out.refused.push_back("[[" + std::string(inner) + "]]");
      if (renamed != nullptr) ++out.refused_to_renamed;
      continue;
    }
    // This subtraction needs `inner` to be a view into `text` itself. A scanner that returned
    // views of a copy would make the offset meaningless.
    const std::size_t offset = static_cast<std::size_t>(inner.data() - text.data());
    edits.push_back({offset + start, offset + end, replacement});
    ++out.edits;
    if (renamed != nullptr) ++out.edits_to_renamed;
  }
  out.text = apply_edits(text, edits);
  return out;
}

WikilinkRewrite rewrite_wikilinks(std::string_view text, const VaultPath& path, std::span<const VaultPath> notes,
                                  std::span<const VaultPathRemap> renames) {
  // Builds both resolvers for this one call. When many notes are rewritten for the same move,
  // share one RenameContext instead.
  return rewrite_wikilinks(text, path, RenameContext(std::vector<VaultPath>(notes.begin(), notes.end()), renames));
}

// Works in two stages. Paths the target may stand for are tried first, in order; only if none
// exists now is the file looked up by name. The result is a path relative to `after`, or a bare
// name if the link was written as one and the new name is free.
std::optional<NewDestination> new_link_destination(const VaultStorage& storage, std::string_view attachment_folder,
                                                   const NameKeyGroups& groups, const VaultPath& current,
                                                   const VaultPath& after, const MarkdownLinkRef& ref,
                                                   const PendingMove& move, const std::optional<VaultPath>& only) {
  const std::string suffix(suffix_of(ref.target));
  auto concerned = [&](const VaultPath& file) {
    return is_attachment_path(file_name_of(file.str())) && (!only || *only == file);
  };
  auto relative_to = [&](const VaultPath& file) {
    return NewDestination{relative_path_from_note(after, file), suffix};
  };

  const std::vector<VaultPath> now = link_target_candidates(current, ref.target, attachment_folder);
  for (std::size_t k = 0; k < now.size(); ++k) {
    if (!storage.vault_file_exists(now[k])) continue;
    const VaultPath& file = now[k];
    // The first existing candidate settles which file the link means. If that file is not
    // concerned, the later candidates and the name lookup must not be tried.
    if (!concerned(file)) return std::nullopt;
    const VaultPath moved = remap_path_for_move(move, file);
    const std::vector<VaultPath> later = link_target_candidates(after, ref.target, attachment_folder);
    // A wikilink takes the first candidate that will exist. A Markdown reference is tested only at
    // the position k that matched before. If nothing is found this stays empty, differs from
    // `moved`, and a relative path is written.
    std::optional<VaultPath> check;
    if (ref.wikilink) {
      for (const VaultPath& candidate : later) {
        if (exists_after_move(move, storage, candidate)) {
          check = candidate;
          break;
        }
      }
    } else if (k < later.size() && exists_after_move(move, storage, later[k])) {
      check = later[k];
    }
    if (check == moved) return std::nullopt;  // the link as written still reaches the file
    return relative_to(moved);
  }

  const std::optional<VaultPath> found = find_attachment_by_name(current, ref.target, groups);
  if (!found || !concerned(*found)) return std::nullopt;
  const VaultPath moved = remap_path_for_move(move, *found);
  const std::string_view new_name = file_name_of(moved.str());
  // A link by bare name still finds the file when its name stays.
  if (eq_name_key_str(new_name, file_name_of(found->str()))) return std::nullopt;
  // Cuts off the suffix. find_first_of gives npos when there is none, and min turns that into the
  // full length: "a.png?v=1" is cut at 5, and "a.png" is kept whole at 5.
  std::string_view path_part = std::string_view(ref.target).substr(0, std::min(ref.target.find_first_of("#?"), ref.target.size()));
  while (path_part.starts_with('<')) path_part.remove_prefix(1);
  while (path_part.ends_with('>')) path_part.remove_suffix(1);
  // A target written with a folder gets a full relative path, not a bare name.
  if (path_part.find('/') != npos) return relative_to(moved);
  auto group = groups.find(name_key_of(new_name));
  // The file itself may be in the group for its new name, so only a different path counts as a
  // clash.
  const bool taken = group != groups.end() && std::any_of(group->second.begin(), group->second.end(),
                                                           [&](const VaultPath& other) { return other != *found; });
  if (taken) return relative_to(moved);  // another file already has that name
  // The bare name "my pic.png" goes into a Markdown reference as "my%20pic.png" and into a
  // wikilink unchanged.
  return NewDestination{ref.wikilink ? std::string(new_name) : encode_spaces(new_name), suffix};
}

std::optional<std::string> rewrite_link_target(const VaultStorage& storage, std::string_view attachment_folder,
                                               const NameKeyGroups& groups, const VaultPath& current,
                                               const VaultPath& after, const MarkdownLinkRef& ref,
                                               const PendingMove& move, const std::optional<VaultPath>& only) {
  auto destination = new_link_destination(storage, attachment_folder, groups, current, after, ref, move, only);
  if (!destination) return std::nullopt;
  // Plain joining: unlike written_destination, this adds no "<" and ">" and refuses nothing.
  return destination->path + destination->suffix;
}

std::optional<std::string> written_destination(const MarkdownLinkRef& ref, std::string_view path_part,
                                               std::string_view suffix) {
  // A "#" or "?" in the path would be read as the start of the suffix. Outer white space and line
  // breaks are refused as well, and so is an empty path.
  if (path_part.empty() || path_part.find_first_of("#?\r\n") != npos || trim_white_space(path_part) != path_part)
    return std::nullopt;
  std::string destination = std::string(path_part) + std::string(suffix);
  // A final "]" is refused too: followed by the closing "]]" it makes "]]]", and the target would
  // end one character early.
  if (ref.wikilink) {
    // An embed's target ends at the first "|" or "]]".
    if (destination.find('|') != npos || destination.find("]]") != npos || destination.ends_with(']'))
      return std::nullopt;
    return destination;
  }
  // An inline destination ends at the first ")"; between "<" and ">", at the first ">".
  if (destination.find(')') != npos) return std::nullopt;
  // White space in a plain destination calls for brackets, so "my pic.png" becomes "<my pic.png>".
  // A reference that is already angled gets its text back without a second pair.
  if (ref.angled || has_white_space(destination)) {
    if (destination.find_first_of("<>") != npos) return std::nullopt;
    return ref.angled ? destination : "<" + destination + ">";
  }
  // Without white space no brackets are added, so a leading "<" would be taken for the start of
  // the angled form.
  if (destination.starts_with('<')) return std::nullopt;
  return destination;
}

MarkdownRewrite rewrite_markdown_links(std::string_view text, const VaultStorage& storage,
                                       std::string_view attachment_folder, const NameKeyGroups& groups,
                                       const VaultPath& current, const VaultPath& after, const PendingMove& move,
                                       const std::optional<VaultPath>& only) {
  MarkdownRewrite out;
  const std::vector<MarkdownLinkRef> refs = markdown_link_refs(text);
  // Counted in a pass of its own, before the rewrite, so the number covers attachment references
  // that need no edit and is not narrowed by `only`.
  for (const MarkdownLinkRef& ref : refs) {
    auto target = resolve_file_target(storage, current, ref.target, attachment_folder, groups);
    if (target && is_attachment_path(file_name_of(target->str()))) ++out.attachment_refs;
  }
  std::vector<Edit> edits;
  // Running backwards also means that `refused` lists destinations from the last to the first.
  for (auto ref = refs.rbegin(); ref != refs.rend(); ++ref) {
    auto destination = new_link_destination(storage, attachment_folder, groups, current, after, *ref, move, only);
    if (!destination) continue;
    auto written = written_destination(*ref, destination->path, destination->suffix);
    if (!written) {
      out.refused.push_back(ref->target);
      continue;
    }
    // A destination that comes out exactly as written is not counted as an edit.
    if (*written == ref->target) continue;
    edits.push_back({ref->start, ref->end, std::move(*written)});
    ++out.edits;
  }
  out.text = apply_edits(text, edits);
  return out;
}

}  // namespace mf
