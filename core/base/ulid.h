#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace mf {

// The two parts of a ULID: the 48-bit time in ms and 80 random bits (most significant byte first).
struct Ulid {
  std::int64_t ms = 0;
  std::array<std::uint8_t, 10> random{};

  std::string text() const;  // ulid_from(ms, random)
  // The random bits as one unsigned number (below 2^80) in decimal, without leading zeros.
  std::string random_decimal() const;

  friend bool operator==(const Ulid&, const Ulid&) = default;
};

// A new ULID: the current time in ms and 80 bits from the OS random source.
Ulid new_ulid_parts();

// new_ulid_parts() as 26 characters of Crockford base 32 (upper case).
std::string new_ulid();

// The ULID text of a given time and random part. The time is clamped to
// the 48-bit range (negative times give 0).
std::string ulid_from(std::int64_t ms, const std::array<std::uint8_t, 10>& random);

// True exactly when the text is 26 bytes, each an ASCII digit or an
// upper-case ASCII letter (every letter, including I, L, O and U).
bool is_ulid_text(std::string_view text);

}  // namespace mf
