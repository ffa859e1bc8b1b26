/*
 * Decides which names a user may give to files and folders, and builds and recognises the names of
 * temporary siblings. User input is trimmed first and then run through one ordered list of rules,
 * shared by plain names and note titles; the first broken rule comes back as an error value that
 * can be turned into Korean text. Temporary names are made by one function and recognised by
 * others, so suffix, digit count and layout must stay in step between them.
 */
#include "core/vault/name.h"

#include "core/base/sha256.h"
#include "core/base/utf8.h"
#include "core/vault/chars.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace mf {

namespace {

using Kind = NameError::Kind;
using chars::ends_with_ascii_nocase;

NameError name_error(Kind kind) {
  NameError error;
  error.kind = kind;
  return error;
}

char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_reserved(std::string_view name) {
  // Windows device names stay reserved with an extension, so the part before the first dot is
  // compared: "COM1.a.b" gives "COM1". Without a dot, find returns npos and substr takes the whole
  // name.
  std::string base(name.substr(0, name.find('.')));
  for (char& c : base) {
    c = ascii_upper(c);
  }
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view reserved : kPlain) {
    if (base == reserved) {
      return true;
    }
  }
  // The size test lets "COM10" through, and the digit range lets "LPT0" through.
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' &&
       base[3] <= '9';
}

// The name rules, in order; the first failure is the error. `suffix_bytes` is what will be
// appended to the name to make the file's name (".md" for a note's stem).
std::expected<void, NameError> check_name_rules(std::string_view name, std::size_t suffix_bytes) {
  // Must come first: front() and back() below need a non-empty name.
  if (name.empty()) {
    return std::unexpected(name_error(Kind::Empty));
  }
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < name.size();) {
    chars::Scalar s = chars::next_scalar(name, pos);
    // A name that is not UTF-8 cannot be shown or stored faithfully: refused as a
    // forbidden character (shown as U+FFFD).
    if (!s.valid || is_forbidden_name_char(s.value)) {
      NameError error = name_error(Kind::InvalidChar);
      append_utf8(error.character, s.value);
      return std::unexpected(std::move(error));
    }
    ++count;
    pos += s.size;
  }
  if (name.front() == '.') {
    return std::unexpected(name_error(Kind::LeadingDot));
  }
  // A trailing space can get this far from note_file_name, which drops ".md" after trimming: "end
  // .md" becomes "end ".
  if (name.back() == '.' || name.back() == ' ') {
    return std::unexpected(name_error(Kind::TrailingDotOrSpace));
  }
  if (is_reserved(name)) {
    NameError error = name_error(Kind::Reserved);
    error.name = std::string(name);
    return std::unexpected(std::move(error));
  }
  // The system takes 255 bytes of a name, which 200 Hangul syllables pass; a file that could be
  // made under a longer name could not be saved (its temporary sibling needs a name too).
  if (count > 200 || name.size() + suffix_bytes > kMaxFileNameBytes) {
    NameError error = name_error(Kind::TooLong);
    error.count = count;
    return std::unexpected(std::move(error));
  }
  return {};
}

}  // namespace

std::string error_text(const NameError& error) {
  switch (error.kind) {
    case Kind::Empty:
      return "이름이 비어 있습니다";
    case Kind::InvalidChar:
      return fmt::format("이름에 쓸 수 없는 문자 '{}'가 있습니다 (\\ / : * ? \" < > | 는 쓸 수 없습니다)",
                 error.character);
    case Kind::LeadingDot:
      return "이름은 점으로 시작할 수 없습니다 (숨김 파일이 됩니다)";
    case Kind::TrailingDotOrSpace:
      return "이름 끝에 점이나 공백을 둘 수 없습니다";
    case Kind::Reserved:
      return fmt::format("Windows가 예약한 이름이라 쓸 수 없습니다: {}", error.name);
    case Kind::TooLong:
      return fmt::format("이름이 너무 깁니다 ({}자, 200자까지)", error.count);
  }
  return {};
}

