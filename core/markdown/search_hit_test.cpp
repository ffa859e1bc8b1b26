/*
 * Checks the preview text, the search hits and the case folding behind them. Tables drive the
 * preview and hit tests, with expected highlights given in UTF-16 code units, so a Korean
 * character counts one and an emoji two. The folding is additionally compared with ICU's string
 * lower-casing over all Unicode scalar values, which guards the rule that one character always
 * folds to one character.
 */
#include "core/markdown/search_hit.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "core/base/utf8.h"

namespace mf {
namespace {

using Ranges = std::vector<std::array<std::uint32_t, 2>>;

// Repeats a whole piece, which the fill constructor of std::string cannot do for "가", as that is
// three bytes long.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) {
    out += piece;
  }
  return out;
}

struct PreviewCase {
  std::string text;
  bool line_start;
  std::string expected;
};

// The same text gives different results by `line_start`: "> - x" keeps its marks when it is false,
// while "**" and backticks go in both cases. Rows such as "#tag word", "-no space" and "1.5 kg"
// hold characters that look like marks but lack the space that makes them one.
TEST(PlainLinePreview, Table) {
  const std::vector<PreviewCase> cases = {
    {"> - [x] done", true, "done"},
    {"## Title", true, "Title"},
    {"  \u3000# 제목", true, "제목"},
    {"> > quoted", true, "quoted"},
    {"- # heading in a list", true, "heading in a list"},
    {"####### seven", true, "####### seven"},
    {"#tag word", true, "#tag word"},
    {"#", true, "#"},
    {"# ", true, ""},
    {"1. first", true, "first"},
    {"12) item", true, "item"},
    {"1.5 kg", true, "1.5 kg"},
    {"+ plus", true, "plus"},
    {"* star", true, "star"},
    {"-no space", true, "-no space"},
    {"- [ ] todo", true, "todo"},
    {"[X] big", true, "big"},
    {"[x]", true, "[x]"},
    {"> - x", false, "> - x"},
    {"**bold** and `code`", true, "bold and code"},
    {"**bold** and `code`", false, "bold and code"},
    {"==mark== ~~del~~", true, "mark del"},
    {"__under__ *one*", true, "__under__ *one*"},
    {"[[target|Shown]]", true, "Shown"},
    {"[[a]] and [[b]]", true, "a and b"},
    {"[[Table\\|Alias]]", true, "Alias"},
    {"[[Table\\|]]", true, "Table"},
    {"[[a|  ]]", true, "a"},
    {"[[dir/Note#Sec]]", true, "dir/Note#Sec"},
    {"[[]] x", true, "[[]] x"},
    {"[[unclosed", true, "[[unclosed"},
    {"[[[a]]", true, "[a"},
    {"## 제목 **굵게** [[노트|별칭]]", true, "제목 굵게 별칭"},
  };
  for (const PreviewCase& c : cases) {
    EXPECT_EQ(plain_line_preview(c.text, c.line_start), c.expected) << c.text;
  }
}

struct HitCase {
  const char* name;
  std::string title;
  std::string body;
  std::vector<std::string> terms;
  std::string snippet;
  Ranges highlights;
};

