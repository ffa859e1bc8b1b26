/*
 * Keeps the rows of a full-text table in parallel structures that share one row number: records,
 * title offsets, live bits and gram postings. Adding takes the next number, and removing only
 * clears the live bit, so titles and postings of forgotten rows stay behind and each lookup has to
 * filter by live_. Compaction later hands out new numbers and rebuilds everything that holds one.
 * A hash table from path to number is built on the first path lookup and then kept in step.
 */
#include "core/index/search_rows.h"

#include <algorithm>
#include <bit>
#include <functional>

#include <string.h>

namespace mf {

namespace {

// Neither value may be a row number. A free slot ends a probe, a dropped one is stepped over.
constexpr std::uint32_t kFreeSlot = 0xFFFFFFFF;
constexpr std::uint32_t kDroppedSlot = 0xFFFFFFFE;

// Rounds up to whole words: 64 rows need one, 65 need two. Never shrinks.
void grow_to(RowBits& bits, std::size_t rows) {
  const std::size_t words = (rows + 63) / 64;
  if (bits.size() < words) bits.resize(words, 0);
}

}  // namespace

// Has to run exactly once per row, in row order, since title_at_ is indexed by row number. Offsets
// have 32 bits, which bounds the joined length of the titles.
void SearchRows::keep_title(std::string_view title) {
  title_at_.push_back(static_cast<std::uint32_t>(titles_.size()));
  titles_.append(title);
  titles_.push_back('\0');
}

// The titles "ab" and "c" lie as ab, NUL, c, NUL with offsets 0 and 3, so title 0 has length 3 - 0
// - 1 = 2. The view points into titles_ and does not survive an add, append or compaction.
std::string_view SearchRows::title(std::uint32_t number) const {
  const std::uint32_t begin = title_at_[number];
  const std::uint32_t end = number + 1 < title_at_.size() ? title_at_[number + 1] : static_cast<std::uint32_t>(titles_.size());
  return std::string_view(titles_).substr(begin, end - begin - 1);
}

void SearchRows::add(SearchRow row, std::span<const GramKey> grams) {
  const auto number = static_cast<std::uint32_t>(rows_.size());
  by_rowid_[row.rowid] = number;
  keep_title(row.title);
  row.title = std::string();
  rows_.push_back(std::move(row));
  grow_to(live_, rows_.size());
  set_row(live_, number);
  ++live_count_;
  grams_.add(number, grams);
  // Comes last because place_path may rebuild the table, which reads rows_, live_ and live_count_
  // with this row already in them.
  if (!path_slots_.empty()) place_path(number);
}

// Row n of `later` becomes first + n, and its title offset moves by the bytes already in titles_.
// Both shifts are taken before the containers grow. Forgotten rows come along too and keep their
// numbers taken.
void SearchRows::append(SearchRows&& later) {
  const auto first = static_cast<std::uint32_t>(rows_.size());
  rows_.reserve(rows_.size() + later.rows_.size());
  for (auto& row : later.rows_) rows_.push_back(std::move(row));
  const auto shift = static_cast<std::uint32_t>(titles_.size());
  for (std::uint32_t at : later.title_at_) title_at_.push_back(shift + at);
  titles_ += later.titles_;
  grow_to(live_, rows_.size());
  for (std::uint32_t r = 0; r < later.rows_.size(); ++r) {
    if (has_row(later.live_, r)) set_row(live_, first + r);
  }
  for (const auto& [rowid, number] : later.by_rowid_) by_rowid_[rowid] = first + number;
  live_count_ += later.live_count_;
  grams_.append(std::move(later.grams_), first);
  // Live bits, count and rowid map were copied, not moved, so without this `later` would still
  // claim to hold rows.
  later = SearchRows{};
  path_slots_.clear();  // made again when asked
}

void SearchRows::remove(std::int64_t rowid) {
  auto found = by_rowid_.find(rowid);
  if (found == by_rowid_.end()) return;
  const std::uint32_t number = found->second;
  by_rowid_.erase(found);
  // Must happen before the path is emptied below, as drop_path finds the slot by hashing that
  // path.
  if (!path_slots_.empty()) drop_path(number);
  // Row 70, for example, is bit 6 of word 1.
  live_[number >> 6] &= ~(std::uint64_t{1} << (number & 63));
  --live_count_;
  rows_[number].path = std::string();
}

// Several rows may share a path, so the probe goes on to a free slot instead of stopping at the
// first match. Paths are compared in full because different ones can land in the same chain.
void SearchRows::rowids_with_path(std::string_view path, std::vector<std::int64_t>& rowids) {
  if (path_slots_.empty()) make_path_slots();
  const std::size_t first = rowids.size();
  const std::size_t mask = path_slots_.size() - 1;
  for (std::size_t at = path_slot(path); path_slots_[at] != kFreeSlot; at = (at + 1) & mask) {
    const std::uint32_t number = path_slots_[at];
    if (number != kDroppedSlot && rows_[number].path == path) rowids.push_back(rows_[number].rowid);
  }
  // Sorts only what this call appended; rowids the caller already had in the vector stay in place.
  std::sort(rowids.begin() + static_cast<std::ptrdiff_t>(first), rowids.end());
}

// The mask replaces a modulo and needs a power-of-two size, which bit_ceil provides; the table
// must not be empty.
std::size_t SearchRows::path_slot(std::string_view path) const {
  return std::hash<std::string_view>{}(path) & (path_slots_.size() - 1);
}

void SearchRows::make_path_slots() {
  // At most a third full when made: made again once half full, after as many changes as half
  // the rows at least.
  path_slots_.assign(std::bit_ceil(std::max<std::size_t>(16, 3 * (live_count_ + 1))), kFreeSlot);
  // With 100 kept rows the table gets 512 slots (303 rounded up). Starting the count from zero at
  // that size keeps place_path below its half-full limit during the loop, so it does not call back
  // into here.
  path_slots_used_ = 0;
  for (std::uint32_t r = 0; r < rows_.size(); ++r) {
    if (has_row(live_, r)) place_path(r);
  }
}

// The row must already be marked live, or a rebuild would leave it out. With 16 slots the ninth
// placement triggers one, as 2 * 9 is above 16. Staying at most half full also guarantees the free
// slot at which probes end.
void SearchRows::place_path(std::uint32_t number) {
  if (2 * (path_slots_used_ + 1) > path_slots_.size()) {
    make_path_slots();  // places every kept row, this one among them
    return;
  }
  const std::size_t mask = path_slots_.size() - 1;
  std::size_t at = path_slot(rows_[number].path);
  while (path_slots_[at] != kFreeSlot) at = (at + 1) & mask;
  path_slots_[at] = number;
  ++path_slots_used_;
}

void SearchRows::drop_path(std::uint32_t number) {
  const std::size_t mask = path_slots_.size() - 1;
  for (std::size_t at = path_slot(rows_[number].path); path_slots_[at] != kFreeSlot; at = (at + 1) & mask) {
    if (path_slots_[at] == number) {
      // Marking the slot free would cut the chain and hide rows placed beyond it. The slot still
      // counts as used until the next rebuild.
      path_slots_[at] = kDroppedSlot;
      return;
    }
  }
}

std::optional<std::uint32_t> SearchRows::row_of(std::int64_t rowid) const {
  auto found = by_rowid_.find(rowid);
  if (found == by_rowid_.end()) return std::nullopt;
  return found->second;
}

bool SearchRows::numbers_of(std::span<const std::int64_t> rowids, std::vector<std::uint32_t>& numbers) const {
  numbers.clear();
  if (rowids.empty()) return true;
  // A few rows are looked up one by one; many, by a walk through the kept rows in rowid order.
  if (rowids.size() * 16 < rows_.size()) {
    // With 3200 rows, up to 199 rowids are looked up this way; from 200 on the walk is taken.
    for (std::int64_t rowid : rowids) {
      auto number = row_of(rowid);
      if (!number) return false;
      numbers.push_back(*number);
    }
    return true;
  }
  // The walk needs the rows themselves in rowid order as well. A rowid that is not kept is
  // overshot by the skip below and ends in false, with `numbers` then holding only the part found
  // so far.
  auto first = row_of(rowids.front());
  if (!first) return false;
  std::uint32_t r = *first;
  for (std::int64_t rowid : rowids) {
    while (r < rows_.size() && (!has_row(live_, r) || rows_[r].rowid < rowid)) ++r;
    if (r == rows_.size() || rows_[r].rowid != rowid) return false;
    numbers.push_back(r);
  }
  return true;
}

std::vector<std::pair<std::int64_t, std::int64_t>> SearchRows::rowid_runs(std::size_t parts) const {
  std::vector<std::pair<std::int64_t, std::int64_t>> runs;
  if (live_count_ == 0 || parts == 0) return runs;
  // Rounding up can give fewer runs than parts: four rows in three parts make two runs of two.
  const std::size_t per_run = (live_count_ + parts - 1) / parts;
  std::size_t in_run = 0;
  for (std::uint32_t r = 0; r < rows_.size(); ++r) {
    if (!has_row(live_, r)) continue;
    // The table gives a new row a rowid above every other; rows out of that order cannot be
    // split by rowid, and are answered as none.
    if (!runs.empty() && rows_[r].rowid <= runs.back().second) return {};
    if (in_run == 0) runs.emplace_back(rows_[r].rowid, rows_[r].rowid);
    runs.back().second = rows_[r].rowid;
    if (++in_run == per_run) in_run = 0;
  }
  return runs;
}

void SearchRows::short_matches(std::span<const ShortTerm> terms, RowBits& all, RowBits& in_title) const {
  const std::size_t words = (rows_.size() + 63) / 64;
  // Starting from the live rows removes forgotten ones from the result, even where the postings
  // still mark them. Without terms, every live row is the answer.
  all = live_;
  all.resize(words, 0);
  in_title.assign(words, 0);
  RowBits holds;
  for (const ShortTerm& term : terms) {
    holds.assign(words, 0);
    grams_.mark(term.gram, holds);
    // The titles that hold the term: one search through all of them.
    const char* const base = titles_.data();
    std::size_t from = 0;
    while (from < titles_.size() && !term.folded.empty()) {
      const void* hit = ::memmem(base + from, titles_.size() - from, term.folded.data(), term.folded.size());
      if (hit == nullptr) break;
      const auto at = static_cast<std::uint32_t>(static_cast<const char*>(hit) - base);
      // The last title that begins at or before the hit. With offsets 0, 3 and 9, a hit at 4
      // belongs to row 1.
      const auto r = static_cast<std::uint32_t>(std::upper_bound(title_at_.begin(), title_at_.end(), at) - title_at_.begin() - 1);
      if (has_row(live_, r)) {
        set_row(holds, r);
        // Set even if the row later fails another term, so in_title means something only together
        // with `all`.
        set_row(in_title, r);
      }
      // One hit per title is enough, so the search goes on at the next title.
      from = r + 1 < title_at_.size() ? title_at_[r + 1] : titles_.size();
    }
    for (std::size_t word = 0; word < words; ++word) all[word] &= holds[word];
  }
}

void SearchRows::compact_if_sparse() {
  const std::size_t dropped = rows_.size() - live_count_;
  // Kept rows are outnumbered by more than 1024 before any work is done, so small tables are not
  // rebuilt after every few removals.
  if (dropped <= live_count_ + 1024) return;
  std::vector<std::uint32_t> renumbered(rows_.size(), GramPostings::kDropped);
  std::vector<SearchRow> kept;
  kept.reserve(live_count_);
  std::string titles;
  std::vector<std::uint32_t> title_at;
  title_at.reserve(live_count_);
  for (std::uint32_t r = 0; r < rows_.size(); ++r) {
    if (!has_row(live_, r)) continue;
    renumbered[r] = static_cast<std::uint32_t>(kept.size());
    kept.push_back(std::move(rows_[r]));
    title_at.push_back(static_cast<std::uint32_t>(titles.size()));
    // title() still reads the old titles_ and title_at_, so the new ones may be moved in only
    // after the loop.
    titles.append(title(r));
    titles.push_back('\0');
  }
  rows_ = std::move(kept);
  titles_ = std::move(titles);
  title_at_ = std::move(title_at);
  grams_.renumber(renumbered, static_cast<std::uint32_t>(rows_.size()));
  live_.assign((rows_.size() + 63) / 64, 0);
  by_rowid_.clear();
  for (std::uint32_t r = 0; r < rows_.size(); ++r) {
    set_row(live_, r);
    by_rowid_[rows_[r].rowid] = r;
  }
  // The old slots hold old numbers. The rebuild relies on rows_ and live_ being renewed first.
  if (!path_slots_.empty()) make_path_slots();
}

// An estimate: each rowid map entry is counted as its pair plus two pointers, and a path by its
// capacity, even where a short string lies inside the row itself.
std::size_t SearchRows::memory_bytes() const {
  std::size_t bytes = rows_.capacity() * sizeof(SearchRow) + live_.capacity() * sizeof(std::uint64_t) +
                      by_rowid_.size() * (sizeof(std::pair<const std::int64_t, std::uint32_t>) + 2 * sizeof(void*)) +
                      by_rowid_.bucket_count() * sizeof(void*) + grams_.memory_bytes() +
                      path_slots_.capacity() * sizeof(std::uint32_t);
  bytes += titles_.capacity() + title_at_.capacity() * sizeof(std::uint32_t);
  for (const SearchRow& row : rows_) bytes += row.path.capacity();
  return bytes;
}

}  // namespace mf
