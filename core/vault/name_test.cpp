/*
 * Checks the name rules, trimming, temporary names and the small name predicates, for the most
 * part with tables of inputs and expected results. The two functions that accept or refuse user
 * input share one row type and one checker, which compares the error kind and the exact Korean
 * text, so a reworded message must be changed here too. Length cases sit right at the edges of the
 * 200-character and 255-byte limits, with Hangul taking three bytes a syllable.
 */
#include "core/vault/name.h"

#include <gtest/gtest.h>

namespace mf {
namespace {

using Kind = NameError::Kind;

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) {
    out += piece;
  }
  return out;
}

struct NameCase {
  // Two constructors keep the rows short: two strings mean an accepted name, and nullopt in second
  // place picks the form that carries the expected error and its text.
  NameCase(std::string in, std::string ok) : input(std::move(in)), accepted(std::move(ok)) {}
  NameCase(std::string in, std::nullopt_t, Kind k, std::string text)
      : input(std::move(in)), kind(k), message(std::move(text)) {}

  std::string input;
  std::optional<std::string> accepted;  // the name as accepted
  Kind kind = Kind::Empty;
  std::string message;
};

// The checked function is a parameter, so validate_name and note_file_name share the comparison.
// ASSERT returns from this function at the first row with the wrong outcome, leaving the later
// rows unchecked, whereas EXPECT lets them go on.
template <typename Fn, std::size_t N>
void check_cases(Fn fn, const NameCase (&cases)[N]) {
  for (const NameCase& c : cases) {
    std::expected<std::string, NameError> result = fn(c.input);
    if (c.accepted) {
      // error() is read only if the assertion fails, since the streamed message is built on
      // failure; reading it from a result that holds a value is undefined behaviour.
      ASSERT_TRUE(result.has_value()) << c.input << ": " << error_text(result.error());
      EXPECT_EQ(*result, *c.accepted);
    } else {
      ASSERT_FALSE(result.has_value()) << c.input;
      EXPECT_EQ(result.error().kind, c.kind) << c.input;
      EXPECT_EQ(error_text(result.error()), c.message);
    }
  }
}

