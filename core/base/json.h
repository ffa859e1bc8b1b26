#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mf {

// Two-space indentation, keys in ascending byte order, a final line feed.
// Text is written as UTF-8 as it is (no \u escapes outside control
// characters, "/" not escaped); empty containers are "{}" and "[]".
std::string json_pretty_sorted(const nlohmann::json& value);

// Two-space indentation, members in declared order, no final line feed.
std::string json_pretty_ordered(const nlohmann::ordered_json& value);

// No white space at all.
std::string json_compact(const nlohmann::json& value);

// The same text as json_compact gives (members in the value's own order), written without
// nlohmann's per-character serialiser for strings, which takes seconds over a 100 MB note.
std::string json_compact_text(const nlohmann::ordered_json& value);

// The text as a JSON string, byte for byte as json_compact writes it: raw UTF-8, the short escapes
// (\b \t \n \f \r \" \\), \u00xx for other control characters. A text with invalid UTF-8 is left
// to json_compact, whose replacement of the bad bytes this does not repeat; `utf8_known` skips
// the check for a text known to be valid.
void append_json_string(std::string& out, std::string_view text, bool utf8_known);

// Parses one JSON text strictly: refuses a leading byte-order mark,
// duplicate keys in any object at any depth, and anything but white space
// after the value. Integers, unsigned integers, floats and strings stay
// distinct. The error is a description of the fault.
std::expected<nlohmann::json, std::string> parse_json_strict(std::string_view text);

// The same, keeping the members in the order the text gives them.
std::expected<nlohmann::ordered_json, std::string> parse_json_strict_ordered(std::string_view text);

// True for the integer 1 as written: 1.0, 1e0 and "1" do not count.
bool json_is_integer_one(const nlohmann::json& value);

// The object's member as a string, or null when it is missing or not a string.
const std::string* json_string_member(const nlohmann::json& object, const char* key);

}  // namespace mf
