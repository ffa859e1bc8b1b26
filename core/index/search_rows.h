#pragma once

// What the store's search keeps in memory of the rows of its full-text table: each row's path,
// title, note time and size in tokens, and the grams of its text. Short terms are then answered
// from memory (only the hits' texts are read), and matches of long terms ranked without a
// lookup of each row's size.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/index/grams.h"

namespace mf {

struct SearchRow {
  std::int64_t rowid = 0;
  std::string path;
  std::string title;                        // as stored (NFC), like_folded; kept apart by SearchRows
  std::optional<std::int64_t> modified_ms;  // of the note with that path; none without one
  std::uint32_t tokens = 0;                 // the row's size in full-text tokens, all columns
};

// A short term as the rows are searched for it.
struct ShortTerm {
  GramKey gram;
  std::string folded;  // like_folded
};

class SearchRows {
 public:
  // `row.rowid` is above the rowid of every row kept.
  void add(SearchRow row, std::span<const GramKey> grams);
  // Appends rows read separately, whose rowids all follow this one's.
  void append(SearchRows&& later);
  // Forgets the row; its number stays taken until the rows are compacted.
  void remove(std::int64_t rowid);
  // Appends the rowids of the kept rows with that path (as bytes), in rowid order.
  void rowids_with_path(std::string_view path, std::vector<std::int64_t>& rowids);

  std::size_t size() const { return live_count_; }
  // The row number of a kept row.
  std::optional<std::uint32_t> row_of(std::int64_t rowid) const;
  // The row numbers of kept rows given in increasing rowid order; false when one is not kept.
  bool numbers_of(std::span<const std::int64_t> rowids, std::vector<std::uint32_t>& numbers) const;
  const SearchRow& row(std::uint32_t number) const { return rows_[number]; }
  std::string_view title(std::uint32_t number) const;

  // The kept rows, split into at most `parts` runs of about the same size: [first, last] rowids.
  // None when the rows are not in rowid order.
  std::vector<std::pair<std::int64_t, std::int64_t>> rowid_runs(std::size_t parts) const;

  // The rows whose title or text holds every term (`all`), and those whose title holds some term
  // (`in_title`), as LIKE finds them.
  void short_matches(std::span<const ShortTerm> terms, RowBits& all, RowBits& in_title) const;

  // Renumbers the rows when more numbers are taken by forgotten rows than by kept ones.
  void compact_if_sparse();

  std::size_t memory_bytes() const;

 private:
  void keep_title(std::string_view title);

  std::vector<SearchRow> rows_;  // without their titles
  // Every row's title one after another, each followed by a NUL (which no term holds), so that a
  // term is looked for in all of them at once; title_at_[n] is where row n's begins.
  std::string titles_;
  std::vector<std::uint32_t> title_at_;
  RowBits live_;
  std::size_t live_count_ = 0;
  std::unordered_map<std::int64_t, std::uint32_t> by_rowid_;
  GramPostings grams_;
  // The kept rows' numbers by the hash of their path, probed linearly; made when first asked
  // (empty until then) and made again when half full, counting the slots of forgotten rows.
  std::vector<std::uint32_t> path_slots_;
  std::size_t path_slots_used_ = 0;

  void make_path_slots();
  void place_path(std::uint32_t number);
  void drop_path(std::uint32_t number);
  std::size_t path_slot(std::string_view path) const;
};

}  // namespace mf