bool is_forbidden_name_char(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) {
    return true;
  }
  switch (c) {
    case U'\\': case U'/': case U':': case U'*': case U'?':
    case U'"': case U'<': case U'>': case U'|':
      return true;
    default:
      return false;
  }
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    chars::Scalar s = chars::next_scalar(text, start);
    if (!s.valid || !is_unicode_white_space(s.value)) {
      break;
    }
    start += s.size;
  }
  text.remove_prefix(start);
  // From the end: step back over one scalar at a time (continuation bytes are 10xxxxxx).
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t begin = end - 1;
    // Goes back four bytes at most, the longest UTF-8 sequence, so a long run of continuation
    // bytes is not walked to its start.
    while (begin > 0 && end - begin < 4 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) {
      --begin;
    }
    chars::Scalar s = chars::next_scalar(text, begin);
    // The scalar must end exactly at end; if it is shorter, stray bytes follow it and the trim
    // stops there.
    if (!s.valid || begin + s.size != end || !is_unicode_white_space(s.value)) {
      break;
    }
    end = begin;
  }
  return text.substr(0, end);
}

std::expected<std::string, NameError> validate_name(std::string_view name) {
  std::string_view trimmed = trim_white_space(name);
  if (auto checked = check_name_rules(trimmed, 0); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return std::string(trimmed);
}

std::expected<std::string, NameError> note_file_name(std::string_view title) {
  std::string_view stem = trim_white_space(title);
  if (ends_with_ascii_nocase(stem, ".md")) {
    stem.remove_suffix(3);
  }
  // The 3 bytes of ".md" count toward the 255: 84 Hangul syllables give 252 + 3 and fit, 85 give
  // 258 and fail.
  if (auto checked = check_name_rules(stem, 3); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return std::string(stem) + ".md";
}

namespace {

// "~" and this many hexadecimal digits of the name's SHA-256 stand for the cut end of a long name.
constexpr std::size_t kShortTempDigits = 16;

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string temp_name_for(std::string_view name) {
  // The dot and the 14-byte suffix leave 240 bytes for the name in the long form.
  if (1 + name.size() + kTempSuffix.size() <= kMaxFileNameBytes) {
    return "." + std::string(name) + std::string(kTempSuffix);
  }
  const std::size_t room = kMaxFileNameBytes - 1 - 1 - kShortTempDigits - kTempSuffix.size();
  // Room is 255 - 1 - 1 - 16 - 14 = 223 bytes, and the name has at least 241 here, so name[cut]
  // below is in range. With three-byte Hangul, byte 223 lies inside the 75th syllable and the cut
  // moves back to 222.
  std::size_t cut = std::min(room, name.size());
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // never inside a character
  // Hashes the whole name, not the kept part, so that long names with the same start get different
  // siblings.
  const std::string digits = sha256_hex_of(name).substr(0, kShortTempDigits);
  return "." + std::string(name.substr(0, cut)) + "~" + digits + std::string(kTempSuffix);
}

bool is_short_temp_name(std::string_view name) {
  if (!is_temp_name(name)) return false;
  const std::string_view body = name.substr(0, name.size() - kTempSuffix.size());
  // The size test leaves space for the leading dot, "~" and the digits, and keeps the index from
  // wrapping below zero.
  if (body.size() < 2 + kShortTempDigits || body[body.size() - kShortTempDigits - 1] != '~') return false;
  for (char c : body.substr(body.size() - kShortTempDigits)) {
    if (!is_lower_hex(c)) return false;
  }
  return true;
}

bool is_temp_name(std::string_view name) {
  // 16 is the dot, one byte of name and the 14-byte suffix. Without this test a bare
  // ".mirefolio-tmp" would pass, its one dot serving twice, and the length computed in
  // temp_base_name would wrap.
  return name.size() >= 16 && name.front() == '.' && name.ends_with(kTempSuffix);
}

std::optional<std::string> temp_base_name(std::string_view name) {
  if (!is_temp_name(name)) {
    return std::nullopt;
  }
  // For a short-form name this yields the cut start with "~" and the digits, not the original
  // name.
  return std::string(name.substr(1, name.size() - 1 - kTempSuffix.size()));
}

bool is_hidden_name(std::string_view name) {
  return !name.empty() && name.front() == '.';
}

bool is_internal_folder_name(std::string_view name) {
  return name == ".mirefolio" || name == ".obsidian";
}

bool is_event_store_path(std::string_view path) {
  return path == ".mirefolio" || path == ".mirefolio/favorites" || path == ".mirefolio/annotations";
}

bool has_md_extension(std::string_view name) {
  // "a.md" has the shortest length that can match; ".md" alone has no stem.
  return name.size() >= 4 && ends_with_ascii_nocase(name, ".md");
}

std::pair<std::string, std::string> split_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return {std::string(name), std::string()};
  }
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

}  // namespace mf
