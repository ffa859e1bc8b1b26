#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/utf8.h"

namespace mf::chars {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Scalar {
  char32_t value;    // U+FFFD for an ill-formed sequence
  std::size_t size;  // bytes taken (a maximal ill-formed prefix counts as one)
  bool valid;
};

// The scalar value starting at byte `pos` (pos < text.size()).
Scalar next_scalar(std::string_view text, std::size_t pos);

// The text with every ill-formed sequence replaced by U+FFFD (lossy_utf8 under its older name).
inline std::string lossy(std::string_view text) { return lossy_utf8(text); }

char ascii_lower(char c);

// ASCII case-insensitive suffix test (other bytes compared exactly).
bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix);

}  // namespace mf::chars
