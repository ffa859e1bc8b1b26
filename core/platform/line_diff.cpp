/*
 * Turns two lists of lines into the runs they share, and those runs into an edit script. The lines
 * are first replaced by ints; a recursive search then trims the common ends of a range, splits the
 * rest at a midpoint and handles both halves, recording runs in ascending order. The script
 * builder walks the runs with one cursor per side and fills the space between them with insert,
 * delete or replace steps. Results hold indices only, so they stay valid after the lines are gone.
 */
#include "core/platform/line_diff.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

namespace mf {

namespace {

using Index = std::ptrdiff_t;

// Lines become small integers so that the inner loops compare ints, not texts.
void intern(std::span<const std::string_view> old_lines, std::span<const std::string_view> new_lines,
            std::vector<int>& a, std::vector<int>& b) {
  // One map serves both sides, which is what makes equal ids mean equal texts across them. Its
  // keys are views into the caller's lines, so no text is copied.
  std::unordered_map<std::string_view, int> ids;
  ids.reserve(old_lines.size() + new_lines.size());
  auto id_of = [&](std::string_view line) {
    // The size is read before the insertion, so ids count up in order of first sight: lines x, y,
    // x become 0, 1, 0.
    auto [it, inserted] = ids.try_emplace(line, static_cast<int>(ids.size()));
    return it->second;
  };
  a.reserve(old_lines.size());
  for (auto line : old_lines) a.push_back(id_of(line));
  b.reserve(new_lines.size());
  for (auto line : new_lines) b.push_back(id_of(line));
}

class Differ {
 public:
  Differ(const std::vector<int>& a, const std::vector<int>& b) : a_(a), b_(b) {}

  // Moves the runs out, so it can be called only on an object that is being given up.
  std::vector<EqualRun> run() && {
    diff(0, static_cast<Index>(a_.size()), 0, static_cast<Index>(b_.size()));
    return std::move(runs_);
  }

 private:
  // Relies on runs arriving in ascending order, so only the last one can be extended. Both sides
  // must continue it: after {0, 0, 2}, a run at (2, 2) of length 1 makes {0, 0, 3}, but one at (2,
  // 3) stays separate because a new line lies between.
  void add_run(Index i, Index j, Index n) {
    if (n == 0) return;
    auto ui = static_cast<std::size_t>(i), uj = static_cast<std::size_t>(j);
    if (!runs_.empty()) {
      EqualRun& last = runs_.back();
      if (last.old_start + last.length == ui && last.new_start + last.length == uj) {
        last.length += static_cast<std::size_t>(n);
        return;
      }
    }
    runs_.push_back({ui, uj, static_cast<std::size_t>(n)});
  }

  // Records prefix, left half, right half, then suffix. This order is what add_run needs to merge
  // runs that meet at a split. When one side is empty after trimming, what is left is a pure
  // insertion or deletion and adds no run.
  void diff(Index a0, Index a1, Index b0, Index b1) {
    Index prefix = 0;
    while (a0 + prefix < a1 && b0 + prefix < b1 && a_[a0 + prefix] == b_[b0 + prefix]) ++prefix;
    add_run(a0, b0, prefix);
    a0 += prefix;
    b0 += prefix;
    // Counted only after the prefix has moved a0 and b0, so no line is matched twice: for 0 0
    // against 0 the prefix takes one line and the suffix none.
    Index suffix = 0;
    while (a1 - suffix > a0 && b1 - suffix > b0 && a_[a1 - suffix - 1] == b_[b1 - suffix - 1]) ++suffix;
    a1 -= suffix;
    b1 -= suffix;
    if (a0 < a1 && b0 < b1) {
      if (auto split = bisect(a0, a1, b0, b1)) {
        diff(a0, split->first, b0, split->second);
        diff(split->first, a1, split->second, b1);
      }
    }
    add_run(a1, b1, suffix);
  }

