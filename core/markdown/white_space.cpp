#include "core/markdown/white_space.h"

#include "core/vault/chars.h"

namespace mf {

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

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
    if (!s.valid || !is_unicode_white_space(s.value)) {
      break;
    }
    pos += s.size;
  }
  return text.substr(pos);
}

}  // namespace mf