TEST(ValidateName, RulesInOrderWithExactTexts) {
  using namespace std::string_literals;
  const std::string forbidden_list = " (\\ / : * ? \" < > | 는 쓸 수 없습니다)";
  // Some rows fix the order of the rules: "..." breaks both dot rules and must report the leading
  // one. The row with a zero byte needs the s literal, since a plain literal would be cut at that
  // byte. The combining-accent row shows 101 letters but holds 202 scalars, and scalars are what
  // is counted.
  const NameCase cases[] = {
    {"  report  ", "report"},
    {"\t\u3000보고서\u00A0\u2028", "보고서"},
    {"\u0085x\u0085", "x"},  // U+0085 is white space at the ends
    {"", std::nullopt, Kind::Empty, "이름이 비어 있습니다"},
    {"   ", std::nullopt, Kind::Empty, "이름이 비어 있습니다"},
    {"\u2003\u205F", std::nullopt, Kind::Empty, "이름이 비어 있습니다"},
    {"a|b", std::nullopt, Kind::InvalidChar, "이름에 쓸 수 없는 문자 '|'가 있습니다" + forbidden_list},
    {"a\\b", std::nullopt, Kind::InvalidChar, "이름에 쓸 수 없는 문자 '\\'가 있습니다" + forbidden_list},
    {"what?", std::nullopt, Kind::InvalidChar, "이름에 쓸 수 없는 문자 '?'가 있습니다" + forbidden_list},
    {"a\"b", std::nullopt, Kind::InvalidChar, "이름에 쓸 수 없는 문자 '\"'가 있습니다" + forbidden_list},
    {"x\u0085y", std::nullopt, Kind::InvalidChar,
     "이름에 쓸 수 없는 문자 '\u0085'가 있습니다" + forbidden_list},
    {"x\u009Fy", std::nullopt, Kind::InvalidChar,
     "이름에 쓸 수 없는 문자 '\u009F'가 있습니다" + forbidden_list},
    {"x\x7Fy", std::nullopt, Kind::InvalidChar, "이름에 쓸 수 없는 문자 '\x7F'가 있습니다" + forbidden_list},
    {"x\x01y", std::nullopt, Kind::InvalidChar, "이름에 쓸 수 없는 문자 '\x01'가 있습니다" + forbidden_list},
    {"a\0b"s, std::nullopt, Kind::InvalidChar, "이름에 쓸 수 없는 문자 '\0'가 있습니다"s + forbidden_list},
    // The first forbidden character counts, and characters come before the dot rules.
    {".a*b<", std::nullopt, Kind::InvalidChar, "이름에 쓸 수 없는 문자 '*'가 있습니다" + forbidden_list},
    {"bad\xC3", std::nullopt, Kind::InvalidChar,
     "이름에 쓸 수 없는 문자 '\uFFFD'가 있습니다" + forbidden_list},
    {".env", std::nullopt, Kind::LeadingDot, "이름은 점으로 시작할 수 없습니다 (숨김 파일이 됩니다)"},
    {"...", std::nullopt, Kind::LeadingDot, "이름은 점으로 시작할 수 없습니다 (숨김 파일이 됩니다)"},
    {"end.", std::nullopt, Kind::TrailingDotOrSpace, "이름 끝에 점이나 공백을 둘 수 없습니다"},
    // Trimming is Unicode-wide but the trailing rule is about the ASCII space only.
    {"end\u3000", "end"},
    {"nul", std::nullopt, Kind::Reserved, "Windows가 예약한 이름이라 쓸 수 없습니다: nul"},
    {"Lpt9.x", std::nullopt, Kind::Reserved, "Windows가 예약한 이름이라 쓸 수 없습니다: Lpt9.x"},
    {"con.txt", std::nullopt, Kind::Reserved, "Windows가 예약한 이름이라 쓸 수 없습니다: con.txt"},
    {"  Aux.md ", std::nullopt, Kind::Reserved, "Windows가 예약한 이름이라 쓸 수 없습니다: Aux.md"},
    {"COM1.a.b", std::nullopt, Kind::Reserved, "Windows가 예약한 이름이라 쓸 수 없습니다: COM1.a.b"},
    {"PRN", std::nullopt, Kind::Reserved, "Windows가 예약한 이름이라 쓸 수 없습니다: PRN"},
    {"COM10", "COM10"},
    {"LPT0", "LPT0"},
    {"COM", "COM"},
    {"console", "console"},
    {"x.con", "x.con"},
    {repeat("a", 200), repeat("a", 200)},
    {repeat("a", 201), std::nullopt, Kind::TooLong, "이름이 너무 깁니다 (201자, 200자까지)"},
    // The system takes 255 bytes of a name: 85 Hangul syllables, not 200.
    {repeat("가", 85), repeat("가", 85)},
    {repeat("가", 86), std::nullopt, Kind::TooLong, "이름이 너무 깁니다 (86자, 200자까지)"},
    {repeat("가", 201), std::nullopt, Kind::TooLong, "이름이 너무 깁니다 (201자, 200자까지)"},
    {repeat("e\xCC\x81", 101), std::nullopt, Kind::TooLong, "이름이 너무 깁니다 (202자, 200자까지)"},
  };
  check_cases(validate_name, cases);
}

