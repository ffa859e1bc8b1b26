/*
 * Checks the ULID text form in both directions: fixed times and random bytes go through the
 * encoder, and a local decoder turns the text back into its parts for comparison. Freshly made
 * ULIDs are tested by properties instead, since their value can't be known ahead: valid form, no
 * repeats, and a time between two clock readings. The decimal form and the text check have their
 * own tables.
 */
#include "core/base/ulid.h"

#include <gtest/gtest.h>

#include <set>

#include "core/base/clock.h"

namespace mf {
namespace {

// A character's index is its digit value, so 'A' is 10 and 'Z' is 31; decode relies on this order.
constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Decodes 26 Crockford digits into (ms, random) for round-trip checks.
bool decode(std::string_view text, std::int64_t& ms, std::array<std::uint8_t, 10>& random) {
  // 26 digits carry 130 bits, so the top two fall off the 128-bit value. Nothing is lost for
  // encoder output, where they are zero and the first digit is at most 7.
  unsigned __int128 v = 0;
  for (char c : text) {
    auto d = kAlphabet.find(c);
    if (d == std::string_view::npos) return false;
    v = (v << 5) | d;
  }
  ms = static_cast<std::int64_t>(v >> 80);
  // The lowest byte of the value is the last random byte, so the array is filled from index 9 down
  // to 0.
  for (int i = 0; i < 10; ++i) random[9 - i] = static_cast<std::uint8_t>(v >> (8 * i));
  return true;
}

TEST(Ulid, TextOfKnownValues) {
  std::array<std::uint8_t, 10> zero{}, ones{};
  ones.fill(0xFF);
  EXPECT_EQ(ulid_from(0, zero), "00000000000000000000000000");
  EXPECT_EQ(ulid_from((std::int64_t{1} << 48) - 1, ones), "7ZZZZZZZZZZZZZZZZZZZZZZZZZ");
  // The reference example's time part.
  EXPECT_EQ(ulid_from(1469918176385, zero).substr(0, 10), "01ARYZ6S41");
  // Out-of-range times are clamped to the 48-bit field.
  EXPECT_EQ(ulid_from(-5, zero), ulid_from(0, zero));
  // 2^50 clamps to 2^48 - 1. The first ten digits hold 50 bits: two zeros and 48 ones, giving 7
  // and nine Zs.
  EXPECT_EQ(ulid_from(std::int64_t{1} << 50, zero).substr(0, 10), "7ZZZZZZZZZ");
}

TEST(Ulid, RoundTripsTimeAndRandomBits) {
  std::array<std::uint8_t, 10> random{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x5A, 0xA5};
  for (std::int64_t ms : {std::int64_t{0}, std::int64_t{1}, std::int64_t{1797515106789},
                          (std::int64_t{1} << 48) - 1}) {
    std::string text = ulid_from(ms, random);
    ASSERT_TRUE(is_ulid_text(text)) << text;
    std::int64_t got_ms = -1;
    std::array<std::uint8_t, 10> got{};
    ASSERT_TRUE(decode(text, got_ms, got)) << text;
    EXPECT_EQ(got_ms, ms);
    EXPECT_EQ(got, random);
  }
}

TEST(Ulid, NewUlidsCarryTheCurrentTimeAndDiffer) {
  // The clock is read before and after the loop, so a new ULID's time must lie between the two
  // readings.
  std::int64_t before = now_ms();
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = new_ulid();
    ASSERT_TRUE(is_ulid_text(id)) << id;
    for (char c : id) EXPECT_NE(kAlphabet.find(c), std::string_view::npos) << id;
    seen.insert(id);
  }
  std::int64_t after = now_ms();
  // Many of these ULIDs can share a millisecond, so their difference rests on the random bits.
  EXPECT_EQ(seen.size(), 1000u);
  std::int64_t ms = 0;
  std::array<std::uint8_t, 10> random{};
  // The set is sorted and the time digits come first in ascending character order, so this is a
  // ULID with the earliest time.
  ASSERT_TRUE(decode(*seen.begin(), ms, random));
  EXPECT_GE(ms, before);
  EXPECT_LE(ms, after);
}

TEST(Ulid, PartsGiveTheTextAndTheRandomBitsInDecimal) {
  struct Case {
    std::array<std::uint8_t, 10> random;
    const char* decimal;
  };
  const Case cases[] = {
      {{}, "0"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, "7"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, "256"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "1208925819614629174706175"},  // 2^80 - 1
      {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x5A, 0xA5}, "5373003642731685173925"},
  };
  for (const auto& c : cases) {
    const Ulid ulid{.ms = 1797515106789, .random = c.random};
    EXPECT_EQ(ulid.random_decimal(), c.decimal);
    EXPECT_EQ(ulid.text(), ulid_from(1797515106789, c.random));
  }
  // A new one: its text decodes to its own parts.
  const Ulid fresh = new_ulid_parts();
  // -1 is a time the decoder can't produce, so a result left unwritten would show as a mismatch.
  std::int64_t ms = -1;
  std::array<std::uint8_t, 10> random{};
  ASSERT_TRUE(decode(fresh.text(), ms, random));
  EXPECT_EQ(ms, fresh.ms);
  EXPECT_EQ(random, fresh.random);
}

TEST(Ulid, IsUlidText) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"01ARZ3NDEKTSV4RRFFQ69G5FAV", true},
      {"ILOUILOUILOUILOUILOUILOUIL", true},  // letters outside the alphabet still count
      {"00000000000000000000000000", true},
      {"ZZZZZZZZZZZZZZZZZZZZZZZZZZ", true},
      {"01ARZ3NDEKTSV4RRFFQ69G5FAv", false},  // one lower-case letter
      {"01ARZ3NDEKTSV4RRFFQ69G5FA", false},   // 25
      {"01ARZ3NDEKTSV4RRFFQ69G5FAVX", false}, // 27
      {"01ARZ3NDEK-SV4RRFFQ69G5FAV", false},
      {"", false},
      {std::string("01ARZ3NDEKTSV4RRFFQ69G5FA\0", 26), false},
      {"01ARZ3NDEKTSV4RRFFQ69G5F\xC3\x89", false},  // É is not ASCII
  };
  for (const auto& c : cases) EXPECT_EQ(is_ulid_text(c.text), c.ok) << c.text;
}

}  // namespace
}  // namespace mf
