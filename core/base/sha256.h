#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace mf {

using Sha256 = std::array<std::uint8_t, 32>;

// The 32-byte SHA-256 digest of the bytes.
Sha256 content_sha256(std::string_view bytes);

// 64 lower-case hexadecimal digits, most significant nibble first.
std::string sha256_hex(const Sha256& digest);

// sha256_hex(content_sha256(bytes)).
std::string sha256_hex_of(std::string_view bytes);

}  // namespace mf
