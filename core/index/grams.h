#pragma once

// The one- and two-character grams of the notes' texts, so that the notes holding a short search
// term are found without reading every text. Grams compare as SQLite's LIKE compares, which the
// store's search of short terms uses: character by character, ASCII letters without regard to
// case, every other character exactly. Grams with white space are left out, since a trimmed term
// of one or two characters never holds any.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mf {

using GramKey = std::uint64_t;

// The gram of a term of one or two characters; none for a longer or empty term, one holding white
// space or NUL, or text that is not UTF-8.
std::optional<GramKey> short_term_gram(std::string_view term);

// The grams of a UTF-8 text, in no particular order, nearly all of them once.
class GramCollector {
 public:
  std::span<const GramKey> collect(std::string_view text);

 private:
  std::unique_ptr<GramKey[]> keys_;
  std::size_t keys_capacity_ = 0;
  std::vector<std::uint64_t> table_;  // the last gram of each slot, stamped so that nothing is cleared
  std::vector<std::uint32_t> stamps_;
  std::vector<std::uint32_t> seen_;  // the stamp of each character of the BMP
  std::uint32_t stamp_ = 0;
};

// The text with its ASCII capitals made small: what LIKE compares byte for byte.
std::string like_folded(std::string_view text);

// A set of row numbers, one bit each.
using RowBits = std::vector<std::uint64_t>;

inline void set_row(RowBits& bits, std::uint32_t row) { bits[row >> 6] |= std::uint64_t{1} << (row & 63); }
inline bool has_row(const RowBits& bits, std::uint32_t row) { return (bits[row >> 6] >> (row & 63)) & 1; }

// For each gram, the rows whose text holds it. Rows are numbered from 0 and added in increasing
// order. A gram's rows are kept as differences in a few bytes each while that is smaller than
// one bit per row, and as one bit per row from then on.
class GramPostings {
 public:
  // `row` is larger than every row added before.
  void add(std::uint32_t row, std::span<const GramKey> grams);
  // Sets the bit of every row that holds the gram; `bits` covers every row added.
  void mark(GramKey gram, RowBits& bits) const;
  // The rows from now on: `renumbered[old]` is the new number of a kept row (kept rows keep
  // their order), kDropped for a row dropped; `rows` is how many there are.
  static constexpr std::uint32_t kDropped = 0xFFFFFFFF;
  void renumber(std::span<const std::uint32_t> renumbered, std::uint32_t rows);
  // Appends another set whose rows all follow this one's, numbered from `first` (at least rows();
  // fastest when a multiple of 64).
  void append(GramPostings&& later, std::uint32_t first);

  std::size_t rows() const { return rows_; }
  std::size_t memory_bytes() const;

 private:
  struct List {
    std::uint32_t count = 0;
    std::uint32_t last = 0;
    bool dense = false;
    std::vector<std::uint8_t> gaps;  // sparse: varint differences, the first from 0
    RowBits bits;                    // dense
  };
  static void push(List& list, std::uint32_t row, std::uint32_t rows);
  static void make_dense(List& list, std::uint32_t rows);
  template <class Visit>
  static void each_row(const List& list, Visit&& visit);

  // The list of a gram, made when missing; found in an open-addressing table of indexes.
  List& list_of(GramKey gram);
  const List* find(GramKey gram) const;

  std::vector<GramKey> keys_;
  std::vector<List> lists_;
  std::vector<std::uint32_t> table_;  // index into lists_ + 1; 0 is empty
  std::uint32_t rows_ = 0;            // one past the largest row added
};

}  // namespace mf
