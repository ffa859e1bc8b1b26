#include "core/base/utf8.h"

#include <gtest/gtest.h>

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