// In the row cut at both ends the word starts at character 100, so the window runs from 60 to 200:
// 40 "x", 6 letters and 94 "y". The highlight starts at 41 because the ellipsis in front takes one
// code unit. In the row cleaned after a cut, the window holds 30 "x" before " **bold** target";
// the four asterisks go, and the word ends up at 1 + 30 + 6 = 37.
TEST(BuildSearchHit, Table) {
  const std::string x100 = repeat("x", 100);
  const std::string y100 = repeat("y", 100);
  // These Korean runs take three bytes a character, so a window measured in bytes would give a
  // visibly shorter snippet.
  const std::string ga100 = repeat("가", 100);
  const std::string na100 = repeat("나", 100);
  const std::vector<HitCase> cases = {
    {"short first line is whole", "T", "Hello world\nsecond line", {"world"}, "Hello world",
     {{6, 11}}},
    {"hit on a later line", "T", "first\nthe word here\nlast", {"word"}, "the word here",
     {{4, 8}}},
    {"long line is cut at both ends", "T", x100 + "target" + y100, {"target"},
     "…" + repeat("x", 40) + "target" + repeat("y", 94) + "…", {{41, 47}}},
    {"window starts 40 characters before the hit", "T", "first line\n" + x100 + "target",
     {"target"}, "…" + repeat("x", 40) + "target", {{41, 47}}},
    {"korean is cut at characters", "T", ga100 + "목표" + na100, {"목표"},
     "…" + repeat("가", 40) + "목표" + repeat("나", 98) + "…", {{41, 43}}},
    {"terms only in the title", "  제목 노트  ", "본문", {"노트"}, "제목 노트", {{3, 5}}},
    {"title in NFC", "Cafe\u0301", "", {"caf\u00e9"}, "Caf\u00e9", {{0, 4}}},
    {"term hidden by cleaning keeps the raw line", "T", "see [[secret|Shown]] here",
     {"secret"}, "see [[secret|Shown]] here", {{6, 12}}},
    {"cleaning that hides nothing", "T", "## Heading with **word**", {"word"},
     "Heading with word", {{13, 17}}},
    {"cleaning after a leading cut", "T", x100 + " **bold** target", {"target"},
     "…" + repeat("x", 30) + " bold target", {{37, 43}}},
    {"overlapping terms merge", "T", "abcdef", {"abc", "cde"}, "abcdef", {{0, 5}}},
    {"touching terms merge", "T", "abcdef", {"ab", "cd"}, "abcdef", {{0, 4}}},
    {"repeated term", "T", "aaaaa b aa", {"aa"}, "aaaaa b aa", {{0, 4}, {8, 10}}},
    {"first hit of any term", "T", "one two three\nthree", {"three", "one"}, "one two three",
     {{0, 3}, {8, 13}}},
    {"case folded", "T", "Hello WORLD", {"world"}, "Hello WORLD", {{6, 11}}},
    {"dotted capital I is not folded", "T", "istanbul \u0130STANBUL", {"\u0130stanbul"},
     "istanbul \u0130STANBUL", {{9, 17}}},
    {"body in NFC", "T", "Cafe\u0301 au lait", {"caf\u00e9"}, "Caf\u00e9 au lait", {{0, 4}}},
    {"outside the basic plane counts twice", "T", "😀 x 한글", {"한글"}, "😀 x 한글",
     {{5, 7}}},
    {"bytes that are not UTF-8 become replacement characters", "T", "a\xff word", {"word"},
     "a\uFFFD word", {{3, 7}}},
    {"white space at the window ends is dropped", "T", "   leading target   ", {"target"},
     "leading target", {{8, 14}}},
  };
  for (const HitCase& c : cases) {
    SearchHit hit = build_search_hit("n.md", c.title, c.body, c.terms);
    EXPECT_EQ(hit.path, "n.md") << c.name;
    EXPECT_EQ(hit.snippet, c.snippet) << c.name;
    EXPECT_EQ(hit.highlights, c.highlights) << c.name;
    // Guards against a cut inside a multi-byte character, and covers the row whose body has a
    // stray 0xFF byte.
    EXPECT_TRUE(is_valid_utf8(hit.snippet)) << c.name;
  }
}

// Compares the dumped text, because the order of the keys is what is being tested.
TEST(BuildSearchHit, JsonKeepsKeyOrder) {
  SearchHit hit{"a/노트.md", "본문 줄", {{0, 2}}};
  nlohmann::ordered_json json = hit;
  EXPECT_EQ(json.dump(), R"({"path":"a/노트.md","snippet":"본문 줄","highlights":[[0,2]]})");
}

// An empty term is found nowhere, although a plain substring search would find it everywhere. The
// last check shows that U+0130 stays itself and so does not match a plain "i".
TEST(SearchFold, KeepsPositionsAndFoldsSingleCharacters) {
  EXPECT_EQ(search_fold("ABC가Ä"), U"abc가ä");
  EXPECT_TRUE(search_text_contains("Grüße aus KÖLN", "köln"));
  EXPECT_FALSE(search_text_contains("anything", ""));
  EXPECT_FALSE(search_text_contains("istanbul", "\u0130stanbul"));
}

// Builds the expected value by lower-casing each character as a string of its own. When the result
// is one character, search_fold_char must return it; otherwise it must return the input.
TEST(SearchFold, MatchesTheFullLowercaseMappingWhereItIsOneCharacter) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not characters by themselves and have no UTF-16 encoding of their own.
    if (c >= 0xD800 && c <= 0xDFFF) {
      continue;
    }
    // Two units hold any single character. The output buffer is larger because a lower-case form
    // may have several characters.
    UChar in[2];
    int32_t in_len = 0;
    U16_APPEND_UNSAFE(in, in_len, static_cast<UChar32>(c));
    UChar out[8];
    UErrorCode status = U_ZERO_ERROR;
    int32_t out_len = u_strToLower(out, 8, in, in_len, "", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    char32_t expected = c;
    // Counts code points, not units, so a lower-case letter outside the basic plane still counts
    // as one.
    if (u_countChar32(out, out_len) == 1) {
      UChar32 lower;
      int32_t i = 0;
      U16_NEXT(out, i, out_len, lower);
      expected = static_cast<char32_t>(lower);
    }
    // An ASSERT stops at the first difference; over a million characters pass through this loop.
    ASSERT_EQ(search_fold_char(c), expected) << std::hex << static_cast<std::uint32_t>(c);
  }
}

}  // namespace
}  // namespace mf
