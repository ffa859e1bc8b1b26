#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mf {

// The kind of one line break; the codes are stored as one byte.
enum class LineEnding : std::uint8_t { Lf = 0, CrLf = 1, Cr = 2 };

std::string_view line_ending_bytes(LineEnding ending);  // "\n", "\r\n", "\r"
std::string_view line_ending_text(LineEnding ending);   // "lf", "crlf", "cr"

// Why a document cannot be saved; the codes are stored as one byte. Decoding decides the first
// three, reading the file the other two.
enum class ReadOnlyReason : std::uint8_t {
  Utf16 = 0,
  NotUtf8 = 1,
  ContainsNul = 2,
  ReadOnlyAttribute = 3,
  StorageCannotModify = 4,
};

std::string_view read_only_reason_value(ReadOnlyReason reason);  // the JSON value: "utf16", ...
std::string_view read_only_reason_name(ReadOnlyReason reason);   // the variant name: "Utf16", ...

// A note's bytes as the editor gets them. The text's only line breaks are "\n".
struct DecodedText {
  // Can be written back: remembers each break's ending and the UTF-8 byte-order mark.
  struct Editable {
    std::string text;
    std::vector<LineEnding> line_endings;  // one per "\n" of text, in order
    bool had_bom = false;
    std::optional<LineEnding> majority;  // none exactly when there is no break
    friend bool operator==(const Editable&, const Editable&) = default;
  };
  // Must not be written back; carries neither endings nor the mark.
  struct ReadOnly {
    std::string text;
    ReadOnlyReason reason = ReadOnlyReason::Utf16;
    friend bool operator==(const ReadOnly&, const ReadOnly&) = default;
  };

  std::variant<Editable, ReadOnly> value;

  const std::string& text() const;
  const Editable* editable() const { return std::get_if<Editable>(&value); }
  std::optional<ReadOnlyReason> read_only_reason() const;
  // The same text, read-only for the given reason.
  DecodedText as_read_only(ReadOnlyReason reason) const;

  friend bool operator==(const DecodedText&, const DecodedText&) = default;
};

// The editable value of an empty file.
DecodedText::Editable empty_document();

// Never fails: bytes that do not decode cleanly give a read-only text with U+FFFD in their place.
DecodedText decode_text(std::string_view bytes);

struct SplitText {
  std::string text;                 // every break written as "\n"
  std::vector<LineEnding> endings;  // the kind of each break, in order
};

// "\r\n" is one CrLf break, any other "\r" a Cr break, any other "\n" an Lf break.
SplitText split_line_endings(std::string_view text);

// The text cut at every "\n" (nothing else separates): n breaks give n + 1 lines, an empty text
// is one empty line.
std::vector<std::string_view> cut_lines(std::string_view text);

// The most frequent kind; ties go to the kind seen first. None for no endings.
std::optional<LineEnding> majority_line_ending(std::span<const LineEnding> endings);

// The bytes to write for new_text in place of the file `old` was decoded from: the mark is kept,
// every line the diff pairs with an old line keeps that line's ending, every other break takes
// old.majority, else the fallback, else Lf.
std::string encode_with_line_endings(const DecodedText::Editable& old, std::string_view new_text,
                                     std::optional<LineEnding> fallback);

// The bytes of encode_with_line_endings together with what decode_text makes of them, known from
// the encoding itself so the bytes need not be decoded again. `decoded` is none where the bytes
// could read back otherwise: a text that is not valid UTF-8 (the caller tells) or holds a NUL, a
// leading U+FEFF where the old file had no mark, a "\r" break followed by an empty line and a
// "\n" break; decode the bytes then.
struct EncodedText {
  std::string bytes;
  std::optional<DecodedText::Editable> decoded;
};
EncodedText encode_text(const DecodedText::Editable& old, std::string_view new_text,
                        std::optional<LineEnding> fallback, bool text_is_utf8);

}  // namespace mf
