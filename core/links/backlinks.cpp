#include "core/links/backlinks.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/markdown/resolver_index.h"
#include "core/markdown/scan.h"
#include "core/markdown/wikilink.h"
#include "core/text/decode.h"
#include "core/vault/name.h"

namespace mf {

namespace {

constexpr std::string_view kEllipsis = "\u2026";
constexpr std::size_t kPrefetchAhead = 8;

// Link keys to look for: one key (a note's) or many (a folder's notes'), compared directly while
// there are few.
class KeySet {
 public:
  void add(std::string key) {
    if (std::find(few_.begin(), few_.end(), key) != few_.end() || many_.contains(key)) return;
    if (few_.size() < kFew) {
      few_.push_back(std::move(key));
    } else {
      many_.insert(std::move(key));
    }
  }
  bool contains(std::string_view key) const {
    return std::find(few_.begin(), few_.end(), key) != few_.end() || (!many_.empty() && many_.contains(key));
  }
  bool empty() const { return few_.empty(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  static constexpr std::size_t kFew = 8;
  std::vector<std::string> few_;
  std::unordered_set<std::string, Hash, std::equal_to<>> many_;
};

// The listed notes that may link to some notes, those whose names have the keys, and where their
// links resolve. A link's target is resolved among the listed notes whose names have the keys:
// over those it resolves to the same note as over the whole listing whenever that note's name has
// one of the keys (every candidate, by name or by path, has the key of the name it is looked up
// by), and to none where the whole listing would give a note of another name, which is none of
// the notes asked about. One walk over the index and one over the listing find them, without
// keying the whole listing.
class LinksInto {
 public:
  template <class IsSource>
  LinksInto(const IndexState& index, const VaultScan& listing, KeySet keys, IsSource is_source)
      : keys_(std::move(keys)) {
    // The few notes with a link of those names, found without looking every listed note up.
    std::unordered_map<std::string_view, const IndexedNote*> named;
    auto ahead = index.notes.begin();
    for (std::size_t i = 0; i < kPrefetchAhead && ahead != index.notes.end(); ++i) ++ahead;
    for (const auto& [source, note] : index.notes) {
      if (ahead != index.notes.end()) {
        __builtin_prefetch(ahead->second.links.data());  // each note's links are an allocation of their own
        ++ahead;
      }
      if (std::any_of(note.links.begin(), note.links.end(),
                      [this](const IndexedLink& link) { return keys_.contains(link.name_key); })) {
        named.emplace(source, &note);
      }
    }
    if (named.empty()) return;
    std::vector<const VaultPath*> same_name;
    std::string key;
    for (std::size_t i = 0; i < listing.notes.size(); ++i) {
      // The paths' bytes lie all over the heap: ask for a later one while this one is looked at.
      if (i + kPrefetchAhead < listing.notes.size()) __builtin_prefetch(listing.notes[i + kPrefetchAhead].path.str().data());
      const VaultPath& note = listing.notes[i].path;
      const std::string_view text = note.str();
      fast_link_key_into(text.substr(text.rfind('/') + 1), key);
      if (keys_.contains(key)) same_name.push_back(&note);
      auto entry = named.find(text);
      if (entry != named.end() && is_source(note)) sources_.emplace_back(&note, entry->second);
    }
    resolver_.emplace(std::move(same_name));
  }

  // The listed notes with a link of one of the names that is_source accepted, in listing order.
  const std::vector<std::pair<const VaultPath*, const IndexedNote*>>& sources() const { return sources_; }

  // Where the link resolves when that is a note whose name has one of the keys, else null.
  const VaultPath* find(const IndexedLink& link, const VaultPath& source) const {
    return keys_.contains(link.name_key) ? find(link.target, source) : nullptr;
  }
  const VaultPath* find(std::string_view target, const VaultPath& source) const {
    return resolver_ ? resolver_->find(target, source) : nullptr;
  }

  // How many of the source's indexed links resolve to a note that `counts` accepts.
  template <class Counts>
  std::uint64_t count(const VaultPath& source, const IndexedNote& entry, Counts counts) const {
    return static_cast<std::uint64_t>(std::count_if(entry.links.begin(), entry.links.end(), [&](const IndexedLink& link) {
      const VaultPath* to = find(link, source);
      return to != nullptr && counts(*to);
    }));
  }

  // The sources with at least one counted link, and those links.
  template <class Counts>
  LinkCount total(Counts counts) const {
    LinkCount total;
    for (const auto& [source, entry] : sources_) {
      if (std::uint64_t links = count(*source, *entry, counts); links > 0) {
        ++total.notes;
        total.links += links;
      }
    }
    return total;
  }

 private:
  KeySet keys_;
  std::vector<std::pair<const VaultPath*, const IndexedNote*>> sources_;
  std::optional<WikilinkResolver> resolver_;  // over the listed notes of those names
};

LinksInto links_to(const IndexState& index, const VaultScan& listing, const VaultPath& path) {
  KeySet key;
  key.add(note_link_key(path));
  return LinksInto(index, listing, std::move(key), [&path](const VaultPath& source) { return source != path; });
}

// The excerpts of the source's lines that link to `path`, read afresh from the file.
std::vector<std::string> link_lines(const VaultStorage& storage, const VaultPath& source, const VaultPath& path,
                                    const LinksInto& to) {
  std::vector<std::string> lines;
  auto bytes = storage.read_vault_file(source);
  if (!bytes) return lines;
  const DecodedText decoded = decode_text(*bytes);
  const DecodedText::Editable* editable = decoded.editable();
  if (editable == nullptr) return lines;
  const std::string key = note_link_key(path);
  for (const WikilinkOccurrence& link : scan_wikilinks(editable->text)) {
    const std::string target = parse_wikilink(link.inner).target;
    if (link_name_key(target) != key) continue;
    const VaultPath* found = to.find(target, source);
    if (found == nullptr || *found != path) continue;
    std::string excerpt = link_line_excerpt(trim_white_space(link.line), link.inner, kExcerptChars);
    if (lines.empty() || lines.back() != excerpt) lines.push_back(std::move(excerpt));
  }
  return lines;
}

bool is_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

std::vector<Backlink> backlinks_core(const IndexState& index, const VaultStorage& storage, const VaultScan& listing,
                                     const VaultPath& path) {
  const LinksInto to = links_to(index, listing, path);
  const auto is_path = [&path](const VaultPath& found) { return found == path; };
  std::vector<Backlink> backlinks;
  for (const auto& [source, entry] : to.sources()) {
    if (std::uint64_t count = to.count(*source, *entry, is_path); count > 0) {
      backlinks.push_back({source->str(), count, link_lines(storage, *source, path, to)});
    }
  }
  return backlinks;
}

LinkCount incoming_links_core(const IndexState& index, const VaultScan& listing, const VaultPath& path) {
  return links_to(index, listing, path).total([&path](const VaultPath& found) { return found == path; });
}

FolderInfo folder_info_core(const IndexState& index, const VaultScan& listing, const VaultPath& folder) {
  FolderInfo info;
  if (folder.is_root()) {
    info.notes = listing.notes.size();  // every note is inside, so no link comes from outside
    return info;
  }
  KeySet inside_keys;
  std::string key;
  for (const ScannedNote& note : listing.notes) {
    if (!is_in_folder(note.path, folder)) continue;
    ++info.notes;
    const std::string_view text = note.path.str();
    fast_link_key_into(text.substr(text.rfind('/') + 1), key);
    inside_keys.add(key);
  }
  if (inside_keys.empty()) return info;  // nothing inside that a link could name
  const auto inside = [&folder](const VaultPath& path) { return is_in_folder(path, folder); };
  info.links = LinksInto(index, listing, std::move(inside_keys), std::not_fn(inside)).total(inside);
  return info;
}

std::string link_line_excerpt(std::string_view line, std::string_view needle, std::size_t max_chars) {
  std::vector<std::size_t> starts;  // the byte offset of each character
  starts.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (!is_continuation(line[i])) starts.push_back(i);
  }
  const std::size_t n = starts.size();
  if (n <= max_chars) return std::string(line);
  std::size_t before = 0;
  if (std::size_t at = line.find(needle); at != std::string_view::npos) {
    before = static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), at) - starts.begin());
  }
  const std::size_t half = max_chars / 2;
  const std::size_t start = std::min(n - max_chars, before > half ? before - half : 0);
  const std::size_t end = start + max_chars;
  std::string excerpt;
  if (start > 0) excerpt += kEllipsis;
  const std::size_t from = starts[start];
  const std::size_t to = end < n ? starts[end] : line.size();
  excerpt += line.substr(from, to - from);
  if (end < n) excerpt += kEllipsis;
  return excerpt;
}

nlohmann::ordered_json link_count_json(const LinkCount& count) {
  return {{"notes", count.notes}, {"links", count.links}};
}

nlohmann::ordered_json folder_info_json(const FolderInfo& info) {
  return {{"notes", info.notes}, {"links", link_count_json(info.links)}};
}

nlohmann::ordered_json backlinks_json(const std::vector<Backlink>& backlinks) {
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (const Backlink& backlink : backlinks) {
    json.push_back({{"path", backlink.path}, {"links", backlink.links}, {"lines", backlink.lines}});
  }
  return json;
}

}  // namespace mf
