/*
 * Tests the line diff with a table of exact scripts, a moved block, thousands of small random
 * inputs and one long input. The random and long tests check properties instead of exact output,
 * because one pair of inputs can have several minimal scripts. Minimality is judged against a
 * separate, simpler computation of the longest common subsequence.
 */
#include "core/platform/line_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace mf {
namespace {

using Lines = std::vector<std::string>;
using K = DiffOpKind;

struct ScriptCase {
  const char* name;
  Lines old_lines;
  Lines new_lines;
  std::vector<DiffOp> script;
};

TEST(LineDiff, EditScripts) {
  const std::vector<ScriptCase> cases = {
      {"both empty", {}, {}, {}},
      {"old empty", {}, {"a", "b"}, {{K::Insert, 0, 0, 0, 2}}},
      {"new empty", {"a", "b"}, {}, {{K::Delete, 0, 2, 0, 0}}},
      {"identical", {"a", "b", "c"}, {"a", "b", "c"}, {{K::Equal, 0, 3, 0, 3}}},
      {"one line changed",
       {"a", "b", "c"},
       {"a", "x", "c"},
       {{K::Equal, 0, 1, 0, 1}, {K::Replace, 1, 1, 1, 1}, {K::Equal, 2, 1, 2, 1}}},
      {"insert in the middle",
       {"a", "c"},
       {"a", "b", "c"},
       {{K::Equal, 0, 1, 0, 1}, {K::Insert, 1, 0, 1, 1}, {K::Equal, 1, 1, 2, 1}}},
      {"delete at the end", {"a", "b", "c"}, {"a"}, {{K::Equal, 0, 1, 0, 1}, {K::Delete, 1, 2, 1, 0}}},
      {"insert at the start", {"b"}, {"a", "b"}, {{K::Insert, 0, 0, 0, 1}, {K::Equal, 0, 1, 1, 1}}},
      {"nothing shared", {"a", "b"}, {"c"}, {{K::Replace, 0, 2, 0, 1}}},
      {"a carriage return is part of the line",
       {"a\r", "b"},
       {"a", "b"},
       {{K::Replace, 0, 1, 0, 1}, {K::Equal, 1, 1, 1, 1}}},
      {"empty lines count",
       {"", "a", ""},
       {"", ""},
       {{K::Equal, 0, 1, 0, 1}, {K::Delete, 1, 1, 1, 0}, {K::Equal, 2, 1, 1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diff_edit_script(c.old_lines, c.new_lines), c.script);
  }
}

TEST(LineDiff, EqualRunsOfAMovedBlockAndStringViews) {
  std::vector<std::string_view> before = {"h", "1", "2", "3", "t"};
  std::vector<std::string_view> after = {"h", "t", "1", "2", "3"};
  // Keeping the three-line block is the minimal script (two edits, not six).
  EXPECT_EQ(diff_equal_runs(before, after), (std::vector<EqualRun>{{0, 0, 1}, {1, 2, 3}}));
}

// Longest common subsequence by dynamic programming, for checking minimality.
std::size_t lcs_length(const Lines& a, const Lines& b) {
  // t[i][j] is the answer for a from i on and b from j on; the extra row and column of zeros stand
  // for an exhausted side.
  std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  // Runs backwards because a cell needs the row below and the cell to its right. Testing before
  // the decrement keeps the unsigned index from wrapping at 0.
  for (std::size_t i = a.size(); i-- > 0;)
    for (std::size_t j = b.size(); j-- > 0;)
      t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
  return t[0][0];
}

TEST(LineDiff, RandomInputsGiveValidMinimalScripts) {
  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 4000; ++round) {
    // One to four different letters over at most 13 lines force many repeats, and so many
    // competing matches. Length 0 occurs too.
    int alphabet = 1 + round % 4;
    auto make = [&] {
      Lines lines(rng() % 14);
      for (auto& line : lines) line = std::string(1, static_cast<char>('a' + rng() % alphabet));
      return lines;
    };
    Lines a = make(), b = make();
    SCOPED_TRACE(testing::PrintToString(a) + " -> " + testing::PrintToString(b));

    auto runs = diff_equal_runs(a, b);
    std::size_t matched = 0, i = 0, j = 0;
    for (const auto& r : runs) {
      ASSERT_GT(r.length, 0u);
      ASSERT_GE(r.old_start, i);
      ASSERT_GE(r.new_start, j);
      // i and j are where the previous run ended; a run starting at both should have been merged
      // into it. The matched test exempts a first run at (0, 0).
      ASSERT_FALSE(r.old_start == i && r.new_start == j && matched > 0) << "adjacent runs are merged";
      for (std::size_t k = 0; k < r.length; ++k) ASSERT_EQ(a.at(r.old_start + k), b.at(r.new_start + k));
      i = r.old_start + r.length;
      j = r.new_start + r.length;
      matched += r.length;
    }
    ASSERT_LE(i, a.size());
    ASSERT_LE(j, b.size());
    // Edits number a.size() + b.size() - 2 * matched, so the longest match means the fewest edits:
    // sizes 5 and 4 with 3 matched leave 3.
    ASSERT_EQ(matched, lcs_length(a, b));

    // The script covers both sides in order, and replaying it turns a into b.
    Lines rebuilt;
    std::size_t oi = 0, ni = 0;
    for (const auto& op : diff_edit_script(a, b)) {
      ASSERT_EQ(op.old_start, oi);
      ASSERT_EQ(op.new_start, ni);
      switch (op.kind) {
        case K::Equal:
          ASSERT_EQ(op.old_len, op.new_len);
          break;
        case K::Delete:
          ASSERT_TRUE(op.old_len > 0 && op.new_len == 0);
          break;
        case K::Insert:
          ASSERT_TRUE(op.old_len == 0 && op.new_len > 0);
          break;
        case K::Replace:
          ASSERT_TRUE(op.old_len > 0 && op.new_len > 0);
          break;
      }
      // Equal lines are taken from a, not b, so a wrongly paired line would show up in the rebuilt
      // text.
      for (std::size_t k = 0; k < op.new_len; ++k)
        rebuilt.push_back(op.kind == K::Equal ? a[op.old_start + k] : b[op.new_start + k]);
      oi += op.old_len;
      ni += op.new_len;
    }
    ASSERT_EQ(oi, a.size());
    ASSERT_EQ(ni, b.size());
    ASSERT_EQ(rebuilt, b);
  }
}

TEST(LineDiff, LongInputsWithScatteredEdits) {
  Lines a, b;
  for (int n = 0; n < 20000; ++n) {
    std::string line = "line " + std::to_string(n % 700);  // many repeated lines
    a.push_back(line);
    // Every 97th line is replaced and every 89th dropped; where both apply, as at 0 and 8633, the
    // replacement wins.
    if (n % 97 == 0) b.push_back("edited " + std::to_string(n));
    else if (n % 89 != 0) b.push_back(line);
  }
  std::size_t matched = 0;
  for (const auto& r : diff_equal_runs(a, b)) matched += r.length;
  // Every untouched line stays paired.
  std::size_t untouched = 0;
  for (int n = 0; n < 20000; ++n) untouched += (n % 97 != 0 && n % 89 != 0);
  // Pairing just the untouched lines is already a valid match, so a minimal diff cannot find
  // fewer.
  EXPECT_GE(matched, untouched);
  EXPECT_LE(matched, b.size());
}

}  // namespace
}  // namespace mf
