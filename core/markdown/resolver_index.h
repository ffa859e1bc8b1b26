#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/vault/path.h"

namespace mf {

// link_key of the text into `out` (its old content replaced), without ICU for text of ASCII and
// Hangul syllables: for walks that key every note of a listing.
void fast_link_key_into(std::string_view text, std::string& out);

// resolve_wikilink_target over one listing, with the listing's keys computed once, for callers
// that resolve many links (link-aware moves plan over every link of many notes): a lookup costs
// the notes that share the target's name, not the whole listing. Answers are those of
// resolve_wikilink_target for the same listing.
//
// A path's link key is its folder's name key, "/", and its file name's link key (NFC and the
// root locale's lower-casing never reach across a "/"), so each folder's key is computed once
// and a note keeps only its file name's key. Keys live in one buffer and are found through one
// flat table: building costs no allocation per note.
class WikilinkResolver {
 public:
  // The listing's note paths in listing order, kept by the resolver.
  explicit WikilinkResolver(std::vector<VaultPath> notes);
  // The same without a copy: the paths must outlive the resolver.
  explicit WikilinkResolver(std::vector<const VaultPath*> notes);
  WikilinkResolver(const WikilinkResolver& other);
  WikilinkResolver& operator=(const WikilinkResolver& other);
  WikilinkResolver(WikilinkResolver&&) noexcept = default;
  WikilinkResolver& operator=(WikilinkResolver&&) noexcept = default;

  // The note the target names, as the listing spells it, or none.
  std::optional<VaultPath> resolve(std::string_view target, const VaultPath& source) const;
  // The same as a pointer to the listed path, or null.
  const VaultPath* find(std::string_view target, const VaultPath& source) const;

  std::size_t size() const { return notes_.size(); }
  const VaultPath& note(std::size_t i) const { return *notes_[i]; }
  // note_link_key of note i.
  std::string_view note_key(std::size_t i) const;

 private:
  static constexpr std::uint32_t kEnd = UINT32_MAX;

  void build();
  void link_chains();
  // The first note of the chain of notes whose file name has this link key, or kEnd.
  std::uint32_t first_named(std::string_view key) const;
  const VaultPath* by_name(std::string_view key, const VaultPath& source) const;
  const VaultPath* by_path(std::string_view key) const;

  std::vector<VaultPath> owned_;  // empty when the caller keeps the paths
  std::vector<const VaultPath*> notes_;
  // The keys of the notes' file names, one after another: key i ends at key_ends_[i].
  std::string key_bytes_;
  std::vector<std::uint32_t> key_ends_;
  std::vector<std::uint32_t> folder_of_;   // index into folder_keys_
  std::vector<std::string> folder_keys_;   // name keys of the listing's folders; [0] is the root's ""
  std::vector<std::uint32_t> next_named_;  // the next note of the same key, in listing order
  std::vector<std::uint32_t> slots_;       // open addressing by key: the first note of its chain
};

}  // namespace mf
