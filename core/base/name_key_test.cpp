#include "core/base/name_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace mf {
namespace {

const std::string kCafeComposed = "Caf\xC3\xA9";          // Café, é precomposed
const std::string kCafeDecomposed = "CAFE\xCC\x81";       // CAFE + combining acute
const std::string kHanComposed = "\xED\x95\x9C";           // 한 U+D55C
const std::string kHanJamo = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";  // ᄒ ᅡ ᆫ

TEST(NameKey, NfcComposesWithoutFoldingCase) {
  EXPECT_EQ(nfc_key(kHanJamo), kHanComposed);
  EXPECT_EQ(nfc_key("e\xCC\x81"), "\xC3\xA9");
  EXPECT_EQ(nfc_key(kCafeDecomposed), "CAF\xC3\x89");
  EXPECT_EQ(nfc_key("ABC"), "ABC");
  EXPECT_NE(nfc_key(kCafeComposed), nfc_key(kCafeDecomposed));
}

TEST(NameKey, FullLowerCaseMapping) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"ABC xyz", "abc xyz"},
      {"\xC4\xB0", "i\xCC\x87"},          // İ -> i + combining dot above (full mapping)
      {"\xE1\xBA\x9E", "\xC3\x9F"},       // ẞ -> ß
      {"\xC3\x9F", "\xC3\x9F"},           // ß stays (lower-casing, not case folding)
      {"\xE2\x84\xAA", "k"},              // KELVIN SIGN -> k
      {"\xC7\x84", "\xC7\x86"},           // Ǆ -> ǆ
      {"\xCE\x91\xCE\xA3", "\xCE\xB1\xCF\x82"},  // ΑΣ -> ας (final sigma)
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},  // ΣΑ -> σα
      {"\xD0\x9F\xD1\x80\xD0\xB8", "\xD0\xBF\xD1\x80\xD0\xB8"},  // При -> при
      {"한글 Note", "한글 note"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(full_lowercase(c.in), c.out) << c.in;
}

TEST(NameKey, NameKeysJoinNormalisationAndCase) {
  struct Case {
    std::string a, b;
    bool same_key, same_nfc;
  };
  const Case cases[] = {
      {kCafeComposed, kCafeDecomposed, true, false},
      {kHanComposed, kHanJamo, true, true},
      {kHanJamo + ".md", kHanComposed + ".MD", true, false},
      {"Note.md", "note.md", true, false},
      {"note.md", "note.md", true, true},
      {"\xC4\xB0", "i\xCC\x87", true, false},  // İ and i̇ lower-case alike
      {"\xC3\x9F", "SS", false, false},        // no case folding
      {"a", "b", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eq_name_key_str(c.a, c.b), c.same_key) << c.a << " / " << c.b;
    EXPECT_EQ(eq_name_key_str(c.b, c.a), c.same_key) << c.b << " / " << c.a;
    EXPECT_EQ(eq_nfc(c.a, c.b), c.same_nfc) << c.a << " / " << c.b;
  }
  EXPECT_EQ(name_key_of(kCafeDecomposed), "caf\xC3\xA9");
  EXPECT_EQ(name_key_of(kHanJamo + "A"), kHanComposed + "a");
  // Syllables alone need no NFC; a syllable followed by a final jamo composes with it.
  EXPECT_EQ(name_key_of("Notes/" + kHanComposed + ".MD"), "notes/" + kHanComposed + ".md");
  EXPECT_EQ(name_key_of("\xED\x95\x98\xE1\x86\xAB"), kHanComposed);  // 하 + ᆫ
}

TEST(NameKey, InvalidUtf8IsItsOwnKey) {
  const std::string cases[] = {"A\xFF", "\xE3\x81", "\xED\xA0\x80", "\xC0\xAF", "Caf\xC3"};
  for (const auto& s : cases) {
    EXPECT_EQ(nfc_key(s), s);
    EXPECT_EQ(full_lowercase(s), s);
    EXPECT_EQ(name_key_of(s), s);
    EXPECT_TRUE(eq_name_key_str(s, s));
    EXPECT_FALSE(lowercase_order(s, s));
  }
  // Not merged with the replacement character or with other bad bytes.
  EXPECT_FALSE(eq_name_key_str("a\xFF", "a\xEF\xBF\xBD"));
  EXPECT_FALSE(eq_name_key_str("a\xFF", "a\xFE"));
  EXPECT_FALSE(eq_name_key_str("A\xFF", "a\xFF"));
}

TEST(NameKey, LowercaseOrderComparesLowerCasedBytes) {
  EXPECT_TRUE(lowercase_order("apple", "Banana"));
  EXPECT_FALSE(lowercase_order("Banana", "apple"));
  EXPECT_TRUE(lowercase_order("Zebra", "\xC3\xA9t\xC3\xA9"));  // "z" < "é" in bytes
  // Raw bytes put "A" (41) before "_" (5F); lower-cased, "a" (61) comes after.
  EXPECT_FALSE(lowercase_order("A", "_"));
  EXPECT_TRUE(lowercase_order("_", "A"));
  EXPECT_FALSE(lowercase_order("Note", "note"));
  EXPECT_FALSE(lowercase_order("note", "Note"));
}

TEST(NameKey, StableSortKeepsOrderOfEqualLowerCasedNames) {
  std::vector<std::string> names = {"b", "B", "a", "\xEA\xB0\x80", "A", "b"};
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& x, const std::string& y) { return lowercase_order(x, y); });
  EXPECT_EQ(names, (std::vector<std::string>{"a", "A", "b", "B", "b", "\xEA\xB0\x80"}));
}

}  // namespace
}  // namespace mf
