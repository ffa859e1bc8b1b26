#include "core/vault/chars.h"

#include "core/base/utf8.h"

namespace mf::chars {

Scalar next_scalar(std::string_view text, std::size_t pos) {
  std::size_t next = pos;
  char32_t c = next_scalar_lossy(text, next);
  // U+FFFD is also an ordinary character: only its own three bytes make it valid.
  bool valid = c != kReplacement || text.substr(pos, next - pos) == "\xEF\xBF\xBD";
  return {c, next - pos, valid};
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) {
    return false;
  }
  std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (ascii_lower(tail[i]) != ascii_lower(suffix[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace mf::chars
