/*
 * Answers wikilink lookups over a fixed listing of note paths. build() gives each path a file-name
 * key and a folder index, then link_chains() threads notes with equal file-name keys into chains
 * reached through a hash table. A lookup turns the target into a key and goes to by_name when that
 * has no "/", or to by_path when it has one; each walks a single chain. The arrays refer to notes
 * by listing position, so the paths must stay as they were when the index was built.
 */
#include "core/markdown/resolver_index.h"

#include <functional>
#include <unordered_map>

#include "core/base/name_key.h"
#include "core/markdown/wikilink.h"

namespace mf {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::size_t kPrefetchAhead = 8;

std::string fast_name_key(std::string_view text) {
  std::string key;
  return append_quick_name_key(key, text) ? key : name_key(text);
}

// Looks only at the bytes from begin on, so in a shared buffer it cannot cut into the key before.
// One extension goes: "note.md.md" becomes "note.md".
void drop_md(std::string& key, std::size_t begin) {
  if (std::string_view(key).substr(begin).ends_with(".md")) {
    key.resize(key.size() - 3);
  }
}

// Shorter first, then byte-wise smaller.
bool shorter_path(const VaultPath& a, const VaultPath& b) {
  if (a.str().size() != b.str().size()) {
    return a.str().size() < b.str().size();
  }
  return a.str() < b.str();
}

}  // namespace

void fast_link_key_into(std::string_view text, std::string& out) {
  out.clear();
  if (!append_quick_name_key(out, text)) {
    out = name_key(text);
  }
  drop_md(out, 0);
}

WikilinkResolver::WikilinkResolver(std::vector<VaultPath> notes) : owned_(std::move(notes)) {
  notes_.reserve(owned_.size());
  // The pointers aim at owned_'s heap buffer. A move hands that buffer over, so the defaulted
  // moves keep them valid; a copy has to set them anew.
  for (const VaultPath& note : owned_) {
    notes_.push_back(&note);
  }
  build();
}

WikilinkResolver::WikilinkResolver(std::vector<const VaultPath*> notes) : notes_(std::move(notes)) {
  build();
}

WikilinkResolver::WikilinkResolver(const WikilinkResolver& other)
    : owned_(other.owned_),
      notes_(other.notes_),
      key_bytes_(other.key_bytes_),
      key_ends_(other.key_ends_),
      folder_of_(other.folder_of_),
      folder_keys_(other.folder_keys_),
      next_named_(other.next_named_),
      slots_(other.slots_) {
  // For borrowed paths owned_ is empty, so nothing is changed here and the copy shares the
  // caller's paths.
  for (std::size_t i = 0; i < owned_.size(); ++i) {
    notes_[i] = &owned_[i];  // the copy's own paths
  }
}

WikilinkResolver& WikilinkResolver::operator=(const WikilinkResolver& other) {
  if (this != &other) {
    *this = WikilinkResolver(other);
  }
  return *this;
}

void WikilinkResolver::build() {
  key_bytes_.reserve(notes_.size() * 24);
  key_ends_.reserve(notes_.size());
  folder_of_.reserve(notes_.size());
  // The root takes index 0 before any other folder, which lets by_path recognise a root note by
  // folder_of_ being 0.
  folder_keys_.assign(1, std::string());
  std::unordered_map<std::string_view, std::uint32_t> folder_ids;  // folder text -> its key's index
  std::string_view last_folder;  // notes of one folder mostly follow each other in a listing
  std::uint32_t last_id = 0;
  for (std::size_t i = 0; i < notes_.size(); ++i) {
    // The paths' bytes lie all over the heap: ask for a later one while this one is keyed.
    if (i + kPrefetchAhead < notes_.size()) __builtin_prefetch(notes_[i + kPrefetchAhead]->str().data());
    const std::string_view path = notes_[i]->str();
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == npos ? path : path.substr(slash + 1);
    const std::size_t begin = key_bytes_.size();
    // The fallback appends too, so this relies on a refused quick attempt leaving key_bytes_ as it
    // was.
    if (!append_quick_name_key(key_bytes_, name)) {
      key_bytes_ += name_key(name);
    }
    drop_md(key_bytes_, begin);
    key_ends_.push_back(static_cast<std::uint32_t>(key_bytes_.size()));

    const std::string_view folder = slash == npos ? std::string_view() : path.substr(0, slash);
    if (folder.empty()) {
      folder_of_.push_back(0);
      continue;
    }
    if (folder != last_folder) {
      // Folders are told apart by exact text: "a" and "A" get two indexes with equal keys, so
      // lookups must compare the keys, not the indexes.
      auto [found, added] = folder_ids.try_emplace(folder, static_cast<std::uint32_t>(folder_keys_.size()));
      if (added) {
        folder_keys_.push_back(fast_name_key(folder));
      }
      last_folder = folder;
      last_id = found->second;
    }
    folder_of_.push_back(last_id);
  }
  link_chains();
}

