#include "core/text/decode.h"

#include <gtest/gtest.h>

namespace mf {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

constexpr LineEnding Lf = LineEnding::Lf;
constexpr LineEnding CrLf = LineEnding::CrLf;
constexpr LineEnding Cr = LineEnding::Cr;

DecodedText::Editable editable_of(std::string_view bytes) {
  DecodedText decoded = decode_text(bytes);
  const DecodedText::Editable* editable = decoded.editable();
  EXPECT_NE(editable, nullptr) << bytes;
  return editable ? *editable : DecodedText::Editable{};
}

TEST(DecodeText, EditableUtf8) {
  struct Case {
    std::string bytes;
    std::string text;
    std::vector<LineEnding> endings;
    bool bom;
    std::optional<LineEnding> majority;
  };
  const Case cases[] = {
    {"", "", {}, false, std::nullopt},
    {"\xEF\xBB\xBF", "", {}, true, std::nullopt},
    {"\xEF\xBB\xBF# 제목\r\n본문", "# 제목\n본문", {CrLf}, true, CrLf},
    {"plain", "plain", {}, false, std::nullopt},
    {"a\nb\n", "a\nb\n", {Lf, Lf}, false, Lf},
    {"a\r\r\nb", "a\n\nb", {Cr, CrLf}, false, Cr},
    {"\n\r", "\n\n", {Lf, Cr}, false, Lf},
    {"1\r\n2\n3\n4\r\n", "1\n2\n3\n4\n", {CrLf, Lf, Lf, CrLf}, false, CrLf},
    {"1\n2\r\n3\r\n", "1\n2\n3\n", {Lf, CrLf, CrLf}, false, CrLf},
    {"\r", "\n", {Cr}, false, Cr},
    // A mark elsewhere than at the start is text.
    {"x\xEF\xBB\xBF", "x\xEF\xBB\xBF", {}, false, std::nullopt},
    // A literal U+FFFD is valid text.
    {"\xEF\xBF\xBD", "\xEF\xBF\xBD", {}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    DecodedText::Editable e = editable_of(c.bytes);
    EXPECT_EQ(e.text, c.text) << c.bytes;
    EXPECT_EQ(e.line_endings, c.endings) << c.bytes;
    EXPECT_EQ(e.had_bom, c.bom) << c.bytes;
    EXPECT_EQ(e.majority, c.majority) << c.bytes;
  }
  EXPECT_EQ(decode_text(""), DecodedText{empty_document()});
}

TEST(DecodeText, ReadOnlyReasons) {
  struct Case {
    std::string bytes;
    ReadOnlyReason reason;
    std::string text;
  };
  const Case cases[] = {
    // UTF-16 is recognised by its mark only; a last odd byte is ignored.
    {"\xFF\xFE"s, ReadOnlyReason::Utf16, ""},
    {"\xFF\xFE\x41"s, ReadOnlyReason::Utf16, ""},
    {"\xFE\xFF"s, ReadOnlyReason::Utf16, ""},
    {"\xFF\xFE\x41\x00\x0D\x00\x0A\x00\x42\x00"s, ReadOnlyReason::Utf16, "A\nB"},
    {"\xFF\xFE\x41\x00\x0D\x00\x42\x00\x0A\x00"s, ReadOnlyReason::Utf16, "A\nB\n"},
    {"\xFE\xFF\x00\x41"s, ReadOnlyReason::Utf16, "A"},
    {"\xFE\xFF\x00\x41\x00"s, ReadOnlyReason::Utf16, "A"},
    {"\xFF\xFE\x5C\xD5\x00\xAE"s, ReadOnlyReason::Utf16, "한글"},
    {"\xFE\xFF\xD8\x3D\xDE\x00"s, ReadOnlyReason::Utf16, "\U0001F600"},
    {"\xFF\xFE\x00\xD8\x41\x00"s, ReadOnlyReason::Utf16, "\uFFFDA"},  // lone high surrogate
    {"\xFF\xFE\x00\xDC"s, ReadOnlyReason::Utf16, "\uFFFD"},           // lone low surrogate
    {"\xFF\xFE\x41\x00\x00\xD8"s, ReadOnlyReason::Utf16, "A\uFFFD"},  // high surrogate at the end
    // The UTF-16 mark wins over everything after it, NUL units included.
    {"\xFF\xFE\x00\x00"s, ReadOnlyReason::Utf16, "\0"s},
    // Not UTF-8: each maximal ill-formed sequence becomes one U+FFFD; the mark is forgotten.
    {"\xEF\xBB"s, ReadOnlyReason::NotUtf8, "\uFFFD"},
    {"\xEF\xBB\xBF\xFF\r\nx"s, ReadOnlyReason::NotUtf8, "\uFFFD\nx"},
    {"a\xF0\x80z"s, ReadOnlyReason::NotUtf8, "a\uFFFD\uFFFDz"},
    {"\xE2\x82"s, ReadOnlyReason::NotUtf8, "\uFFFD"},
    {"\xED\xA0\x80"s, ReadOnlyReason::NotUtf8, "\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
    {"\xC0\xAF"s, ReadOnlyReason::NotUtf8, "\uFFFD\uFFFD"},            // overlong
    {"\xFE\xFE"s, ReadOnlyReason::NotUtf8, "\uFFFD\uFFFD"},
    // Validity is tested before NUL.
    {"\x00\xFF"s, ReadOnlyReason::NotUtf8, "\0\uFFFD"s},
    // Valid UTF-8 holding NUL: also UTF-16 written without its mark.
    {"a\0b\r\n"s, ReadOnlyReason::ContainsNul, "a\0b\n"s},
    {"A\x00" "B\x00"s, ReadOnlyReason::ContainsNul, "A\0B\0"s},
    {"\xEF\xBB\xBF\0"s, ReadOnlyReason::ContainsNul, "\0"s},
  };
  for (const Case& c : cases) {
    DecodedText decoded = decode_text(c.bytes);
    ASSERT_EQ(decoded.read_only_reason(), c.reason) << testing::PrintToString(c.bytes);
    EXPECT_EQ(decoded.text(), c.text) << testing::PrintToString(c.bytes);
    EXPECT_EQ(decoded.editable(), nullptr);
  }
}

TEST(DecodeText, ReasonTexts) {
  struct Case {
    ReadOnlyReason reason;
    std::string_view value, name;
  };
  const Case cases[] = {
    {ReadOnlyReason::Utf16, "utf16", "Utf16"},
    {ReadOnlyReason::NotUtf8, "notUtf8", "NotUtf8"},
    {ReadOnlyReason::ContainsNul, "containsNul", "ContainsNul"},
    {ReadOnlyReason::ReadOnlyAttribute, "readOnlyAttribute", "ReadOnlyAttribute"},
    {ReadOnlyReason::StorageCannotModify, "storageCannotModify", "StorageCannotModify"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_only_reason_value(c.reason), c.value);
    EXPECT_EQ(read_only_reason_name(c.reason), c.name);
  }
  DecodedText made = decode_text("x\r\ny").as_read_only(ReadOnlyReason::ReadOnlyAttribute);
  EXPECT_EQ(made.read_only_reason(), ReadOnlyReason::ReadOnlyAttribute);
  EXPECT_EQ(made.text(), "x\ny");
  EXPECT_EQ(line_ending_text(Lf), "lf");
  EXPECT_EQ(line_ending_text(CrLf), "crlf");
  EXPECT_EQ(line_ending_text(Cr), "cr");
}

TEST(MajorityLineEnding, CountsWithFirstSeenTieBreak) {
  struct Case {
    std::vector<LineEnding> endings;
    std::optional<LineEnding> majority;
  };
  const Case cases[] = {
    {{}, std::nullopt},
    {{Cr}, Cr},
    {{CrLf, Lf, Lf, CrLf}, CrLf},
    {{Lf, CrLf, CrLf}, CrLf},
    {{Lf, CrLf, Cr}, Lf},
    {{Cr, Lf, CrLf, Lf, CrLf}, Lf},
    {{Cr, Lf, Cr, CrLf, CrLf, CrLf}, CrLf},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(majority_line_ending(c.endings), c.majority) << testing::PrintToString(c.endings);
  }
}

struct EncodeCase {
  std::string old_bytes;
  std::string new_text;
  std::optional<LineEnding> fallback;
  std::string expected;
};

void check_encodings(std::span<const EncodeCase> cases) {
  for (const EncodeCase& c : cases) {
    DecodedText::Editable old = editable_of(c.old_bytes);
    EXPECT_EQ(encode_with_line_endings(old, c.new_text, c.fallback), c.expected)
        << "old " << testing::PrintToString(c.old_bytes) << " new " << testing::PrintToString(c.new_text);
  }
}

TEST(EncodeWithLineEndings, UnchangedTextIsByteForByte) {
  const std::string files[] = {
    "",
    "\xEF\xBB\xBF",
    "a\r\nb\nc\rd",
    "\xEF\xBB\xBF제목\r\n\r\n본문\n끝\r\n",
    "trailing\r\n\r\n",
    "\n\n\r\r\n",
    "same\r\nsame\nsame\rsame",
  };
  for (const std::string& bytes : files) {
    DecodedText::Editable old = editable_of(bytes);
    EXPECT_EQ(encode_with_line_endings(old, old.text, CrLf), bytes) << testing::PrintToString(bytes);
  }
}

TEST(EncodeWithLineEndings, EditedInsertedDeletedLines) {
  const EncodeCase cases[] = {
    // The first break keeps its own ending; after b (which had none) the majority CrLf.
    {"a\r\nb", "a\nb\nc", std::nullopt, "a\r\nb\r\nc"},
    // The old last line had no break of its own: not the one before it, the majority.
    {"a\r\nb\nc", "a\nb\nc\nd", std::nullopt, "a\r\nb\nc\r\nd"},
    // A CR LF from the page counts as one break; the old ending stays.
    {"x\ny", "x\r\ny", std::nullopt, "x\ny"},
    {"x\ny", "x\ry", std::nullopt, "x\ny"},
    // Against an empty document the fallback decides, else Lf.
    {"", "p\nq\n", CrLf, "p\r\nq\r\n"},
    {"", "p\nq\n", std::nullopt, "p\nq\n"},
    // The note's own majority beats the fallback.
    {"a\r\nb\r\nc\n", "a\nb\nnew\nc\n", Cr, "a\r\nb\r\nnew\r\nc\n"},
    // Mixed endings: every kept line keeps its own; the edited line takes the majority (Lf here).
    {"1\r\n2\n3\r4\n", "1\nTWO\n3\n4\n", std::nullopt, "1\r\nTWO\n3\r4\n"},
    // Deleted lines: the others keep theirs.
    {"1\r\n2\n3\r4\n", "1\n4\n", std::nullopt, "1\r\n4\n"},
    {"1\r\n2\n3\r4", "2\n3\n4", std::nullopt, "2\n3\r4"},
    // Inserted lines at the start, the middle and the end.
    {"a\rb\rc", "new\na\nb\nmid\nc\nend", std::nullopt, "new\ra\rb\rmid\rc\rend"},
    // The break at the very end belongs to the line before the final empty line.
    {"a\r\nb", "a\nb\n", std::nullopt, "a\r\nb\r\n"},
    {"a\r\nb\n", "a\nb", std::nullopt, "a\r\nb"},
    {"a\nb\r\n", "a\nb\n", std::nullopt, "a\nb\r\n"},
    // All lines replaced: the default everywhere.
    {"a\r\nb\r\n", "x\ny\n", std::nullopt, "x\r\ny\r\n"},
    // Everything deleted.
    {"a\r\nb\r\n", "", std::nullopt, ""},
    // The mark is kept through edits, and "" against a bare mark writes the mark.
    {"\xEF\xBB\xBF" "a\r\nb", "a\nc", std::nullopt, "\xEF\xBB\xBF" "a\r\nc"},
    {"\xEF\xBB\xBF", "", std::nullopt, "\xEF\xBB\xBF"},
    {"\xEF\xBB\xBF", "x\ny", Cr, "\xEF\xBB\xBFx\ry"},
    // Korean lines keep their endings when a neighbour changes.
    {"가\r\n나\n다\r\n", "가\n나나\n다\n", std::nullopt, "가\r\n나나\r\n다\r\n"},
    // Every old break "\n": the text's own bytes, whatever the page's breaks and the fallback.
    {"a\nb\n", "a\r\nx\ny\rz\n", CrLf, "a\nx\ny\nz\n"},
    {"가\n나", "가\n나\n다", std::nullopt, "가\n나\n다"},
    {"\xEF\xBB\xBF" "a\nb\n", "z\n", Cr, "\xEF\xBB\xBFz\n"},
    {"no break", "x\ny\r\nz", Lf, "x\ny\nz"},
    {"no break", "x\ny", CrLf, "x\r\ny"},
  };
  check_encodings(cases);
}

TEST(EncodeWithLineEndings, MovedLineLeavesThePairing) {
  // Moving "b" to the end: the longest run keeps a, c and d paired; b is new there.
  const EncodeCase cases[] = {
    {"a\nb\r\nc\rd\n", "a\nc\nd\nb\n", std::nullopt, "a\nc\rd\nb\n"},
  };
  check_encodings(cases);
}

}  // namespace
}  // namespace mf

namespace mf {
namespace {

// What encode_text knows of its bytes is exactly what decoding them gives, or it says nothing.
TEST(EncodeText, ItsDecodedTextIsTheDecodingOfItsBytes) {
  const std::string olds[] = {
      "", "a\r\nb\r\n", "a\rb\rc\r", "a\rb\n\nc", "\xEF\xBB\xBF" "a\nb", "\xEF\xBB\xBF", "a\nb\r\nc\rd", "가\r\n나\n다\r\n",
  };
  const std::string texts[] = {
      "", "a\nb\n", "a\n\nb\n", "\n\n\n", "x\ry\r\nz", "a\nb\nnew\nc\n", "가\n나나\n다\n",
      "\xEF\xBB\xBF" "starts with the mark", "with \0 a NUL"s, "a\n\n\nb\n", "\r\n\n\r", "a\n\nc",
  };
  std::size_t known = 0;
  for (const std::string& old_bytes : olds) {
    const DecodedText::Editable old = editable_of(old_bytes);
    for (const std::string& text : texts) {
      for (auto fallback : {std::optional<LineEnding>(), std::optional(Lf), std::optional(CrLf), std::optional(Cr)}) {
        SCOPED_TRACE(testing::PrintToString(old_bytes) + " -> " + testing::PrintToString(text));
        const EncodedText encoded = encode_text(old, text, fallback, true);
        EXPECT_EQ(encoded.bytes, encode_with_line_endings(old, text, fallback));
        const DecodedText decoded = decode_text(encoded.bytes);
        if (encoded.decoded) {
          ++known;
          ASSERT_NE(decoded.editable(), nullptr);
          EXPECT_EQ(*encoded.decoded, *decoded.editable());
        }
      }
    }
  }
  EXPECT_GT(known, 200u);
  // The cases it leaves to decoding.
  // a keeps its "\r", the empty line its "\n": the bytes "a\r\nc" read back as two lines.
  const EncodedText merged = encode_text(editable_of("a\rb\n\nc"), "a\n\nc", std::nullopt, true);
  EXPECT_EQ(merged.bytes, "a\r\nc");
  EXPECT_FALSE(merged.decoded);
  EXPECT_FALSE(encode_text(editable_of(""), "\xEF\xBB\xBFx", std::nullopt, true).decoded);
  EXPECT_FALSE(encode_text(editable_of(""), "a\0b"s, std::nullopt, true).decoded);
  EXPECT_FALSE(encode_text(editable_of(""), "ok", std::nullopt, false).decoded);
  EXPECT_TRUE(encode_text(editable_of("\xEF\xBB\xBF"), "\xEF\xBB\xBFx", std::nullopt, true).decoded);
}

}  // namespace
}  // namespace mf
