#pragma once

// The line comparison behind lost edits, and the body of an own-save record.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/storage/recovery.h"

namespace mf {

// The body of an own save: the text a successful write replaced and the text it wrote.
struct OwnSaveRecord {
  std::string before;
  std::string after;
  friend bool operator==(const OwnSaveRecord&, const OwnSaveRecord&) = default;
};

// {"after":"…","before":"…","version":1}, compact, in exactly this order.
std::string write_own_save_record(const OwnSaveRecord& record);
// The same bytes; texts the caller knows to be valid UTF-8 (a document's texts) are not checked
// again.
std::string write_own_save_body(std::string_view before, std::string_view after, bool texts_are_utf8);
// Any JSON layout; "version" must be the unsigned integer 1, "before" and "after" strings.
std::optional<OwnSaveRecord> parse_own_save_record(std::string_view bytes);

// Every line (split at "\n" only) and its number of occurrences.
std::unordered_map<std::string_view, std::size_t> count_lines(const std::vector<std::string_view>& lines);

// The lines the disk lost of a save that turned `before` into `after`: the indexes (0-based, into
// the lines of `after`) of added or changed lines that the disk lacks. None when nothing was
// lost; an empty list when only a removed line came back more often than the save kept it.
std::optional<std::vector<std::uint32_t>> find_lost_lines(std::string_view before, std::string_view after,
                                                          std::string_view disk);

// The newest unresolved own save among a document's records: greatest created_ms, then greatest
// id, then the later one in the list. None when there is no unresolved own save.
std::optional<RecordSummary> pick_latest_record(const std::vector<RecordSummary>& records);

}  // namespace mf
