#include "core/base/utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace mf {
namespace {

TEST(Utf8, Validity) {
  struct Case {
    std::string bytes;
    bool ok;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"한글 é 𝄞", true},
      {"\xEF\xBF\xBF", true},      // U+FFFF is a scalar value
      {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
      {"\x80", false},             // lone continuation
      {"\xC0\xAF", false},         // overlong "/"
      {"\xE0\x80\xAF", false},     // overlong
      {"\xED\xA0\x80", false},     // surrogate U+D800
      {"\xF4\x90\x80\x80", false}, // above U+10FFFF
      {"\xE3\x81", false},         // truncated
      {"\xFF", false},
      {"\xEA\xB0", false},        // a Hangul lead byte cut short
      {"\xEA\x41\x80", false},    // ... or followed by ASCII
      {"\xEA\xB0\x41", false},
      {"\xEC\x9D\xB4", true},     // 이
  };
  // Each case alone and after, before or between text looked at eight bytes or one sequence at a
  // time.
  for (const auto& c : cases) {
    for (std::string_view before : {"", "1234567", "12345678", "한", "가나다라마바"}) {
      for (std::string_view after : {"", "x", "123456789", "한글"}) {
        const std::string bytes = std::string(before) + c.bytes + std::string(after);
        EXPECT_EQ(is_valid_utf8(bytes), c.ok) << testing::PrintToString(bytes);
      }
    }
  }
}

// Long texts are checked sixteen bytes at a time: the answer must be the plain reading's for every
// fault at every position, near block edges and at the end.
TEST(Utf8, LongTextsAnswerAsTheSequenceRulesDo) {
  // The rules of well-formed UTF-8, read one sequence at a time.
  auto reference = [](std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
      const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
      const unsigned char c = b(i);
      std::size_t len = 0;
      unsigned char lo = 0x80, hi = 0xBF;
      if (c < 0x80) len = 1;
      else if (c >= 0xC2 && c <= 0xDF) len = 2;
      else if (c >= 0xE0 && c <= 0xEF) len = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
      else if (c >= 0xF0 && c <= 0xF4) len = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
      else return false;
      if (i + len > s.size()) return false;
      for (std::size_t k = 1; k < len; ++k) {
        const unsigned char lower = k == 1 ? lo : 0x80, upper = k == 1 ? hi : 0xBF;
        if (b(i + k) < lower || b(i + k) > upper) return false;
      }
      i += len;
    }
    return true;
  };
  const std::string pieces[] = {"a", " ", "\n", "가", "한글", "é", "𝄞", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF", "\x7F",
                                "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80", "\xF0\x90\x80\x80", "\xC2\x80"};
  const std::string faults[] = {"\x80", "\xBF", "\xC0\xAF", "\xC1\xBF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF0\x8F\xBF\xBF",
                                "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xE3\x81", "\xF0\x90\x80", "\xC2",
                                "\xEA\x41\x80", "\xE2\x82\xAC\xAC"};
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 80) + 20;
    for (int k = 0; k < count; ++k) text += pieces[random() % std::size(pieces)];
    if (round % 3 != 0) {
      const std::string& fault = faults[random() % std::size(faults)];
      text.insert(random() % (text.size() + 1), fault);
    }
    if (round % 5 == 0 && !text.empty()) text.resize(random() % text.size());  // cut anywhere
    ASSERT_EQ(is_valid_utf8(text), reference(text)) << testing::PrintToString(text);
  }
  // Every fault at every offset around the 16- and 4096-byte edges of a long text.
  for (const std::string& fault : faults) {
    for (std::size_t at : {0, 1, 13, 14, 15, 16, 17, 31, 32, 63, 64, 4094, 4095, 4096, 4097}) {
      std::string text(5000, 'x');
      text.replace(at, fault.size(), fault);
      EXPECT_EQ(is_valid_utf8(text), reference(text)) << testing::PrintToString(fault) << " at " << at;
      std::string tail(70, 'y');
      tail.resize(70 - (at % 20));
      tail += fault;
      EXPECT_EQ(is_valid_utf8(tail), reference(tail)) << testing::PrintToString(tail);
    }
  }
}

TEST(Utf8, LossyDecodingReplacesEachMaximalBadPrefix) {
  auto decode = [](std::string_view s) {
    std::vector<char32_t> out;
    std::size_t pos = 0;
    while (pos < s.size()) out.push_back(next_scalar_lossy(s, pos));
    return out;
  };
  EXPECT_EQ(decode("a한"), (std::vector<char32_t>{U'a', U'한'}));
  // A truncated three-byte sequence is one replacement; the next byte starts over.
  EXPECT_EQ(decode("\xE3\x81" "a"), (std::vector<char32_t>{0xFFFD, U'a'}));
  EXPECT_EQ(decode("\xFF\xFE"), (std::vector<char32_t>{0xFFFD, 0xFFFD}));
  EXPECT_EQ(decode("\xED\xA0\x80"), (std::vector<char32_t>{0xFFFD, 0xFFFD, 0xFFFD}));
}

TEST(Utf8, LossyTextKeepsGoodTextAndReplacesBadSequences) {
  EXPECT_EQ(lossy_utf8(""), "");
  EXPECT_EQ(lossy_utf8("한글 \xEF\xBF\xBD 𝄞"), "한글 \xEF\xBF\xBD 𝄞");
  EXPECT_EQ(lossy_utf8("a\xE3\x81" "b\xFF"), "a\uFFFDb\uFFFD");
  EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");
}

TEST(Utf8, EncodesEveryLength) {
  std::string out;
  for (char32_t c : {U'A', U'é', U'한', U'𝄞'}) append_utf8(out, c);
  EXPECT_EQ(out, "Aé한𝄞");
}

TEST(Utf8, WhiteSpaceProperty) {
  for (char32_t c : {U'\t', U'\r', U'\v', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u200A',
                     U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(is_unicode_white_space(c)) << static_cast<std::uint32_t>(c);
  }
  // Zero-width and byte-order characters are not white space.
  for (char32_t c : {U'a', U'\0', U'\u001F', U'\u200B', U'\u2060', U'\uFEFF', U'\u1FFF', U'\u200C'}) {
    EXPECT_FALSE(is_unicode_white_space(c)) << static_cast<std::uint32_t>(c);
  }
}

}  // namespace
}  // namespace mf
