/*
 * Finds and trims white space in UTF-8 text without decoding more than needed: ASCII bytes are
 * tested directly and the rest go through a scalar decoder. Offsets therefore always fall between
 * characters.
 */
#include "core/markdown/white_space.h"

#include "core/base/utf8.h"
#include "core/vault/chars.h"

namespace mf {

namespace {

bool ascii_white_space(unsigned char b) {
  return b == ' ' || (b >= 0x09 && b <= 0x0D);
}

}  // namespace

std::size_t find_white_space(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      if (ascii_white_space(b)) {
        return pos;
      }
      ++pos;
      continue;
    }
    chars::Scalar s = chars::next_scalar(text, pos);
    // A malformed sequence is never white space; it is stepped over by its reported size.
    if (s.valid && is_unicode_white_space(s.value)) {
      return pos;
    }
    pos += s.size;
  }
  return std::string_view::npos;
}

std::string_view trim_start_white_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      if (!ascii_white_space(b)) {
        break;
      }
      ++pos;
      continue;
    }
    chars::Scalar s = chars::next_scalar(text, pos);
    // A malformed sequence ends the trimming and stays in the result.
    if (!s.valid || !is_unicode_white_space(s.value)) {
      break;
    }
    pos += s.size;
  }
  return text.substr(pos);
}

}  // namespace mf
