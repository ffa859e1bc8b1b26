/*
 * Turns text into integer keys for single characters and adjacent pairs, and keeps for each key
 * the rows it occurs in. GramCollector draws the keys from a row's text, GramPostings::add files
 * them under the row number, and short_term_gram makes the key that mark looks up for a search
 * term. Both sides must go through the same fold, blank, unigram and bigram, or terms would miss
 * their rows. The span from collect points into the collector's own buffer, so it has to be used
 * before the next collect.
 */
#include "core/index/grams.h"

#include <bit>

#include "core/base/utf8.h"
#include "core/vault/chars.h"

namespace mf {

namespace {

constexpr char32_t fold(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// A pair keeps its first character plus one above bit 21: "ab" becomes (97 + 1) << 21 | 98. The
// plus one keeps even a pair starting with character 0 above the single characters.
constexpr GramKey unigram(char32_t c) { return c; }
// Above every unigram (characters stay below 2^21).
constexpr GramKey bigram(char32_t a, char32_t b) { return (GramKey{a} + 1) << 21 | b; }

// NUL counts as blank, so it parts characters just as a space does. The common ranges are settled
// by comparisons before the general test is asked.
bool blank(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0;
  if (c < 0x1680) return c == 0x85 || c == 0xA0;
  if (c >= 0xAC00 && c <= 0xD7A3) return false;  // Hangul syllables, most of a Korean text
  return is_unicode_white_space(c);
}

}  // namespace

std::optional<GramKey> short_term_gram(std::string_view term) {
  char32_t chars[2];
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < term.size();) {
    const chars::Scalar s = chars::next_scalar(term, pos);
    // A third character is turned away here, before it could be written past the end of chars.
    if (!s.valid || count == 2 || blank(s.value)) return std::nullopt;
    chars[count++] = fold(s.value);
    pos += s.size;
  }
  if (count == 1) return unigram(chars[0]);
  if (count == 2) return bigram(chars[0], chars[1]);
  return std::nullopt;
}

std::span<const GramKey> GramCollector::collect(std::string_view text) {
  constexpr std::size_t kTable = 8192;
  if (table_.empty()) {
    table_.assign(kTable, 0);
    stamps_.assign(kTable, 0);
    seen_.assign(0x10000, 0);
  }
  // A new stamp makes all entries of earlier calls stale at once, so the tables need no clearing
  // between texts.
  if (++stamp_ == 0) {  // wrapped: every old stamp could come back
    std::fill(stamps_.begin(), stamps_.end(), 0);
    std::fill(seen_.begin(), seen_.end(), 0);
    stamp_ = 1;
  }
  // At most two grams a character.
  if (keys_capacity_ < 2 * text.size()) {
    // A character takes at least one byte, so n bytes give at most 2n keys. Old keys are not
    // copied, since every call fills the buffer from its start.
    keys_capacity_ = 2 * text.size();
    keys_ = std::make_unique<GramKey[]>(keys_capacity_);
  }
  GramKey* const out = keys_.get();
  std::size_t count = 0;
  std::uint64_t* const table = table_.data();
  std::uint32_t* const stamps = stamps_.data();
  std::uint32_t* const seen = seen_.data();
  const std::uint32_t stamp = stamp_;
  // Most repeats are caught by one look into a small table; the few that slip past it (two grams
  // of the same slot) are dropped by GramPostings.
  auto insert = [&](GramKey key) {
    // The shift by 51 leaves 13 bits, a slot from 0 to 8191; it must change together with kTable.
    const std::size_t at = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 51);
    if (stamps[at] == stamp && table[at] == key) return;
    stamps[at] = stamp;
    table[at] = key;
    out[count++] = key;
  };
  // Characters of the Basic Multilingual Plane are told apart by a table of their own.
  auto insert_unigram = [&](char32_t c) {
    if (c < 0x10000) {
      if (seen[c] == stamp) return;
      seen[c] = stamp;
      out[count++] = unigram(c);
      return;
    }
    insert(unigram(c));
  };

  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  char32_t previous = 0;
  bool has_previous = false;
  for (std::size_t pos = 0; pos < size;) {
    char32_t c;
    // Plain ASCII and well-formed three-byte characters are decoded in place. Overlong forms (E0
    // before a byte below A0) and surrogates (ED before A0 or above) fail the second test and go
    // to next_scalar_lossy with all the rest.
    const unsigned char byte = bytes[pos];
    if (byte < 0x80) {
      c = fold(byte);
      ++pos;
    } else if ((byte & 0xF0) == 0xE0 && pos + 2 < size && (bytes[pos + 1] & 0xC0) == 0x80 &&
               (bytes[pos + 2] & 0xC0) == 0x80 && (byte != 0xE0 || bytes[pos + 1] >= 0xA0) &&
               (byte != 0xED || bytes[pos + 1] < 0xA0)) {
      // Three bytes, the form of Hangul and most other scripts here.
      c = (char32_t{byte & 0x0Fu} << 12) | (char32_t{bytes[pos + 1] & 0x3Fu} << 6) | (bytes[pos + 2] & 0x3Fu);
      pos += 3;
    } else {
      c = next_scalar_lossy(text, pos);
    }
    if (blank(c)) {
      // No pair may span a blank: "Ab a" gives a, b and the pair ab, while the second a is dropped
      // as already seen.
      has_previous = false;
      continue;
    }
    insert_unigram(c);
    if (has_previous) insert(bigram(previous, c));
    previous = c;
    has_previous = true;
  }
  return {out, count};
}

