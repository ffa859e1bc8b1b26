#include "core/base/utf8.h"

#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mf {
namespace {

// Length of the well-formed sequence starting at pos, or the length of its
// maximal ill-formed prefix negated (-1 .. -3).
int sequence_at(std::string_view s, std::size_t pos, char32_t& out) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  int len;
  char32_t c;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds for the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k < len; ++k) {
    if (pos + k >= s.size()) return -k;
    unsigned char b = byte(pos + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return -k;
    c = (c << 6) | (b & 0x3F);
  }
  out = c;
  return len;
}

bool valid_utf8_scalar(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t pos = 0;
  while (pos < n) {
    // Eight ASCII bytes at a time.
    if (pos + 8 <= n) {
      std::uint64_t x;
      std::memcpy(&x, p + pos, 8);
      if ((x & 0x8080808080808080ULL) == 0) {
        pos += 8;
        continue;
      }
    }
    const unsigned char b0 = p[pos];
    if (b0 < 0x80) {
      ++pos;
      continue;
    }
    // Three-byte sequences whose second byte may be any continuation byte (most of Hangul and
    // CJK) need no decoding.
    if (((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) && pos + 2 < n &&
        (p[pos + 1] & 0xC0) == 0x80 && (p[pos + 2] & 0xC0) == 0x80) {
      pos += 3;
      continue;
    }
    char32_t c;
    int len = sequence_at(bytes, pos, c);
    if (len < 0) return false;
    pos += static_cast<std::size_t>(len);
  }
  return true;
}

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("ssse3")
// Sixteen bytes at a time by table lookups of each byte's and its predecessor's nibbles (the
// method of Keiser and Lemire), for processors with SSSE3; the same answers as the scalar check.
constexpr std::uint8_t kTooShort = 1 << 0;    // a lead byte or ASCII where a continuation belongs
constexpr std::uint8_t kTooLong = 1 << 1;     // a continuation after ASCII
constexpr std::uint8_t kOverlong3 = 1 << 2;   // E0 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;    // F4 90.. and F5..
constexpr std::uint8_t kSurrogate = 1 << 4;   // ED A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;   // C0, C1
constexpr std::uint8_t kTooLarge1000 = 1 << 6;
constexpr std::uint8_t kOverlong4 = 1 << 6;   // F0 80..8F
constexpr std::uint8_t kTwoConts = 1 << 7;    // a continuation after a continuation
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

__m128i table16(const std::uint8_t (&t)[16]) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
}

bool valid_utf8_ssse3(std::string_view bytes) {
  static constexpr std::uint8_t kByte1High[16] = {
      kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
      kTwoConts, kTwoConts, kTwoConts, kTwoConts,
      kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
      kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
  static constexpr std::uint8_t kByte1Low[16] = {
      kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
      kCarry | kTooLarge, kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000 | kSurrogate, kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000};
  static constexpr std::uint8_t kByte2High[16] = {
      kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
      kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
      kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
      kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
      kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
      kTooShort, kTooShort, kTooShort, kTooShort};
  // Subtracted with saturation from the last three bytes of a block: what is left over is a
  // sequence that goes on in the next block.
  static constexpr std::uint8_t kIncomplete[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                                   255, 255, 255, 255, 255, 0xF0 - 1, 0xE0 - 1, 0xC0 - 1};
  const __m128i byte1_high = table16(kByte1High), byte1_low = table16(kByte1Low), byte2_high = table16(kByte2High);
  const __m128i incomplete_max = table16(kIncomplete);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const char* p = bytes.data();
  const std::size_t n = bytes.size();
  __m128i error = _mm_setzero_si128(), prev = _mm_setzero_si128(), prev_incomplete = _mm_setzero_si128();
  auto block = [&](__m128i input) {
    if (_mm_movemask_epi8(input) == 0) {
      // ASCII: only a sequence left open by the block before is wrong.
      error = _mm_or_si128(error, prev_incomplete);
    } else {
      const __m128i prev1 = _mm_alignr_epi8(input, prev, 15);
      const __m128i sc = _mm_and_si128(
          _mm_and_si128(_mm_shuffle_epi8(byte1_high, _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble)),
                        _mm_shuffle_epi8(byte1_low, _mm_and_si128(prev1, nibble))),
          _mm_shuffle_epi8(byte2_high, _mm_and_si128(_mm_srli_epi16(input, 4), nibble)));
      const __m128i prev2 = _mm_alignr_epi8(input, prev, 14);
      const __m128i prev3 = _mm_alignr_epi8(input, prev, 13);
      const __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
      const __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
      const __m128i must23 = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
      error = _mm_or_si128(error, _mm_xor_si128(must23, sc));
    }
    prev_incomplete = _mm_subs_epu8(input, incomplete_max);
    prev = input;
  };
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    block(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if ((i & 0xFFF) == 0 && _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) != 0xFFFF) return false;
  }
  if (i < n) {
    // The tail padded with NUL bytes, which are ASCII and end whatever is open.
    alignas(16) char last[16] = {};
    std::memcpy(last, p + i, n - i);
    block(_mm_load_si128(reinterpret_cast<const __m128i*>(last)));
  }
  error = _mm_or_si128(error, prev_incomplete);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xFFFF;
}
#pragma GCC pop_options
#endif

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
#if defined(__x86_64__)
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3 && bytes.size() >= 64) return valid_utf8_ssse3(bytes);
#endif
  return valid_utf8_scalar(bytes);
}

char32_t next_scalar_lossy(std::string_view bytes, std::size_t& pos) {
  char32_t c = 0xFFFD;
  int n = sequence_at(bytes, pos, c);
  if (n < 0) {
    pos += static_cast<std::size_t>(-n);
    return 0xFFFD;
  }
  pos += static_cast<std::size_t>(n);
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  for (std::size_t pos = 0; pos < bytes.size();) append_utf8(out, next_scalar_lossy(bytes, pos));
  return out;
}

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

}  // namespace mf