  // The middle of an optimal path through a[a0, a1) x b[b0, b1), found by running the search
  // from both ends until the two fronts overlap; none when the sides share no line.
  std::optional<std::pair<Index, Index>> bisect(Index a0, Index a1, Index b0, Index b1) const {
    const Index n = a1 - a0, m = b1 - b0;
    // Each front needs at most half of the n + m possible edits, rounded up: 3 and 2 lines give 3.
    const Index max_d = (n + m + 1) / 2;
    const Index v_off = max_d;
    // Diagonal k = x - y is stored at v_off + k, as k may be negative. With max_d 3 there are 8
    // slots, diagonal 0 is at index 3, and -1 marks a slot not reached yet.
    const Index v_len = 2 * max_d + 2;
    std::vector<Index> v1(static_cast<std::size_t>(v_len), -1), v2(static_cast<std::size_t>(v_len), -1);
    // A made-up start on diagonal 1, so that round 0 steps down from it and begins at x = 0 on
    // diagonal 0.
    v1[static_cast<std::size_t>(v_off + 1)] = 0;
    v2[static_cast<std::size_t>(v_off + 1)] = 0;
    const Index delta = n - m;
    // The number of edits is odd exactly when n - m is. If odd, the forward front is one step
    // ahead when they meet, so the forward pass tests for overlap; if even, the backward pass
    // does.
    const bool front = (delta % 2) != 0;
    // Diagonals that have run off the right or bottom edge are cut from later rounds. The cuts
    // grow by 2 because a round visits every second diagonal.
    Index k1start = 0, k1end = 0, k2start = 0, k2end = 0;
    auto at = [](std::vector<Index>& v, Index i) -> Index& { return v[static_cast<std::size_t>(i)]; };

    for (Index d = 0; d < max_d; ++d) {
      for (Index k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
        const Index k1o = v_off + k1;
        // Continues from the neighbour that got further: from k + 1 a new line is inserted and x
        // stays, from k - 1 an old line is deleted and x grows by one. The outermost diagonals
        // have only one neighbour to come from.
        Index x1 = (k1 == -d || (k1 != d && at(v1, k1o - 1) < at(v1, k1o + 1))) ? at(v1, k1o + 1)
                                                                                 : at(v1, k1o - 1) + 1;
        Index y1 = x1 - k1;
        while (x1 < n && y1 < m && a_[a0 + x1] == b_[b0 + y1]) {
          ++x1;
          ++y1;
        }
        at(v1, k1o) = x1;
        if (x1 > n) {
          k1end += 2;
        } else if (y1 > m) {
          k1start += 2;
        } else if (front) {
          // Forward diagonal k is backward diagonal delta - k. The backward x counts from the end,
          // so with n = 5 a stored 3 means position 2, and the fronts overlap once x1 is at least
          // 2.
          const Index k2o = v_off + delta - k1;
          if (k2o >= 0 && k2o < v_len && at(v2, k2o) != -1 && x1 >= n - at(v2, k2o))
            return checked_split(a0, a1, b0, b1, a0 + x1, b0 + y1);
        }
      }
      // The same search mirrored: x2 and y2 count lines back from a1 and b1.
      for (Index k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
        const Index k2o = v_off + k2;
        Index x2 = (k2 == -d || (k2 != d && at(v2, k2o - 1) < at(v2, k2o + 1))) ? at(v2, k2o + 1)
                                                                                 : at(v2, k2o - 1) + 1;
        Index y2 = x2 - k2;
        while (x2 < n && y2 < m && a_[a1 - x2 - 1] == b_[b1 - y2 - 1]) {
          ++x2;
          ++y2;
        }
        at(v2, k2o) = x2;
        if (x2 > n) {
          k2end += 2;
        } else if (y2 > m) {
          k2start += 2;
        } else if (!front) {
          const Index k1o = v_off + delta - k2;
          if (k1o >= 0 && k1o < v_len && at(v1, k1o) != -1) {
            const Index x1 = at(v1, k1o);
            const Index y1 = v_off + x1 - k1o;
            if (x1 >= n - x2) return checked_split(a0, a1, b0, b1, a0 + x1, b0 + y1);
          }
        }
      }
    }
    return std::nullopt;
  }

  // A split at a corner would recurse on the same problem for ever; it cannot happen once the
  // common ends are trimmed, but a wrong answer beats a hang.
  static std::optional<std::pair<Index, Index>> checked_split(Index a0, Index a1, Index b0, Index b1,
                                                             Index x, Index y) {
    if ((x == a0 && y == b0) || (x == a1 && y == b1)) return std::nullopt;
    return std::pair{x, y};
  }

  // Held by reference, so both vectors must outlive the object.
  const std::vector<int>& a_;
  const std::vector<int>& b_;
  std::vector<EqualRun> runs_;
};

std::vector<std::string_view> views_of(std::span<const std::string> lines) {
  return {lines.begin(), lines.end()};
}

}  // namespace

std::vector<EqualRun> diff_equal_runs(std::span<const std::string_view> old_lines,
                                      std::span<const std::string_view> new_lines) {
  std::vector<int> a, b;
  intern(old_lines, new_lines, a, b);
  return Differ(a, b).run();
}

std::vector<EqualRun> diff_equal_runs(std::span<const std::string> old_lines,
                                      std::span<const std::string> new_lines) {
  // The temporary view vectors live until the inner call has returned, which is long enough.
  return diff_equal_runs(views_of(old_lines), views_of(new_lines));
}

std::vector<DiffOp> edit_script_from_runs(const std::vector<EqualRun>& runs, std::size_t old_size,
                                          std::size_t new_size) {
  std::vector<DiffOp> ops;
  std::size_t i = 0, j = 0;
  // Adds the step for the lines between the cursors and the next run. The lengths are unsigned, so
  // runs must be ascending and must not overlap. With both cursors at 1 and a run at (2, 2), it
  // adds a Replace of one line by one.
  auto gap = [&](std::size_t old_end, std::size_t new_end) {
    std::size_t dl = old_end - i, il = new_end - j;
    if (dl == 0 && il == 0) return;
    DiffOpKind kind = dl == 0 ? DiffOpKind::Insert : il == 0 ? DiffOpKind::Delete : DiffOpKind::Replace;
    ops.push_back({kind, i, dl, j, il});
  };
  for (const EqualRun& run : runs) {
    gap(run.old_start, run.new_start);
    ops.push_back({DiffOpKind::Equal, run.old_start, run.length, run.new_start, run.length});
    i = run.old_start + run.length;
    j = run.new_start + run.length;
  }
  // Covers the lines after the last run, or both whole sides when there are no runs.
  gap(old_size, new_size);
  return ops;
}

std::vector<DiffOp> diff_edit_script(std::span<const std::string_view> old_lines,
                                     std::span<const std::string_view> new_lines) {
  return edit_script_from_runs(diff_equal_runs(old_lines, new_lines), old_lines.size(), new_lines.size());
}

std::vector<DiffOp> diff_edit_script(std::span<const std::string> old_lines,
                                     std::span<const std::string> new_lines) {
  return diff_edit_script(views_of(old_lines), views_of(new_lines));
}

}  // namespace mf