TEST(NoteFileName, StemRulesAndMdSuffix) {
  // A title loses its ".md" before the rules run. " .MD " is therefore empty, and "..md" leaves a
  // single dot, which the leading-dot rule catches before the trailing one. With ".md" put back,
  // 84 syllables come to 252 + 3 = 255 bytes and 85 to 258.
  const NameCase cases[] = {
    {"Plan.MD", "Plan.md"},
    {"  회의 기록  ", "회의 기록.md"},
    {"a.md.md", "a.md.md"},
    {"x.Md", "x.md"},
    {"report.txt", "report.txt.md"},
    {".md", std::nullopt, Kind::Empty, "이름이 비어 있습니다"},
    {" .MD ", std::nullopt, Kind::Empty, "이름이 비어 있습니다"},
    {"end .md", std::nullopt, Kind::TrailingDotOrSpace, "이름 끝에 점이나 공백을 둘 수 없습니다"},
    {"abc .md", std::nullopt, Kind::TrailingDotOrSpace, "이름 끝에 점이나 공백을 둘 수 없습니다"},
    {"..md", std::nullopt, Kind::LeadingDot, "이름은 점으로 시작할 수 없습니다 (숨김 파일이 됩니다)"},
    {"con.md", std::nullopt, Kind::Reserved, "Windows가 예약한 이름이라 쓸 수 없습니다: con"},
    // The limit counts the stem without ".md", and the file's name with it fits in 255 bytes.
    {repeat("n", 200) + ".md", repeat("n", 200) + ".md"},
    {repeat("n", 201) + ".md", std::nullopt, Kind::TooLong, "이름이 너무 깁니다 (201자, 200자까지)"},
    {repeat("나", 84) + ".md", repeat("나", 84) + ".md"},
    {repeat("나", 84), repeat("나", 84) + ".md"},
    {repeat("나", 85) + ".md", std::nullopt, Kind::TooLong, "이름이 너무 깁니다 (85자, 200자까지)"},
    {repeat("나", 200), std::nullopt, Kind::TooLong, "이름이 너무 깁니다 (200자, 200자까지)"},
  };
  check_cases(note_file_name, cases);
}

TEST(TrimWhiteSpace, UnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space("\u1680\u2000\u200A a b \u202F\r\n\v\f"), "a b");
  // Not White_Space: zero-width space and the byte-order mark stay.
  EXPECT_EQ(trim_white_space("\u200Bx\uFEFF"), "\u200Bx\uFEFF");
  // A broken sequence at either end stops the trim instead of being cut.
  EXPECT_EQ(trim_white_space(" \xE3\x80 "), "\xE3\x80");
}

TEST(TempNames, ALongNamesSiblingTakesAShortFormThatStillNamesIt) {
  // 80 to 84 syllables make a note name of 243 to 255 bytes: "." and ".mirefolio-tmp" would pass
  // the 255 bytes the system takes.
  for (int syllables : {75, 80, 84}) {
    SCOPED_TRACE(syllables);
    const std::string name = repeat("가", syllables) + ".md";
    const std::string temp = temp_name_for(name);
    EXPECT_LE(temp.size(), kMaxFileNameBytes);
    EXPECT_TRUE(is_temp_name(temp));
    // 75 syllables give 225 + 3 = 228 bytes, and 15 more make 243, so this length keeps the long
    // form. At 80 the name has 243 bytes and the long form would need 258.
    if (1 + name.size() + kTempSuffix.size() <= kMaxFileNameBytes) {
      EXPECT_EQ(temp, "." + name + ".mirefolio-tmp");
      EXPECT_EQ(temp_base_name(temp), name);
      continue;
    }
    EXPECT_TRUE(is_short_temp_name(temp));
    EXPECT_EQ(temp, temp_name_for(name)) << "the same every time";
    // Cut at a whole syllable, then "~" and 16 digits of the name's digest.
    EXPECT_TRUE(temp.starts_with("." + repeat("가", 74) + "~")) << temp;
    EXPECT_TRUE(temp.ends_with(".mirefolio-tmp"));
    // Comes to 254, one below the limit: 223 bytes are free, but 74 syllables fill 222 and no part
    // of the next is kept.
    EXPECT_EQ(temp.size(), 1 + 74 * 3 + 1 + 16 + 14);
    // Names that share the kept start get siblings of their own.
    EXPECT_NE(temp, temp_name_for(repeat("가", syllables - 1) + "나.md"));
  }
  // 240 bytes is the last length that fits whole: 1 + 240 + 14 = 255.
  EXPECT_EQ(temp_name_for(repeat("a", 240)), "." + repeat("a", 240) + ".mirefolio-tmp");
  // ASCII can be cut at any byte, so the full 223 are used: 1 + 223 + 1 + 16 + 14 = 255.
  EXPECT_EQ(temp_name_for(repeat("a", 241)).size(), 255u);
  EXPECT_FALSE(is_short_temp_name(".x.md.mirefolio-tmp"));
  EXPECT_FALSE(is_short_temp_name(".x~0123456789ABCDEF.mirefolio-tmp"));
  // Shape is enough here: the digits need not be the digest of any name.
  EXPECT_TRUE(is_short_temp_name(".x~0123456789abcdef.mirefolio-tmp"));
}

