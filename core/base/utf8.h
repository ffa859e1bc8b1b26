#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mf {

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes one scalar value at `pos` and advances `pos` past it. An
// ill-formed sequence yields U+FFFD and advances past its maximal prefix
// (at least one byte), as the usual lossy decoders do.
char32_t next_scalar_lossy(std::string_view bytes, std::size_t& pos);

// Appends the UTF-8 encoding of a scalar value.
void append_utf8(std::string& out, char32_t c);

// The bytes with every ill-formed sequence (each maximal prefix, as next_scalar_lossy reads it)
// replaced by U+FFFD; well-formed text comes back unchanged.
std::string lossy_utf8(std::string_view bytes);

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

}  // namespace mf
