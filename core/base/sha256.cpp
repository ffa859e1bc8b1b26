#include "core/base/sha256.h"

#include <openssl/evp.h>

#include <cstring>

namespace mf {

Sha256 content_sha256(std::string_view bytes) {
  Sha256 out{};
  unsigned int len = 0;
  // EVP_Digest only fails on allocation failure; an all-zero digest then
  // never matches a real one, so callers see a mismatch rather than a crash.
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_sha256(), nullptr) != 1 ||
      len != out.size()) {
    out.fill(0);
  }
  return out;
}

std::string sha256_hex(const Sha256& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(digest.size() * 2, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0x0f];
  }
  return out;
}

std::string sha256_hex_of(std::string_view bytes) { return sha256_hex(content_sha256(bytes)); }

}  // namespace mf
