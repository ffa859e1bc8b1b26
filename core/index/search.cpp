/*
 * Turns a query into distinct terms and finds the notes that hold each of them. A search brings
 * the index up to date, asks the store if there is one, and scans the notes in memory when there
 * is no store or its search fails. The in-memory path folds titles and bodies the same way as the
 * terms, ranks the matches, and builds hits only for those within the limit.
 */
#include "core/index/search.h"

#include <algorithm>
#include <utility>

#include "core/base/name_key.h"
#include "core/log/log.h"
#include "core/markdown/white_space.h"
#include "core/vault/name.h"

namespace mf {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// `terms` and `folded` grow together: the first keeps the spelling for the caller, the second
// serves only to spot repeats. Of several terms with the same fold the first one's spelling stays.
void offer_term(std::vector<std::string>& terms, std::vector<std::u32string>& folded, std::string_view piece) {
  const std::string_view term = trim_white_space(piece);
  if (term.empty()) return;
  std::u32string key = search_fold(term);
  if (std::find(folded.begin(), folded.end(), key) != folded.end()) return;
  terms.emplace_back(term);
  folded.push_back(std::move(key));
}

// Runs of white space and white space at the ends yield empty pieces, which offer_term drops, so
// they need no handling here.
void offer_words(std::vector<std::string>& terms, std::vector<std::u32string>& folded, std::string_view text) {
  while (!text.empty()) {
    const std::size_t space = find_white_space(text);
    offer_term(terms, folded, text.substr(0, space));
    if (space == npos) return;
    // Past the white-space character (one scalar; the rest is trimmed off the next piece).
    std::size_t next = space + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    // For U+3000, three bytes in UTF-8, `next` is space + 3. Stopping at space + 1 would leave the
    // next piece starting in the middle of a character.
    text.remove_prefix(next);
  }
}

// The note's place among the matches: title matches first, then the newest, notes without a time
// after all others, then by path.
struct Ranked {
  // Both pointers lead into the index's notes, so a Ranked is valid only while those are left
  // unchanged.
  const std::string* path;
  const IndexedNote* note;
  bool title_match;
};

// A title match without a time still comes before a text match written just now. The path decides
// last, so notes with different paths never tie and the unstable partial_sort gives a repeatable
// order.
bool ranks_before(const Ranked& a, const Ranked& b) {
  if (a.title_match != b.title_match) return a.title_match;
  const auto& ma = a.note->modified_ms;
  const auto& mb = b.note->modified_ms;
  if (ma.has_value() != mb.has_value()) return ma.has_value();
  if (ma && *ma != *mb) return *ma > *mb;
  return *a.path < *b.path;
}

// A failure of the store's search is logged, each distinct text once for the index.
void log_search_failure(IndexState& index, const std::string& text) {
  if (index.search_failure_logged == text) return;
  index.search_failure_logged = text;
  write_log(LogLevel::Warn, "index_search_failed", text);
}

}  // namespace

// A quote also ends the word before it: ab"c d"ef gives the terms ab, c d and ef. The views in
// `rest` point into `text`, which therefore has to outlive the loop.
std::vector<std::string> parse_search_query(std::string_view query) {
  const std::string text = nfc_key(query);
  std::string_view rest = text;
  std::vector<std::string> terms;
  std::vector<std::u32string> folded;
  while (true) {
    const std::size_t open = rest.find('"');
    if (open == npos) {
      offer_words(terms, folded, rest);
      break;
    }
    offer_words(terms, folded, rest.substr(0, open));
    rest.remove_prefix(open + 1);
    const std::size_t close = rest.find('"');
    // Without a closing quote `close` is npos, and substr then takes everything that is left.
    offer_term(terms, folded, rest.substr(0, close));
    if (close == npos) break;
    rest.remove_prefix(close + 1);
  }
  return terms;
}

std::vector<SearchHit> search_index_in_memory(const IndexState& index, std::span<const std::string> terms,
                                              std::size_t limit) {
  std::vector<std::u32string> folded_terms;
  for (const auto& term : terms) folded_terms.push_back(search_fold(term));

  std::vector<Ranked> matches;
  for (const auto& [path, note] : index.notes) {
    const std::u32string title = search_fold(nfc_key(note.search_title));
    std::u32string body;
    bool body_folded = false;
    bool all = true;
    bool title_match = false;
    for (const auto& term : folded_terms) {
      if (title.find(term) != npos) {
        title_match = true;
        continue;
      }
      // The body is folded at most once per note, and only when some term is not in the title; a
      // note whose title holds every term costs no body work.
      if (!body_folded) {
        body = search_fold(nfc_key(note.body));
        body_folded = true;
      }
      if (body.find(term) == npos) {
        all = false;
        break;
      }
    }
    if (!all) continue;
    matches.push_back({&path, &note, title_match});
  }
  // Capping the count first keeps the iterator below within the vector even for kNoSearchLimit.
  // Only the first `count` matches are put in order.
  const std::size_t count = std::min(limit, matches.size());
  std::partial_sort(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(count), matches.end(),
                    ranks_before);
  std::vector<SearchHit> hits;
  hits.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    hits.push_back(build_search_hit(*matches[i].path, matches[i].note->search_title, matches[i].note->body, terms));
  }
  return hits;
}

std::vector<SearchHit> search_refreshed_index(IndexState& index, std::span<const std::string> terms,
                                              std::size_t limit) {
  if (terms.empty()) return {};
  if (index.store) {
    auto found = index.store->search(terms, limit);
    // An empty answer is a success too and is returned as it is; only an error leads to the search
    // in memory.
    if (found) return std::move(*found);
    log_search_failure(index, found.error());
  }
  return search_index_in_memory(index, terms, limit);
}

std::vector<SearchHit> search_index(IndexState& index, const VaultStorage& storage, const VaultScan& listing,
                                    std::span<const std::string> terms, std::size_t limit) {
  if (terms.empty()) return {};
  refresh_index(index, storage, listing);
  return search_refreshed_index(index, terms, limit);
}

std::vector<SearchHit> search_notes_core(IndexState& index, const VaultStorage& storage, const VaultScan& listing,
                                         std::string_view query, std::size_t limit) {
  const std::vector<std::string> terms = parse_search_query(query);
  return search_index(index, storage, listing, terms, limit);
}

}  // namespace mf
