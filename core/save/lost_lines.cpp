/*
 * Decides which lines of a save are gone from the disk, and writes, reads and picks the records
 * that make this possible. find_lost_lines diffs the texts before and after the save to learn what
 * the user changed, then checks just those changes against line counts of the disk text. Lines the
 * save left alone are not considered, and blank lines are ignored.
 */
#include "core/save/lost_lines.h"

#include <limits>

#include "core/base/json.h"
#include "core/base/utf8.h"
#include "core/markdown/white_space.h"
#include "core/platform/line_diff.h"
#include "core/text/decode.h"

namespace mf {

namespace {

// Empty or white space only: trimming from the start leaves nothing.
bool is_blank(std::string_view line) { return trim_start_white_space(line).empty(); }

// A line that does not occur counts as 0.
std::size_t count_of(const std::unordered_map<std::string_view, std::size_t>& counts, std::string_view line) {
  auto it = counts.find(line);
  return it == counts.end() ? 0 : it->second;
}

}  // namespace

// Makes no promise about the encoding, so the texts are checked while they are escaped.
std::string write_own_save_record(const OwnSaveRecord& record) {
  return write_own_save_body(record.before, record.after, false);
}

std::string write_own_save_body(std::string_view before, std::string_view after, bool texts_are_utf8) {
  // Written directly: a megabyte note makes two megabytes of JSON, which a document tree would
  // copy and escape slowly.
  std::string out;
  // Room for the escapes too (a line break takes two bytes): a 200 MB record is not copied again.
  out.reserve(after.size() + before.size() + (after.size() + before.size()) / 16 + 64);
  // The keys stand in alphabetical order, as nlohmann::json sorts them; the tests compare the
  // bytes with that library's output.
  out += "{\"after\":";
  append_json_string(out, after, texts_are_utf8);
  out += ",\"before\":";
  append_json_string(out, before, texts_are_utf8);
  out += ",\"version\":1}";
  return out;
}

std::optional<OwnSaveRecord> parse_own_save_record(std::string_view bytes) {
  auto parsed = parse_json_strict(bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const nlohmann::json& obj = *parsed;
  auto version = obj.find("version");
  // The unsigned check comes before the value is read and turns away 1.0 and "1" as well as
  // negative numbers.
  if (version == obj.end() || !version->is_number_unsigned() || version->get<std::uint64_t>() != 1)
    return std::nullopt;
  auto before = obj.find("before");
  auto after = obj.find("after");
  if (before == obj.end() || !before->is_string() || after == obj.end() || !after->is_string())
    return std::nullopt;
  return OwnSaveRecord{before->get<std::string>(), after->get<std::string>()};
}

// The keys are views into the caller's text, which must outlive the map.
std::unordered_map<std::string_view, std::size_t> count_lines(const std::vector<std::string_view>& lines) {
  std::unordered_map<std::string_view, std::size_t> counts;
  counts.reserve(lines.size());
  for (std::string_view line : lines) ++counts[line];
  return counts;
}

std::optional<std::vector<std::uint32_t>> find_lost_lines(std::string_view before, std::string_view after,
                                                          std::string_view disk) {
  const auto before_lines = cut_lines(before);
  const auto after_lines = cut_lines(after);
  const auto disk_lines = cut_lines(disk);
  const auto disk_counts = count_lines(disk_lines);
  const auto after_counts = count_lines(after_lines);

  // Kept apart from the list because a removed line that came back has no index in the saved text,
  // yet still counts as a loss.
  bool lost = false;
  std::vector<std::uint32_t> missing;
  for (const DiffOp& op : diff_edit_script(before_lines, after_lines)) {
    if (op.kind == DiffOpKind::Equal) continue;
    for (std::size_t i = op.new_start; i < op.new_start + op.new_len; ++i) {
      std::string_view line = after_lines[i];
      // Presence is enough for an added line: one that was added twice and is on disk once is not
      // reported.
      if (is_blank(line) || disk_counts.contains(line)) continue;
      constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();
      // An index too large for 32 bits is capped instead of wrapping round to a wrong small one.
      missing.push_back(static_cast<std::uint32_t>(i < kMax ? i : kMax));
      lost = true;
    }
    for (std::size_t i = op.old_start; i < op.old_start + op.old_len; ++i) {
      std::string_view line = before_lines[i];
      if (is_blank(line)) continue;
      // Compared with what the save kept, not with zero. If the save cut "x" from two to one, two
      // on disk mean the removal was undone (2 > 1), while one on disk is fine (1 > 1 fails).
      if (count_of(disk_counts, line) > count_of(after_counts, line)) lost = true;
    }
  }
  if (!lost) return std::nullopt;
  return missing;
}

std::optional<RecordSummary> pick_latest_record(const std::vector<RecordSummary>& records) {
  const RecordSummary* best = nullptr;
  for (const RecordSummary& r : records) {
    if (r.kind != RecoveryKind::OwnSave || r.resolved_ms) continue;
    // Time decides first, then the id compared as a string; ">=" lets the later of two equal
    // entries win.
    if (best == nullptr || r.created_ms > best->created_ms ||
        (r.created_ms == best->created_ms && r.id.str() >= best->id.str()))
      best = &r;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

}  // namespace mf
