/*
 * Checks short-term search from the bottom up: which terms have a gram, which grams a text yields,
 * which rows the postings give back for a gram, and how SearchRows joins that with titles. Texts
 * go through a GramCollector into GramPostings or SearchRows, and the answers are compared with
 * sets and lists the tests build themselves. The SearchRows test is one long sequence on shared
 * state, so its later expectations depend on the earlier adds, removals and compaction.
 */
#include "core/index/grams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/index/search_rows.h"

namespace mf {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A fresh collector for each call, so no state passes from text to text. The set drops order and
// repeats, so comparisons made through it say nothing about either.
std::set<GramKey> grams_of(std::string_view text) {
  GramCollector collector;
  auto keys = collector.collect(text);
  return std::set<GramKey>(keys.begin(), keys.end());
}

TEST(ShortTermGram, OneOrTwoCharactersComparedAsLikeComparesThem) {
  struct Case {
    const char* term;
    bool has_gram;
  };
  // Length counts characters, not bytes: "😀" is four bytes long and has a gram, "회의록" is three
  // characters and has none. White space at either end rules a term out, U+3000 and U+00A0
  // included, and so do bytes that are not whole UTF-8, such as the first two of a three-byte
  // character.
  const Case cases[] = {
      {"a", true},       {"ab", true},  {"가", true},     {"회의", true},  {"😀", true},  {"a😀", true},
      {"", false},       {"abc", false}, {"회의록", false}, {" a", false}, {"a ", false}, {"\u3000가", false},
      {"가\u00a0", false}, {"\t", false},     {"\xff", false},  {"\xe1\x84", false},
  };
  for (const auto& c : cases) EXPECT_EQ(short_term_gram(c.term).has_value(), c.has_gram) << c.term;
  // The length is given because a plain C string would end at the NUL and test "a", which does
  // have a gram.
  EXPECT_FALSE(short_term_gram(std::string_view("a\0", 2)).has_value());
  // ASCII letters without regard to case, everything else exactly.
  EXPECT_EQ(short_term_gram("AB"), short_term_gram("ab"));
  EXPECT_EQ(short_term_gram("Ab"), short_term_gram("aB"));
  EXPECT_NE(short_term_gram("É"), short_term_gram("é"));
  EXPECT_NE(short_term_gram("ab"), short_term_gram("ba"));
  EXPECT_NE(short_term_gram("a"), short_term_gram("aa"));
  // A text's grams are those of its terms.
  const auto text = grams_of("Ab 가나\n😀x\u3000é");
  // The optional is dereferenced unchecked, so this list and the next may hold only terms that
  // have a gram.
  for (const char* term : {"a", "b", "ab", "AB", "가", "나", "가나", "😀", "x", "😀x", "é"}) {
    EXPECT_TRUE(text.contains(*short_term_gram(term))) << term;
  }
  // The first three pairs have white space between their characters in the text, "ba" is in the
  // wrong order, and "É" differs from the text's "é" because only ASCII is folded.
  for (const char* term : {"b가", "나😀", "xé", "ba", "É"}) {
    EXPECT_FALSE(text.contains(*short_term_gram(term))) << term;
  }
  // Seven single characters (a, b, 가, 나, 😀, x, é) and three pairs (ab, 가나, 😀x).
  EXPECT_EQ(text.size(), 10u);
}

TEST(GramCollector, ATextOfManyGramsGivesEachOfThem) {
  // More distinct grams than the collector's table has slots.
  std::string text;
  std::set<GramKey> wanted;
  for (char32_t c = 0xAC00; c < 0xAC00 + 6000; ++c) {
    const std::string one = [&] {
      std::string s;
      // UTF-8 in three bytes, put together by hand: 0xAC00 becomes EA B0 80. The range ends at
      // 0xC36F, so this form fits each character of it.
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
      return s;
    }();
    text += one;
  }
  GramCollector collector;
  auto keys = collector.collect(text);
  const std::set<GramKey> found(keys.begin(), keys.end());
  // The characters all differ and follow each other without a break, so there are 6000 singles and
  // 5999 neighbouring pairs, none of them twice.
  EXPECT_EQ(found.size(), 6000u + 5999u);
  // The same collector again, for another text: nothing of the first is left over.
  EXPECT_EQ(grams_of("zz"), (std::set<GramKey>{*short_term_gram("z"), *short_term_gram("zz")}));
  auto again = collector.collect("zz");
  EXPECT_EQ(std::set<GramKey>(again.begin(), again.end()), grams_of("zz"));
}

// The term must have a gram, as the optional is dereferenced unchecked. Rows come back in
// increasing order, so the tests can compare them with plain lists.
std::vector<std::uint32_t> rows_of(const GramPostings& postings, std::string_view term, std::size_t rows) {
  RowBits bits((rows + 63) / 64, 0);
  postings.mark(*short_term_gram(term), bits);
  std::vector<std::uint32_t> out;
  for (std::uint32_t r = 0; r < rows; ++r) {
    if (has_row(bits, r)) out.push_back(r);
  }
  return out;
}

TEST(GramPostings, RowsOfEachGramFewOrManyRenumberedAndAppended) {
  GramCollector collector;
  GramPostings postings;
  // "c" in every row (kept as bits soon), "r" in every 97th (kept as differences), "aa" twice in
  // a row's text.
  const std::uint32_t rows = 3000;
  std::vector<std::uint32_t> every, rare;
  for (std::uint32_t r = 0; r < rows; ++r) {
    std::string text = "c aa aa";
    // Rows 0, 97, 194 and so on up to 2910: 31 of the 3000.
    if (r % 97 == 0) {
      text += " r";
      rare.push_back(r);
    }
    postings.add(r, collector.collect(text));
    every.push_back(r);
  }
  EXPECT_EQ(rows_of(postings, "c", rows), every);
  EXPECT_EQ(rows_of(postings, "aa", rows), every);
  EXPECT_EQ(rows_of(postings, "r", rows), rare);
  EXPECT_THAT(rows_of(postings, "zz", rows), IsEmpty());

  // Every other row dropped, the rest numbered anew.
  std::vector<std::uint32_t> renumbered(rows, GramPostings::kDropped);
  for (std::uint32_t r = 0; r < rows; r += 2) renumbered[r] = r / 2;
  postings.renumber(renumbered, rows / 2);
  std::vector<std::uint32_t> half, rare_half;
  for (std::uint32_t r = 0; r < rows / 2; ++r) half.push_back(r);
  // Row 97 is odd and gone, row 194 comes back as 97; 16 of the 31 remain.
  for (std::uint32_t r : rare) {
    if (r % 2 == 0) rare_half.push_back(r / 2);
  }
  EXPECT_EQ(rows_of(postings, "c", rows / 2), half);
  EXPECT_EQ(rows_of(postings, "r", rows / 2), rare_half);

  // Rows read elsewhere joined after them, at a word boundary and off it.
  for (std::uint32_t first : {1536u, 1600u, 1601u}) {
    // The base ends at row 1499, so the numbers from 1500 to first - 1 belong to no row. 1536 and
    // 1600 are multiples of 64; 1601 starts one bit into a word.
    GramPostings base;
    GramPostings later;
    for (std::uint32_t r = 0; r < 1500; ++r) base.add(r, collector.collect(r % 3 == 0 ? "x y" : "x"));
    // "z" occurs only in the appended part, so append has to take over a gram the base has not
    // seen.
    for (std::uint32_t r = 0; r < 700; ++r) later.add(r, collector.collect(r % 5 == 0 ? "x z y" : "x"));
    base.append(std::move(later), first);
    const std::size_t total = first + 700;
    std::vector<std::uint32_t> x, y, z;
    for (std::uint32_t r = 0; r < 1500; ++r) {
      x.push_back(r);
      if (r % 3 == 0) y.push_back(r);
    }
    for (std::uint32_t r = 0; r < 700; ++r) {
      x.push_back(first + r);
      if (r % 5 == 0) {
        y.push_back(first + r);
        z.push_back(first + r);
      }
    }
    EXPECT_EQ(rows_of(base, "x", total), x) << first;
    EXPECT_EQ(rows_of(base, "y", total), y) << first;
    EXPECT_EQ(rows_of(base, "z", total), z) << first;
    // The unused numbers count too: with first at 1601 the total is 2301, though only 2200 rows
    // were added.
    EXPECT_EQ(base.rows(), total);
  }
}

TEST(SearchRows, ShortTermsByTitleOrTextKeptAcrossRemovalsAndCompaction) {
  GramCollector collector;
  SearchRows rows;
  auto add = [&](std::int64_t rowid, std::string title, std::string_view body) {
    rows.add(SearchRow{rowid, "n" + std::to_string(rowid) + ".md", like_folded(title), rowid, 10}, collector.collect(body));
  };
  add(10, "Meeting", "nothing");
  add(11, "other", "a MEeting here");
  add(12, "회의", "본문");
  add(13, "plain", "회의 meeting");
  add(15, "É", "é");
  auto matches = [&](std::vector<std::string> terms) {
    std::vector<ShortTerm> shorts;
    for (const auto& term : terms) shorts.push_back({*short_term_gram(term), like_folded(term)});
    RowBits all, in_title;
    rows.short_matches(shorts, all, in_title);
    std::vector<std::string> out;
    // Runs to the end of the last word, past the last row. That works because row() is called only
    // for set bits, and those beyond the last row are zero.
    for (std::uint32_t r = 0; r < all.size() * 64; ++r) {
      if (has_row(all, r)) out.push_back(rows.row(r).path + (has_row(in_title, r) ? "*" : ""));
    }
    return out;
  };
  EXPECT_THAT(matches({"ME"}), ElementsAre("n10.md*", "n11.md", "n13.md"));
  EXPECT_THAT(matches({"회의"}), ElementsAre("n12.md*", "n13.md"));
  EXPECT_THAT(matches({"회의", "me"}), ElementsAre("n13.md"));
  EXPECT_THAT(matches({"é"}), ElementsAre("n15.md"));  // not folded: only the small letter's text
  EXPECT_THAT(matches({"É"}), ElementsAre("n15.md*"));
  // Five rows in two parts make three per run, rounded up. The second run spans 13 to 15 although
  // no row 14 exists.
  EXPECT_THAT(rows.rowid_runs(2), ElementsAre(std::pair<std::int64_t, std::int64_t>{10, 12},
                                              std::pair<std::int64_t, std::int64_t>{13, 15}));

  rows.remove(11);
  rows.remove(99);  // not kept: nothing happens
  EXPECT_THAT(matches({"me"}), ElementsAre("n10.md*", "n13.md"));
  EXPECT_EQ(rows.size(), 4u);
  std::vector<std::uint32_t> numbers;
  EXPECT_TRUE(rows.numbers_of(std::vector<std::int64_t>{10, 13, 15}, numbers));
  // Number 1 stays taken by the removed row 11, so rows 13 and 15 keep the numbers 3 and 4.
  EXPECT_THAT(numbers, ElementsAre(0u, 3u, 4u));
  EXPECT_FALSE(rows.numbers_of(std::vector<std::int64_t>{10, 11}, numbers));

  // Enough rows forgotten to be compacted: the answers stay.
  for (std::int64_t rowid = 100; rowid < 3100; ++rowid) add(rowid, "t", "filler");
  // Leaves 4 kept rows and 3001 forgotten ones, well above the 4 + 1024 at which compaction
  // starts.
  for (std::int64_t rowid = 100; rowid < 3100; ++rowid) rows.remove(rowid);
  const std::size_t before = rows.memory_bytes();
  rows.compact_if_sparse();
  EXPECT_LT(rows.memory_bytes(), before);
  EXPECT_THAT(matches({"me"}), ElementsAre("n10.md*", "n13.md"));
  EXPECT_THAT(matches({"회의", "me"}), ElementsAre("n13.md"));
  // Rows 10, 12, 13 and 15 now have the numbers 0 to 3, in their old order.
  EXPECT_EQ(rows.row_of(13), 2u);
  add(3200, "late me", "");
  EXPECT_THAT(matches({"me"}), ElementsAre("n10.md*", "n13.md", "n3200.md*"));
}

}  // namespace
}  // namespace mf
