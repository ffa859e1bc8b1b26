/*
 * Parses the inside of wikilinks and resolves their targets to notes in a vault listing. Both
 * sides are reduced to comparable keys, folded and without a final ".md", and the keys are
 * compared. wikilink_lookup_key turns a written target into such a key; a key without "/" is then
 * looked up by note name, one with "/" by path. The opposite direction, from a note to the text of
 * a link, uses the same keys to find out whether the bare name is unique.
 */
#include "core/markdown/wikilink.h"

#include <algorithm>

#include "core/base/name_key.h"
#include "core/vault/chars.h"
#include "core/vault/name.h"

namespace mf {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// A path without "/" is its own last component; one that ends in "/" has an empty one.
std::string_view last_component(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == npos ? path : path.substr(slash + 1);
}

// Removes one suffix only, so "a.md.md" becomes "a.md". The comparison is exact and expects a key
// that is already lower-cased.
void drop_md(std::string& key) {
  if (key.ends_with(".md")) {
    key.resize(key.size() - 3);
  }
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// link_key into a buffer that is reused across a walk over the listing, so that ASCII paths
// (the common case) cost no allocation.
void link_key_into(std::string_view text, std::string& out) {
  // Both branches have to give the key that link_key gives, since the callers compare the result
  // with keys made there.
  if (is_ascii(text)) {
    out.assign(text);
    for (char& c : out) {
      c = chars::ascii_lower(c);
    }
  } else {
    out = name_key_of(text);
  }
  drop_md(out);
}

// "dir/sub/note" gives "dir/sub"; a note at the top level gives an empty key.
std::string folder_of_key(std::string key) {
  std::size_t slash = key.rfind('/');
  if (slash == npos || slash == 0) {
    return {};
  }
  key.resize(slash);
  return key;
}

// The joined path of a "./" or "../" target seen from the source's folder; none when it climbs
// above the vault root.
std::optional<std::string> join_relative(std::string_view target, const VaultPath& source) {
  // The parts are views into `source` and `target`; they are joined into an owned string before
  // the function returns. From "a/b/n.md" the target "../x" starts with the parts a and b, drops b
  // and yields "a/x".
  std::vector<std::string_view> parts;
  std::string_view src = source.str();
  for (std::size_t pos = 0; pos <= src.size();) {
    std::size_t slash = src.find('/', pos);
    if (slash == npos) {
      break;  // the last component is the note itself
    }
    parts.push_back(src.substr(pos, slash - pos));
    pos = slash + 1;
  }
  for (std::size_t pos = 0; pos <= target.size();) {
    std::size_t slash = target.find('/', pos);
    std::size_t stop = slash == npos ? target.size() : slash;
    std::string_view part = target.substr(pos, stop - pos);
    if (part == "..") {
      // Nothing is left to climb out of, so the target lies above the root.
      if (parts.empty()) {
        return std::nullopt;
      }
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == npos) {
      break;
    }
    pos = slash + 1;
  }
  std::string joined;
  for (std::string_view part : parts) {
    if (!joined.empty()) {
      joined += '/';
    }
    joined += part;
  }
  return joined;
}

// Shorter first, then byte-wise smaller.
bool shorter_path(const VaultPath& a, const VaultPath& b) {
  if (a.str().size() != b.str().size()) {
    return a.str().size() < b.str().size();
  }
  return a.str() < b.str();
}

// Of the notes with this name, one in the folder of the source wins over any other; among equals
// shorter_path decides. The result therefore does not depend on the order of the listing, as long
// as its paths are distinct.
std::optional<VaultPath> resolve_by_name(const std::string& key, const VaultPath& source,
                                         std::span<const VaultPath> notes) {
  std::string scratch;
  const VaultPath* best = nullptr;
  bool best_here = false;
  std::optional<std::string> source_folder;
  for (const VaultPath& note : notes) {
    link_key_into(last_component(note.str()), scratch);
    if (scratch != key) {
      continue;
    }
    // Computed at the first name that matches, so a walk without a match never pays for it.
    if (!source_folder) {
      source_folder = link_folder_key(source);
    }
    bool here = link_folder_key(note) == *source_folder;
    if (best == nullptr || (here && !best_here) ||
        (here == best_here && shorter_path(note, *best))) {
      best = &note;
      best_here = here;
    }
  }
  if (best == nullptr) {
    return std::nullopt;
  }
  return *best;
}

// An exact path is returned at once. Otherwise the shortest path that ends in the key is taken, so
// "b/c" can find "a/b/c.md".
std::optional<VaultPath> resolve_by_path(const std::string& key, std::span<const VaultPath> notes) {
  std::string scratch;
  const VaultPath* best_suffix = nullptr;
  for (const VaultPath& note : notes) {
    link_key_into(note.str(), scratch);
    if (scratch == key) {
      return note;
    }
    // The match has to begin right after a "/": the key "b/c" fits "a/b/c" but not "ab/c". The
    // size test comes first because it keeps the index of that "/" in range.
    if (scratch.size() > key.size() && scratch.ends_with(key) &&
        scratch[scratch.size() - key.size() - 1] == '/' &&
        (best_suffix == nullptr || shorter_path(note, *best_suffix))) {
      best_suffix = &note;
    }
  }
  if (best_suffix == nullptr) {
    return std::nullopt;
  }
  return *best_suffix;
}

}  // namespace

std::string name_key(std::string_view text) {
  return name_key_of(text);
}

std::string link_key(std::string_view text) {
  std::string key = name_key_of(text);
  drop_md(key);
  return key;
}

std::string note_link_key(const VaultPath& path) {
  return link_key(last_component(path.str()));
}

// Ignores any folder written in the target: "dir/Note.md" and "Note" give the same key.
std::string link_name_key(std::string_view target) {
  return link_key(last_component(trim_white_space(target)));
}

std::string link_folder_key(const VaultPath& path) {
  return folder_of_key(link_key(path.str()));
}

// Splits at the first "|" before looking for "#", so a "#" inside the alias is not taken for a
// heading. The alias is kept untrimmed, and it is set even when nothing follows the bar, while
// target and heading are trimmed.
WikiLink parse_wikilink(std::string_view inner) {
  WikiLink link;
  std::string_view target_part = inner;
  if (std::size_t bar = inner.find('|'); bar != npos) {
    link.alias = std::string(inner.substr(bar + 1));
    target_part = inner.substr(0, bar);
    // In a table the bar is escaped: "Table\|Alias" has the target "Table", not "Table\".
    if (target_part.ends_with('\\')) {
      target_part.remove_suffix(1);
    }
  }
  if (std::size_t hash = target_part.find('#'); hash != npos) {
    link.heading = std::string(trim_white_space(target_part.substr(hash + 1)));
    target_part = target_part.substr(0, hash);
  }
  link.target = std::string(trim_white_space(target_part));
  return link;
}

// Gives no key for a blank target, for one that climbs above the root, and for one of which
// nothing remains, such as "/".
std::optional<std::string> wikilink_lookup_key(std::string_view target, const VaultPath& source) {
  std::string_view trimmed = trim_white_space(target);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  std::string written;
  if (trimmed.starts_with("./") || trimmed.starts_with("../")) {
    std::optional<std::string> joined = join_relative(trimmed, source);
    if (!joined) {
      return std::nullopt;
    }
    written = std::move(*joined);
  } else {
    // Leading slashes are dropped, so "/dir/note" gives the same key as "dir/note".
    std::size_t first = trimmed.find_first_not_of('/');
    written = first == npos ? std::string() : std::string(trimmed.substr(first));
  }
  std::string key = link_key(written);
  if (key.empty()) {
    return std::nullopt;
  }
  return key;
}

std::optional<VaultPath> resolve_wikilink_target(std::string_view target, const VaultPath& source,
                                                 std::span<const VaultPath> notes) {
  std::optional<std::string> key = wikilink_lookup_key(target, source);
  if (!key) {
    return std::nullopt;
  }
  // The written form no longer matters here: "/note" has become "note" and is looked up by name
  // like a bare target.
  if (key->find('/') == npos) {
    return resolve_by_name(*key, source, notes);
  }
  return resolve_by_path(*key, notes);
}

// Returns the bare name when at most one listed note has it, otherwise the whole path. The count
// takes in `note` itself if it is listed, hence the limit of one. Letter case is kept, as the text
// is cut from the path and not from the key.
std::string wikilink_target_for_path(const VaultPath& note, std::span<const VaultPath> notes) {
  std::string_view name = last_component(note.str());
  std::string key = link_key(name);
  std::string scratch;
  std::size_t same = 0;
  for (const VaultPath& listed : notes) {
    link_key_into(last_component(listed.str()), scratch);
    // The second match settles the answer, so the rest of the listing need not be read.
    if (scratch == key && ++same > 1) {
      break;
    }
  }
  std::string text(same > 1 ? std::string_view(note.str()) : name);
  if (chars::ends_with_ascii_nocase(text, ".md")) {
    text.resize(text.size() - 3);
  }
  return text;
}

// These keys keep the file extension, unlike link keys, so "a.md" and "a.png" fall into different
// groups. The root is left out because it has no name.
NameKeyGroups group_paths_by_name_key(std::span<const VaultPath> paths) {
  NameKeyGroups groups;
  for (const VaultPath& path : paths) {
    if (path.is_root()) {
      continue;
    }
    groups[name_key_of(last_component(path.str()))].push_back(path);
  }
  for (auto& [key, group] : groups) {
    if (group.size() > 1) {
      // The stable sort keeps paths that lowercase_order treats as equal in the order they were
      // given.
      std::stable_sort(group.begin(), group.end(),
                       [](const VaultPath& a, const VaultPath& b) { return lowercase_order(a, b); });
    }
  }
  return groups;
}

// Gives one entry per inner text, in the same order and with duplicates kept.
std::vector<IndexedLink> collect_indexed_links(std::span<const std::string_view> inners) {
  std::vector<IndexedLink> links;
  links.reserve(inners.size());
  for (std::string_view inner : inners) {
    WikiLink parsed = parse_wikilink(inner);
    // The key is made before the next statement moves the target out of `parsed`.
    std::string key = link_name_key(parsed.target);
    links.push_back({std::move(parsed.target), std::move(key)});
  }
  return links;
}

}  // namespace mf
