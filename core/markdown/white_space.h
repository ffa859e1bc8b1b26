#pragma once

#include <cstddef>
#include <string_view>

namespace mf {

// Byte offset of the first white-space character, or npos.
std::size_t find_white_space(std::string_view text);

// The text without white space at its start.
std::string_view trim_start_white_space(std::string_view text);

}  // namespace mf