std::string like_folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Going byte by byte is enough, because every byte of a longer UTF-8 character is 0x80 or
    // above.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

namespace {

// The mask is the table size less one, which works only while the size is a power of two.
std::size_t slot_of(GramKey gram, std::size_t mask) {
  return static_cast<std::size_t>((gram * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}

// Writes seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes AC
// 02.
void put_varint(std::vector<std::uint8_t>& out, std::uint32_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

// The bytes of the first varint.
std::size_t varint_size(const std::vector<std::uint8_t>& bytes) {
  std::size_t n = 0;
  while (n < bytes.size() && (bytes[n] & 0x80)) ++n;
  return n + 1;
}

}  // namespace

GramPostings::List& GramPostings::list_of(GramKey gram) {
  // Keeps the table at most half full, so that a probe always ends at an empty slot; the 33rd gram
  // grows it from 64 to 128. The slots are rebuilt from keys_, while the lists stay where they
  // are.
  if (table_.empty() || (lists_.size() + 1) * 2 > table_.size()) {
    std::vector<std::uint32_t> table(std::max<std::size_t>(64, table_.size() * 2), 0);
    const std::size_t mask = table.size() - 1;
    for (std::uint32_t i = 0; i < keys_.size(); ++i) {
      std::size_t at = slot_of(keys_[i], mask);
      while (table[at] != 0) at = (at + 1) & mask;
      table[at] = i + 1;
    }
    table_ = std::move(table);
  }
  const std::size_t mask = table_.size() - 1;
  std::size_t at = slot_of(gram, mask);
  while (table_[at] != 0) {
    if (keys_[table_[at] - 1] == gram) return lists_[table_[at] - 1];
    at = (at + 1) & mask;
  }
  keys_.push_back(gram);
  // May move all lists, so a List reference got earlier must not be used after a new gram is
  // added.
  lists_.emplace_back();
  table_[at] = static_cast<std::uint32_t>(lists_.size());
  return lists_.back();
}

const GramPostings::List* GramPostings::find(GramKey gram) const {
  if (table_.empty()) return nullptr;
  const std::size_t mask = table_.size() - 1;
  for (std::size_t at = slot_of(gram, mask); table_[at] != 0; at = (at + 1) & mask) {
    if (keys_[table_[at] - 1] == gram) return &lists_[table_[at] - 1];
  }
  return nullptr;
}

void GramPostings::make_dense(List& list, std::uint32_t rows) {
  RowBits bits((rows + 63) / 64, 0);
  // Has to run before dense is set, as each_row picks the form to read by that flag. Every row in
  // the list must be below rows, since set_row checks no bounds.
  each_row(list, [&](std::uint32_t r) { set_row(bits, r); });
  list.gaps = {};
  list.bits = std::move(bits);
  list.dense = true;
}

void GramPostings::push(List& list, std::uint32_t row, std::uint32_t rows) {
  if (list.count > 0 && list.last == row) return;  // the same gram twice in a row's text
  if (list.dense) {
    if (list.bits.size() <= row >> 6) list.bits.resize((row >> 6) + 1, 0);
    set_row(list.bits, row);
    ++list.count;
    list.last = row;
    return;
  }
  // Rows 5, 9 and 300 are stored as 5, 4 and 291, so rows must come in increasing order. With 1000
  // rows a list turns dense once it passes 1000 / 8 + 32 = 157 bytes.
  put_varint(list.gaps, list.count == 0 ? row : row - list.last);
  ++list.count;
  list.last = row;
  // Once the differences take more room than a bit per row, the bits do better.
  if (list.gaps.size() > rows / 8 + 32) make_dense(list, rows);
}

template <class Visit>
void GramPostings::each_row(const List& list, Visit&& visit) {
  if (list.dense) {
    for (std::size_t word = 0; word < list.bits.size(); ++word) {
      // w &= w - 1 clears the lowest set bit, so each turn visits one row, in increasing order.
      for (std::uint64_t w = list.bits[word]; w != 0; w &= w - 1) {
        visit(static_cast<std::uint32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(w))));
      }
    }
    return;
  }
  std::uint32_t row = 0;
  std::uint32_t value = 0;
  int shift = 0;
  bool first = true;
  for (std::uint8_t byte : list.gaps) {
    value |= std::uint32_t{byte & 0x7Fu} << shift;
    if (byte & 0x80) {
      shift += 7;
      continue;
    }
    row = first ? value : row + value;
    first = false;
    visit(row);
    value = 0;
    shift = 0;
  }
}

void GramPostings::add(std::uint32_t row, std::span<const GramKey> grams) {
  // Set first because push sizes a new bitmap by it; a row without grams is counted as well.
  rows_ = row + 1;
  for (GramKey gram : grams) push(list_of(gram), row, rows_);
}

void GramPostings::mark(GramKey gram, RowBits& bits) const {
  const List* list = find(gram);
  // An unknown gram leaves bits as they were, and the other paths only add to them, so the marks
  // of several grams can be gathered in one set.
  if (list == nullptr) return;
  if (list->dense) {
    // A dense list reaches only as far as its last growth, so it may have fewer words than bits.
    const std::size_t words = std::min(bits.size(), list->bits.size());
    for (std::size_t i = 0; i < words; ++i) bits[i] |= list->bits[i];
    return;
  }
  each_row(*list, [&](std::uint32_t row) { set_row(bits, row); });
}

void GramPostings::renumber(std::span<const std::uint32_t> renumbered, std::uint32_t rows) {
  GramPostings kept;
  for (std::size_t i = 0; i < lists_.size(); ++i) {
    List* fresh = nullptr;
    each_row(lists_[i], [&](std::uint32_t row) {
      const std::uint32_t now = row < renumbered.size() ? renumbered[row] : kDropped;
      if (now == kDropped) return;
      // The list is made at the first kept row, so a gram whose rows are all dropped disappears.
      // The pointer stays good because no other list is made during this walk.
      if (fresh == nullptr) fresh = &kept.list_of(keys_[i]);
      push(*fresh, now, now + 1);
    });
    // Releases each old list once it is copied, so the two sets are not both held in full.
    lists_[i] = List{};
  }
  // push does not touch rows_, and the last rows may hold no gram, so the count has to be given.
  kept.rows_ = rows;
  *this = std::move(kept);
}

void GramPostings::append(GramPostings&& later, std::uint32_t first) {
  const std::uint32_t rows = first + later.rows_;
  for (std::size_t i = 0; i < later.lists_.size(); ++i) {
    List& from = later.lists_[i];
    if (from.count == 0) continue;
    List& into = list_of(later.keys_[i]);
    if (from.dense && first % 64 == 0) {
      if (!into.dense) make_dense(into, rows);
      // The words line up.
      into.bits.resize(std::max(into.bits.size(), static_cast<std::size_t>(first / 64) + from.bits.size()), 0);
      // With first at 128, word w of the later list lands in word w + 2 without any shifting of
      // bits.
      for (std::size_t w = 0; w < from.bits.size(); ++w) into.bits[first / 64 + w] |= from.bits[w];
    } else if (from.dense || into.dense) {
      if (!into.dense) make_dense(into, rows);
      into.bits.resize((rows + 63) / 64, 0);
      each_row(from, [&](std::uint32_t row) { set_row(into.bits, first + row); });
    } else {
      // Only the first difference changes: it now counts from the last row before.
      std::uint32_t row0 = 0;
      for (std::size_t b = 0, shift = 0; b < from.gaps.size(); ++b, shift += 7) {
        row0 |= std::uint32_t{from.gaps[b] & 0x7Fu} << shift;
        if (!(from.gaps[b] & 0x80)) break;
      }
      // With first 64, a first row of 3 and a last row of 9 before it, the new difference is 64 +
      // 3 - 9 = 58. The differences after it are between rows that move together, so their bytes
      // are copied as they are.
      put_varint(into.gaps, into.count == 0 ? first + row0 : first + row0 - into.last);
      into.gaps.insert(into.gaps.end(), from.gaps.begin() + static_cast<std::ptrdiff_t>(varint_size(from.gaps)),
                       from.gaps.end());
      if (into.gaps.size() > rows / 8 + 32) {
        // Updated here because the continue below skips the shared update after the branches.
        into.count += from.count;
        into.last = first + from.last;
        make_dense(into, rows);
        from = List{};
        continue;
      }
    }
    into.count += from.count;
    into.last = first + from.last;
    from = List{};
  }
  rows_ = rows;
  later = GramPostings{};
}

std::size_t GramPostings::memory_bytes() const {
  // Counts capacities and not sizes, so room reserved but unused is included.
  std::size_t bytes = keys_.capacity() * sizeof(GramKey) + lists_.capacity() * sizeof(List) +
                      table_.capacity() * sizeof(std::uint32_t);
  for (const List& list : lists_) bytes += list.gaps.capacity() + list.bits.capacity() * sizeof(std::uint64_t);
  return bytes;
}

}  // namespace mf
