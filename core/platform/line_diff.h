#pragma once

// A minimal line diff (Myers' O(ND) algorithm in linear space, no time limit). Lines are equal
// when their texts are byte-equal.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mf {

// A run of equal lines: old_lines[old_start + k] == new_lines[new_start + k] for k < length.
struct EqualRun {
  std::size_t old_start = 0;
  std::size_t new_start = 0;
  std::size_t length = 0;
  bool operator==(const EqualRun&) const = default;
};

enum class DiffOpKind { Equal, Delete, Insert, Replace };

// One step of the edit script: old lines [old_start, old_start + old_len) become new lines
// [new_start, new_start + new_len). Equal: both lengths equal; Delete: new_len 0; Insert:
// old_len 0; Replace: both non-zero (a deletion next to an insertion).
struct DiffOp {
  DiffOpKind kind = DiffOpKind::Equal;
  std::size_t old_start = 0;
  std::size_t old_len = 0;
  std::size_t new_start = 0;
  std::size_t new_len = 0;
  bool operator==(const DiffOp&) const = default;
};

// The runs of equal lines of a minimal edit script, in order; adjacent runs are merged.
std::vector<EqualRun> diff_equal_runs(std::span<const std::string_view> old_lines,
                                      std::span<const std::string_view> new_lines);
std::vector<EqualRun> diff_equal_runs(std::span<const std::string> old_lines,
                                      std::span<const std::string> new_lines);

// The full edit script covering both sides from start to end, in order.
std::vector<DiffOp> diff_edit_script(std::span<const std::string_view> old_lines,
                                     std::span<const std::string_view> new_lines);
std::vector<DiffOp> diff_edit_script(std::span<const std::string> old_lines,
                                     std::span<const std::string> new_lines);

// The edit script implied by equal runs over sides of the given lengths.
std::vector<DiffOp> edit_script_from_runs(const std::vector<EqualRun>& runs, std::size_t old_size,
                                          std::size_t new_size);

}  // namespace mf
