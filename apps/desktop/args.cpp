/*
 * Turns the payload of a command call into typed values, or into an error text.
 * call_args_from_request sorts a request by content type into a raw byte body or a JSON value.
 * JsonArgs then finds keys in the JSON value and the json_to specialisations convert single
 * values, while read_raw_args serves byte bodies, whose named texts travel as percent-encoded JSON
 * in a header. Several results point into the call's arguments instead of copying them, so the
 * arguments must outlive them.
 */
#include "apps/desktop/args.h"

#include <cctype>
#include <limits>

#include <fmt/format.h>

#include "apps/desktop/ascii.h"
#include "core/base/json.h"
#include "core/base/utf8.h"

namespace mf {

namespace {

// How a mismatched value is described: "integer `5`", "string \"x\"", "null", "map", ...
std::string describe_value(const nlohmann::json& value) {
  // Signed and unsigned numbers share one wording, so the text does not show how the library
  // stored the value.
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", value.get<double>());
    case nlohmann::json::value_t::string:
      // dump adds the quotes and escapes. With the replace handler, invalid UTF-8 becomes a
      // replacement character; the default handler would throw while the error text is being
      // built.
      return fmt::format("string {}", value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_value(value), expected);
}

// Range errors say "invalid value" and wrong kinds "invalid type": 4294967296 read as u32 gives
// "invalid value: integer `4294967296`, expected u32". Floating point numbers are refused even
// when whole, such as 5.0.
template <class Int>
std::expected<Int, std::string> json_to_integer(const nlohmann::json& value, std::string_view name) {
  // Asked first because is_number_integer is true for unsigned values as well. Parsed numbers
  // without a minus sign are stored as unsigned.
  if (value.is_number_unsigned()) {
    const std::uint64_t v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
      return std::unexpected(fmt::format("invalid value: {}, expected {}", describe_value(value), name));
    }
    return static_cast<Int>(v);
  }
  if (value.is_number_integer()) {
    const std::int64_t v = value.get<std::int64_t>();
    // Refused before any cast, which would turn -1 into the largest unsigned number.
    if (v < 0 && !std::numeric_limits<Int>::is_signed) {
      return std::unexpected(fmt::format("invalid value: {}, expected {}", describe_value(value), name));
    }
    // A signed target takes the value without a range check. That holds for std::int64_t, the one
    // signed type used here; a narrower one would need its own limits.
    if (std::numeric_limits<Int>::is_signed || static_cast<std::uint64_t>(v) <= std::numeric_limits<Int>::max()) {
      return static_cast<Int>(v);
    }
    return std::unexpected(fmt::format("invalid value: {}, expected {}", describe_value(value), name));
  }
  return std::unexpected(invalid_type(value, name));
}

// Two bytes as an unsigned 8-bit number in base 16, as ordinary integer parsing reads them: two
// digits, or "+" and one digit.
std::optional<unsigned char> parse_hex_byte(char a, char b) {
  // "+5" gives 5, so the plus sign takes the place of the first digit.
  if (a == '+') {
    const int d = hex_digit_value(b);
    if (d < 0) return std::nullopt;
    return static_cast<unsigned char>(d);
  }
  const int hi = hex_digit_value(a);
  const int lo = hex_digit_value(b);
  if (hi < 0 || lo < 0) return std::nullopt;
  // "41" gives 4 * 16 + 1 = 65; two digits reach at most 255, so the cast loses nothing.
  return static_cast<unsigned char>(hi * 16 + lo);
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

template <>
std::expected<std::string, std::string> json_to(const nlohmann::json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

template <>
std::expected<bool, std::string> json_to(const nlohmann::json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

template <>
std::expected<std::int64_t, std::string> json_to(const nlohmann::json& value) {
  return json_to_integer<std::int64_t>(value, "i64");
}

template <>
std::expected<std::uint32_t, std::string> json_to(const nlohmann::json& value) {
  return json_to_integer<std::uint32_t>(value, "u32");
}

template <>
std::expected<std::uint64_t, std::string> json_to(const nlohmann::json& value) {
  return json_to_integer<std::uint64_t>(value, "u64");
}

template <>
std::expected<double, std::string> json_to(const nlohmann::json& value) {
  // Integers are taken as well, so 3 arrives as 3.0; beyond 2^53 they may be rounded.
  if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
  return value.get<double>();
}

template <>
std::expected<std::vector<std::string>, std::string> json_to(const nlohmann::json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    auto text = json_to<std::string>(item);
    // One item of another kind fails the whole list; the text describes that item but not its
    // position.
    if (!text) return std::unexpected(std::move(text.error()));
    out.push_back(std::move(*text));
  }
  return out;
}

template <>
std::expected<nlohmann::json, std::string> json_to(const nlohmann::json& value) {
  // Passes a copy on as it is, for arguments that may be of whatever JSON kind.
  return value;
}

// Has three outcomes: an error when the call carried bytes, nullptr when the key is absent, else a
// pointer into the arguments. A key set to null is present, so its pointer is not nullptr.
std::expected<const nlohmann::json*, std::string> JsonArgs::lookup(std::string_view key) const {
  if (std::holds_alternative<RawBody>(*args_)) {
    return std::unexpected(invalid_args_text(
        key, command_,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                    command_, key)));
  }
  const nlohmann::json& object = std::get<nlohmann::json>(*args_);
  // A body such as [1] or null has no keys, so it reads as a missing key and not as an error of
  // its own.
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end()) return nullptr;
  return &*it;
}

// An absent key and a null one get different reasons: the first is reported as missing, the second
// as "invalid type: null, expected a string".
std::expected<const std::string*, std::string> JsonArgs::required_text(std::string_view key) const {
  auto value = lookup(key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (*value == nullptr) return std::unexpected(invalid_args_text(key, command_, missing_key_reason(key)));
  if (!(*value)->is_string()) return std::unexpected(invalid_args_text(key, command_, invalid_type(**value, "a string")));
  // Refers to the string inside the arguments without copying it, so it is valid only as long as
  // they are.
  return &(*value)->get_ref<const std::string&>();
}

std::string JsonArgs::missing_key_reason(std::string_view key) const {
  return fmt::format("command {} missing required key {}", command_, key);
}

const std::string& RawArgs::text(std::string_view key) const {
  // Static, so that the reference returned for an unknown key stays valid after the call.
  static const std::string empty;
  auto it = texts.find(key);
  return it == texts.end() ? empty : it->second;
}

std::expected<RawArgs, std::string> read_raw_args(const CallArgs& args,
                                                  std::initializer_list<std::string_view> keys) {
  const RawBody* raw = std::get_if<RawBody>(&args);
  if (raw == nullptr) return std::unexpected(std::string(kNoFileBodyText));
  const std::string* header = nullptr;
  for (const auto& [name, value] : raw->headers) {
    // Header names ignore letter case; when the header is repeated, the first one counts.
    if (ascii_equal_nocase(name, kArgsHeader)) {
      header = &value;
      break;
    }
  }
  if (header == nullptr) return std::unexpected(std::string(kNoFileInfoText));
  for (unsigned char c : *header) {
    // Only printable ASCII and tabs may stand in the raw header. Other characters have to come
    // percent-encoded, and since decoding follows later, an encoded line break passes this check.
    if ((c < 32 || c > 126) && c != '\t') return std::unexpected(std::string(kNoFileInfoText));
  }
  auto parsed = parse_json_strict(percent_decode_header(*header));
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  RawArgs out;
  // Points at the bytes held by args; a large body is not copied.
  out.body = &raw->bytes;
  for (std::string_view key : keys) {
    std::string text;
    // Unlike JsonArgs, nothing fails here: an absent key, a value that is not a string or a header
    // that is not an object leaves the text empty.
    if (parsed->is_object()) {
      auto it = parsed->find(key);
      if (it != parsed->end() && it->is_string()) text = it->get<std::string>();
    }
    out.texts.emplace(std::string(key), std::move(text));
  }
  return out;
}

// Works in two passes because one character may be spread over several escapes: "%EA%B0%80" first
// becomes three bytes and only then the single character 가. Byte sequences that are not valid
// UTF-8 are replaced, not refused.
std::string percent_decode_header(std::string_view value) {
  std::string bytes;
  bytes.reserve(value.size());
  for (std::size_t i = 0; i < value.size();) {
    // An escape needs three bytes, so the sign in "100%" stays as it is; so does the one in "%zz",
    // whose digits do not parse.
    if (value[i] == '%' && value.size() - i >= 3) {
      if (auto byte = parse_hex_byte(value[i + 1], value[i + 2])) {
        bytes.push_back(static_cast<char>(*byte));
        i += 3;
        continue;
      }
    }
    bytes.push_back(value[i]);
    ++i;
  }
  std::string text;
  text.reserve(bytes.size());
  // Ends because next_scalar_lossy moves pos forward with each character it reads.
  for (std::size_t pos = 0; pos < bytes.size();) append_utf8(text, next_scalar_lossy(bytes, pos));
  return text;
}

std::expected<std::vector<VaultPath>, std::string> parse_vault_paths(const std::vector<std::string>& texts) {
  std::vector<VaultPath> paths;
  paths.reserve(texts.size());
  for (const std::string& text : texts) {
    auto path = parse_vault_path(text);
    // The first bad path fails the whole list, so a caller never works on a part of it.
    if (!path) return std::unexpected(error_text(path.error()));
    paths.push_back(std::move(*path));
  }
  return paths;
}

std::expected<CallArgs, std::string> call_args_from_request(std::string_view content_type,
                                                            std::string body, HeaderList headers) {
  // Parameters are cut off: "application/json; charset=utf-8" becomes "application/json". Without
  // a semicolon, find gives npos and substr keeps the whole text.
  std::string_view media = content_type.substr(0, content_type.find(';'));
  while (!media.empty() && media.back() == ' ') media.remove_suffix(1);
  if (ascii_equal_nocase(media, "application/octet-stream")) {
    return CallArgs(RawBody{.bytes = std::move(body), .headers = std::move(headers)});
  }
  // A call without arguments may send no body. It becomes an empty object here, because empty text
  // is not valid JSON.
  if (body.empty()) return CallArgs(nlohmann::json::object());
  // Every content type other than the byte one ends up here and must hold JSON; the headers are
  // not kept for it.
  auto parsed = parse_json_strict(body);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return CallArgs(std::move(*parsed));
}

}  // namespace mf
