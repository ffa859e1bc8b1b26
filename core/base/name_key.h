#pragma once

#include <string>
#include <string_view>

namespace mf {

// Two names are the same name when their name keys are equal: the Unicode
// NFC form, then the full Unicode lower-case mapping (root locale).
// Text that is not valid UTF-8 is left byte for byte as it is: its own key.

// The NFC form (no case folding).
std::string nfc_key(std::string_view text);

// Full Unicode lower-casing with the root locale ("İ" -> "i̇", "ẞ" -> "ß").
std::string full_lowercase(std::string_view text);

// NFC, then full lower-casing.
std::string name_key_of(std::string_view text);

// Appends the name key of a text of ASCII and Hangul syllables, which NFC leaves as they are and
// which have no case other than A-Z (most names of a Korean vault), without ICU. False, with
// nothing appended, for other text.
bool append_quick_name_key(std::string& out, std::string_view text);

// True when the name keys of the two texts are equal.
bool eq_name_key_str(std::string_view a, std::string_view b);

// True when the texts are byte-equal, else when their NFC forms are.
bool eq_nfc(std::string_view a, std::string_view b);

// Strict weak order: a sorts before b when full_lowercase(a) is less than
// full_lowercase(b) in byte order. Use with a stable sort.
bool lowercase_order(std::string_view a, std::string_view b);

}  // namespace mf
