#include "core/base/json.h"

#include <set>
#include <vector>

namespace mf {
namespace {

constexpr std::size_t kMaxJsonDepth = 128;

template <class Json>
std::string dump_safe(const Json& value, int indent) {
  // Invalid UTF-8 in a string is written with U+FFFD rather than throwing.
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Builds the DOM through nlohmann's own builder while checking every object
// for a repeated key.
template <class Json>
class StrictSax {
 public:
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;

  explicit StrictSax(Json& root) : dom_(root, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return dom_.number_float(v, s); }
  bool string(string_t& v) { return dom_.string(v); }
  bool binary(binary_t& v) { return dom_.binary(v); }

  bool start_object(std::size_t n) {
    if (!enter()) return false;
    keys_.emplace_back();
    return dom_.start_object(n);
  }
  bool key(string_t& k) {
    if (!keys_.back().insert(k).second) {
      error_ = "duplicate key \"" + k + "\"";
      return false;
    }
    return dom_.key(k);
  }
  bool end_object() {
    keys_.pop_back();
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // Writing and walking a value recurse, so a text nested without bound
  // could exhaust the stack later; such a text is refused here.
  bool enter() {
    if (++depth_ > kMaxJsonDepth) {
      error_ = "recursion limit exceeded";
      return false;
    }
    return true;
  }

  std::size_t depth_ = 0;
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::vector<std::set<std::string>> keys_;
  std::string error_;
};

template <class Json>
std::expected<Json, std::string> parse_strict(std::string_view text) {
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    return std::unexpected(std::string("byte-order mark before the JSON text"));
  }
  // The reader takes a NUL byte for the end of the input; raw NUL is never
  // valid JSON (not even inside a string), so anything after it must not be
  // silently ignored.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    return std::unexpected("NUL byte at offset " + std::to_string(nul) + " of the JSON text");
  }
  Json root;
  StrictSax<Json> sax(root);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!ok) {
    std::string err = sax.error();
    if (err.empty()) err = "invalid JSON text";
    return std::unexpected(std::move(err));
  }
  return root;
}

}  // namespace

std::string json_pretty_sorted(const nlohmann::json& value) { return dump_safe(value, 2) + "\n"; }

std::string json_pretty_ordered(const nlohmann::ordered_json& value) { return dump_safe(value, 2); }

std::string json_compact(const nlohmann::json& value) { return dump_safe(value, -1); }

std::expected<nlohmann::json, std::string> parse_json_strict(std::string_view text) {
  return parse_strict<nlohmann::json>(text);
}

std::expected<nlohmann::ordered_json, std::string> parse_json_strict_ordered(std::string_view text) {
  return parse_strict<nlohmann::ordered_json>(text);
}

bool json_is_integer_one(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() == 1;
  if (value.is_number_integer()) return value.get<std::int64_t>() == 1;
  return false;
}

const std::string* json_string_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

}  // namespace mf
