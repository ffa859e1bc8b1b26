#include "core/base/ulid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "core/base/clock.h"

namespace mf {
namespace {

constexpr char kCrockford[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::int64_t kMaxMs = (std::int64_t{1} << 48) - 1;

bool fill_from_getrandom(std::uint8_t* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(out + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}

void fill_random(std::array<std::uint8_t, 10>& out) {
  if (fill_from_getrandom(out.data(), out.size())) return;
  // getrandom is missing only on very old kernels; random_device reads the
  // same kernel source through /dev/urandom.
  std::random_device rd;
  for (auto& b : out) b = static_cast<std::uint8_t>(rd());
}

}  // namespace

std::string ulid_from(std::int64_t ms, const std::array<std::uint8_t, 10>& random) {
  if (ms < 0) ms = 0;
  if (ms > kMaxMs) ms = kMaxMs;
  // 128 bits as 16 bytes: 6 of time (big-endian), 10 of randomness.
  std::array<std::uint8_t, 16> v{};
  for (int i = 0; i < 6; ++i) v[i] = static_cast<std::uint8_t>(ms >> (8 * (5 - i)));
  for (int i = 0; i < 10; ++i) v[6 + i] = random[i];
  // 26 base-32 digits cover 130 bits; the top two are zero.
  std::string out(26, '0');
  for (int c = 0; c < 26; ++c) {
    int bit = 130 - 5 * (c + 1);  // position of the digit's lowest bit
    unsigned digit = 0;
    for (int k = 4; k >= 0; --k) {
      int b = bit + k;  // bit index counted from the least significant end
      unsigned set = 0;
      if (b < 128) set = (v[15 - b / 8] >> (b % 8)) & 1u;
      digit = (digit << 1) | set;
    }
    out[c] = kCrockford[digit];
  }
  return out;
}

std::string Ulid::text() const { return ulid_from(ms, random); }

std::string Ulid::random_decimal() const {
  unsigned __int128 value = 0;
  for (std::uint8_t byte : random) value = (value << 8) | byte;
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

Ulid new_ulid_parts() {
  Ulid ulid;
  fill_random(ulid.random);
  ulid.ms = now_ms();
  return ulid;
}

std::string new_ulid() { return new_ulid_parts().text(); }

bool is_ulid_text(std::string_view text) {
  if (text.size() != 26) return false;
  for (char ch : text) {
    bool ok = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z');
    if (!ok) return false;
  }
  return true;
}

}  // namespace mf
