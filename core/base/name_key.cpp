/*
 * Turns names into keys so that spellings differing in case or Unicode composition can be compared
 * as plain bytes. ASCII text is handled without ICU, and name_key_of has a further shortcut for
 * Hangul syllables. Other text is checked as UTF-8, then normalized or lowercased through ICU.
 * Nothing here reports an error: text that cannot be processed is returned as it came.
 */
#include "core/base/name_key.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "core/base/utf8.h"

namespace mf {
namespace {

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string to_utf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Non-ASCII, valid UTF-8 only.
icu::UnicodeString nfc_unicode(std::string_view s, bool& ok) {
  // The narrowing cast relies on the caller having passed plain_utf8, which bounds the size.
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || nfc == nullptr) {
    ok = false;
    return u;
  }
  icu::UnicodeString out = nfc->normalize(u, status);
  ok = U_SUCCESS(status);
  return ok ? out : u;
}

// The root locale keeps the result independent of the user's language; Turkish rules, for one,
// would lowercase "I" differently.
icu::UnicodeString lower_unicode(icu::UnicodeString u) {
  u.toLower(icu::Locale::getRoot());
  return u;
}

// ICU counts lengths in int32_t, so a longer text would overflow the casts.
bool plain_utf8(std::string_view s) { return s.size() <= INT32_MAX && is_valid_utf8(s); }

}  // namespace

std::string nfc_key(std::string_view text) {
  if (is_ascii(text) || !plain_utf8(text)) return std::string(text);
  bool ok = false;
  icu::UnicodeString u = nfc_unicode(text, ok);
  return ok ? to_utf8(u) : std::string(text);
}

std::string full_lowercase(std::string_view text) {
  if (is_ascii(text)) return ascii_lower(text);
  if (!plain_utf8(text)) return std::string(text);
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  return to_utf8(lower_unicode(std::move(u)));
}

// Handles ASCII mixed with precomposed Hangul syllables, which NFC leaves unchanged and which have
// no case, so lowering A-Z is enough. On false, `out` is untouched.
bool append_quick_name_key(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // U+AC00..U+D7A3 is EA B0 80 .. ED 9E A3.
    if (lead < 0xEA || lead > 0xED || i + 2 >= text.size()) return false;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    const auto third = static_cast<unsigned char>(text[i + 2]);
    if ((second & 0xC0) != 0x80 || (third & 0xC0) != 0x80) return false;
    const char32_t c = ((lead & 0x0Fu) << 12) | ((second & 0x3Fu) << 6) | (third & 0x3Fu);
    // The lead byte alone admits too much: EA 80 80 is U+A000 and ED A0 80 a surrogate. EA B0 80
    // gives 0xA000 + 0xC00 = U+AC00, the first syllable.
    if (c < 0xAC00 || c > 0xD7A3) return false;
    i += 3;
  }
  const std::size_t begin = out.size();
  out += text;
  // Starts at the appended part, so what the caller already had in `out` keeps its case.
  for (std::size_t i = begin; i < out.size(); ++i) {
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  }
  return true;
}


std::string name_key_of(std::string_view text) {
  if (is_ascii(text)) return ascii_lower(text);
  if (std::string key; append_quick_name_key(key, text)) return key;
  if (!plain_utf8(text)) return std::string(text);
  bool ok = false;
  icu::UnicodeString u = nfc_unicode(text, ok);
  if (!ok) return std::string(text);
  // Composes first, then lowercases: "E" plus U+0301 becomes U+00C9, then U+00E9. The result is
  // not normalized again.
  return to_utf8(lower_unicode(std::move(u)));
}

bool eq_name_key_str(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return name_key_of(a) == name_key_of(b);
}

bool eq_nfc(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // NFC never changes ASCII, so two different ASCII texts cannot become equal.
  if (is_ascii(a) && is_ascii(b)) return false;
  return nfc_key(a) == nfc_key(b);
}

// Names differing only in case are equivalent in this order, so a sort needs a tie-break if their
// order matters.
bool lowercase_order(std::string_view a, std::string_view b) {
  // std::string compares through char_traits<char>, which orders as
  // unsigned bytes.
  return full_lowercase(a) < full_lowercase(b);
}

}  // namespace mf
