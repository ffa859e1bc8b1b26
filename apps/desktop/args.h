#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/vault/path.h"

namespace mf {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The body of a raw-body call: the file's bytes and the request headers.
struct RawBody {
  std::string bytes;
  HeaderList headers;
};

// A call's arguments: a JSON value (normally an object) or a raw body.
using CallArgs = std::variant<nlohmann::json, RawBody>;

// "invalid args `{key}` for command `{command}`: {reason}".
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// A JSON value converted to a parameter's type, or the reader's description of the mismatch.
template <class T>
std::expected<T, std::string> json_to(const nlohmann::json& value);

template <> std::expected<std::string, std::string> json_to(const nlohmann::json& value);
template <> std::expected<bool, std::string> json_to(const nlohmann::json& value);
template <> std::expected<std::int64_t, std::string> json_to(const nlohmann::json& value);
template <> std::expected<std::uint32_t, std::string> json_to(const nlohmann::json& value);
template <> std::expected<std::uint64_t, std::string> json_to(const nlohmann::json& value);
template <> std::expected<double, std::string> json_to(const nlohmann::json& value);
template <> std::expected<std::vector<std::string>, std::string> json_to(const nlohmann::json& value);
template <> std::expected<nlohmann::json, std::string> json_to(const nlohmann::json& value);

// Reads a command's JSON arguments by key.
class JsonArgs {
 public:
  JsonArgs(std::string_view command, const CallArgs& args) : command_(command), args_(&args) {}

  template <class T>
  std::expected<T, std::string> required(std::string_view key) const {
    auto value = lookup(key);
    if (!value) return std::unexpected(std::move(value.error()));
    if (*value == nullptr) {
      return std::unexpected(invalid_args_text(key, command_, missing_key_reason(key)));
    }
    auto converted = json_to<T>(**value);
    if (!converted) return std::unexpected(invalid_args_text(key, command_, converted.error()));
    return converted;
  }

  // The same for a string, read where the arguments hold it: a note's text is not copied.
  std::expected<const std::string*, std::string> required_text(std::string_view key) const;

  // A missing key or null is absent.
  template <class T>
  std::expected<std::optional<T>, std::string> optional(std::string_view key) const {
    auto value = lookup(key);
    if (!value) return std::unexpected(std::move(value.error()));
    if (*value == nullptr || (*value)->is_null()) return std::optional<T>();
    auto converted = json_to<T>(**value);
    if (!converted) return std::unexpected(invalid_args_text(key, command_, converted.error()));
    return std::optional<T>(std::move(*converted));
  }

 private:
  // The value under the key (null pointer when missing), or the bytes-payload failure.
  std::expected<const nlohmann::json*, std::string> lookup(std::string_view key) const;
  std::string missing_key_reason(std::string_view key) const;

  std::string command_;
  const CallArgs* args_;
};

// Reads the required keys in order, stopping at the first failure.
template <class... T, class... Keys>
std::expected<std::tuple<T...>, std::string> read_args(const JsonArgs& args, Keys... keys) {
  static_assert(sizeof...(T) == sizeof...(Keys));
  std::optional<std::string> failure;
  auto one = [&]<class U>(std::string_view key) -> U {
    if (failure) return U{};
    auto value = args.required<U>(key);
    if (!value) {
      failure = std::move(value.error());
      return U{};
    }
    return std::move(*value);
  };
  std::tuple<T...> values{one.template operator()<T>(keys)...};
  if (failure) return std::unexpected(std::move(*failure));
  return values;
}

inline constexpr std::string_view kNoFileBodyText = "파일 내용을 받지 못했습니다";
inline constexpr std::string_view kNoFileInfoText = "파일 정보를 받지 못했습니다";
inline constexpr std::string_view kArgsHeader = "x-miref-args";

// The arguments of a raw-body command: the header's texts by key and the body.
struct RawArgs {
  std::map<std::string, std::string, std::less<>> texts;  // a missing or non-string key is ""
  const std::string* body = nullptr;

  const std::string& text(std::string_view key) const;
};

std::expected<RawArgs, std::string> read_raw_args(const CallArgs& args,
                                                  std::initializer_list<std::string_view> keys);

// Decodes the value of the header x-miref-args: "%" and two hexadecimal digits (or "+" and one)
// give a byte, everything else stays; the bytes are read as UTF-8 with U+FFFD for bad sequences.
std::string percent_decode_header(std::string_view value);

std::expected<std::vector<VaultPath>, std::string> parse_vault_paths(const std::vector<std::string>& texts);

// The arguments of a bridge request: a JSON body (content type application/json or none) or,
// for application/octet-stream, the raw bytes with the headers. A JSON body that does not parse
// answers the reader's text.
std::expected<CallArgs, std::string> call_args_from_request(std::string_view content_type,
                                                            std::string body, HeaderList headers);

}  // namespace mf
