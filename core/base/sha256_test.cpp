/*
 * Compares digests of fixed inputs with their expected hexadecimal text, by the two-step and the
 * one-call route, then formats a hand-made digest to test digit order alone.
 */
#include "core/base/sha256.h"

#include <gtest/gtest.h>

namespace mf {
namespace {

TEST(Sha256, KnownVectors) {
  struct Case {
    std::string input;
    const char* hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Binary-safe: an embedded NUL is hashed, not a terminator.
      {std::string("\0", 1), "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
  };
  for (const auto& c : cases) {
    // One input is a million bytes long, so a failure message shows at most its first 20.
    EXPECT_EQ(sha256_hex(content_sha256(c.input)), c.hex) << c.input.substr(0, 20);
    EXPECT_EQ(sha256_hex_of(c.input), c.hex);
  }
}

TEST(Sha256, HexIsLowerCaseMostSignificantNibbleFirst) {
  Sha256 d{};
  // Both ends of the array are set: byte 31 must land in digits 62 and 63.
  d[0] = 0xAB;
  d[1] = 0x0F;
  d[31] = 0xF0;
  std::string hex = sha256_hex(d);
  ASSERT_EQ(hex.size(), 64u);
  EXPECT_EQ(hex.substr(0, 4), "ab0f");
  EXPECT_EQ(hex.substr(62), "f0");
}

}  // namespace
}  // namespace mf
