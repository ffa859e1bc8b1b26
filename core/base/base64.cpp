#include "core/base/base64.h"

#include <openssl/evp.h>

#include <cstddef>
#include <new>

namespace mf {

std::string base64_encode(std::string_view bytes) {
  // EVP_EncodeBlock takes an int length: whole groups of three bytes at a time, so that only the
  // last piece carries padding.
  constexpr std::size_t kPiece = std::size_t{3} << 20;
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  std::size_t written = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    const std::size_t n = bytes.size() - at < kPiece ? bytes.size() - at : kPiece;
    const int made = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                     reinterpret_cast<const unsigned char*>(bytes.data() + at), static_cast<int>(n));
    if (made < 0) throw std::bad_alloc();
    written += static_cast<std::size_t>(made);
  }
  out.resize(written);
  return out;
}

}  // namespace mf