TEST(TempNames, RecogniseAndStrip) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> base;
  };
  const Case cases[] = {
    {".x.mirefolio-tmp", "x"},
    {".노트.md.mirefolio-tmp", "노트.md"},
    {"..mirefolio-tmp", std::nullopt},  // 15 bytes
    {"x.md.mirefolio-tmp", std::nullopt},
    {".x.mirefolio-TMP", std::nullopt},
    {".x.md", std::nullopt},
  };
  for (const Case& c : cases) {
    // The two functions must agree: a base comes back exactly when the name is accepted as
    // temporary.
    EXPECT_EQ(is_temp_name(c.name), c.base.has_value()) << c.name;
    auto base = temp_base_name(c.name);
    EXPECT_EQ(base, c.base ? std::optional<std::string>(*c.base) : std::nullopt) << c.name;
  }
}

TEST(NameTests, HiddenInternalEventStoreMarkdown) {
  EXPECT_TRUE(is_hidden_name(".trash"));
  EXPECT_TRUE(is_hidden_name(".mirefolio"));
  EXPECT_FALSE(is_hidden_name(""));
  EXPECT_FALSE(is_hidden_name("a.b"));

  EXPECT_TRUE(is_internal_folder_name(".mirefolio"));
  EXPECT_TRUE(is_internal_folder_name(".obsidian"));
  EXPECT_FALSE(is_internal_folder_name(".trash"));
  EXPECT_FALSE(is_internal_folder_name(".Mirefolio"));

  for (std::string_view path : {".mirefolio", ".mirefolio/favorites", ".mirefolio/annotations"}) {
    EXPECT_TRUE(is_event_store_path(path)) << path;
  }
  // Just the store folders themselves match; a file inside one or another folder beside them does
  // not.
  for (std::string_view path : {".mirefolio/devices", ".mirefolio/favorites/x.favorite.json", "mirefolio", ""}) {
    EXPECT_FALSE(is_event_store_path(path)) << path;
  }

  struct Md {
    std::string_view name;
    bool md;
  };
  // ".md" fails on length, as a note needs at least one byte before the suffix, and "amd" fails
  // for want of the dot.
  for (const Md& c : {Md{".md", false}, Md{"A.Md", true}, Md{"a.md", true}, Md{"x.mdx", false},
            Md{"amd", false}, Md{"노트.MD", true}}) {
    EXPECT_EQ(has_md_extension(c.name), c.md) << c.name;
  }
}

TEST(SplitExtension, LastDotUnlessFirst) {
  struct Case {
    std::string_view name, stem, extension;
  };
  const Case cases[] = {
    {"a.b.c", "a.b", ".c"}, {".hidden", ".hidden", ""}, {"plain", "plain", ""},
    {"a.", "a", "."},       {".a.b", ".a", ".b"},       {"사진.PNG", "사진", ".PNG"},
    {"", "", ""},
  };
  for (const Case& c : cases) {
    auto [stem, extension] = split_extension(c.name);
    // Stem and extension joined give the name back, since the dot stays with the extension: "a."
    // splits into "a" and ".".
    EXPECT_EQ(stem, c.stem) << c.name;
    EXPECT_EQ(extension, c.extension) << c.name;
  }
}

}  // namespace
}  // namespace mf