// With the keys "x" and "note", key_ends_ is {1, 5} and key 1 is the four bytes from 1.
std::string_view WikilinkResolver::note_key(std::size_t i) const {
  const std::uint32_t begin = i == 0 ? 0 : key_ends_[i - 1];
  return std::string_view(key_bytes_).substr(begin, key_ends_[i] - begin);
}

// Open addressing with linear probing over a table at least twice the number of notes; built from
// the back so that each chain runs in listing order.
void WikilinkResolver::link_chains() {
  // The size is a power of two so that the mask can wrap the probe: 9 notes give 32 slots. At
  // least half stay empty, even with no notes, which is what ends a probe for an absent key.
  std::size_t size = 16;
  while (size < notes_.size() * 2) size *= 2;
  slots_.assign(size, kEnd);
  next_named_.assign(notes_.size(), kEnd);
  const std::size_t mask = size - 1;
  for (std::size_t i = notes_.size(); i-- > 0;) {
    const std::string_view key = note_key(i);
    for (std::size_t slot = std::hash<std::string_view>{}(key) & mask;; slot = (slot + 1) & mask) {
      if (slots_[slot] == kEnd) {
        slots_[slot] = static_cast<std::uint32_t>(i);
        break;
      }
      // The slot's note comes later in the listing, so it becomes the successor of i. Notes 0, 2
      // and 5 of one key go in as 5, 2, 0 and leave the chain 0, 2, 5.
      if (note_key(slots_[slot]) == key) {
        next_named_[i] = slots_[slot];
        slots_[slot] = static_cast<std::uint32_t>(i);
        break;
      }
    }
  }
}

std::uint32_t WikilinkResolver::first_named(std::string_view key) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = std::hash<std::string_view>{}(key) & mask;; slot = (slot + 1) & mask) {
    if (slots_[slot] == kEnd || note_key(slots_[slot]) == key) return slots_[slot];
  }
}

std::optional<VaultPath> WikilinkResolver::resolve(std::string_view target, const VaultPath& source) const {
  const VaultPath* found = find(target, source);
  if (found == nullptr) {
    return std::nullopt;
  }
  return *found;
}

const VaultPath* WikilinkResolver::find(std::string_view target, const VaultPath& source) const {
  const std::optional<std::string> key = wikilink_lookup_key(target, source);
  if (!key) {
    return nullptr;
  }
  return key->find('/') == npos ? by_name(*key, source) : by_path(*key);
}

// A note in the source's folder wins, then the shorter path, then the byte-wise smaller. Between
// "x.md" and "a/x.md", a source in "a" gets the second and a source in "b" the first.
const VaultPath* WikilinkResolver::by_name(std::string_view key, const VaultPath& source) const {
  std::uint32_t first = first_named(key);
  if (first == kEnd) {
    return nullptr;
  }
  if (next_named_[first] == kEnd) {
    return notes_[first];
  }
  const std::string source_folder = link_folder_key(source);
  std::uint32_t best = kEnd;
  bool best_here = false;
  for (std::uint32_t i = first; i != kEnd; i = next_named_[i]) {
    bool here = folder_keys_[folder_of_[i]] == source_folder;
    if (best == kEnd || (here && !best_here) || (here == best_here && shorter_path(*notes_[i], *notes_[best]))) {
      best = i;
      best_here = here;
    }
  }
  return notes_[best];
}

// A note's path key is its folder's key, "/" and its file name's key, so only the notes named
// like the key's last component can match.
const VaultPath* WikilinkResolver::by_path(std::string_view key) const {
  std::size_t slash = key.rfind('/');
  std::string_view folder = key.substr(0, slash);
  const VaultPath* best_suffix = nullptr;
  for (std::uint32_t i = first_named(key.substr(slash + 1)); i != kEnd; i = next_named_[i]) {
    if (folder_of_[i] == 0) {
      continue;  // a note in the root has no "/" in its key
    }
    const std::string& own = folder_keys_[folder_of_[i]];
    // An exact folder ends the search, even after a suffix match; among several, the first in the
    // listing wins.
    if (own == folder) {
      return notes_[i];
    }
    // The "/" check keeps matches to whole components: folder "a" fits "p/a" but not "ba". The
    // size check must come first, or the index would wrap below zero.
    if (own.size() > folder.size() && own.ends_with(folder) && own[own.size() - folder.size() - 1] == '/' &&
        (best_suffix == nullptr || shorter_path(*notes_[i], *best_suffix))) {
      best_suffix = notes_[i];
    }
  }
  return best_suffix;
}

}  // namespace mf
