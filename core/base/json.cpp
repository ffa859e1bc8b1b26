#include "core/base/json.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <optional>
#include <set>
#include <vector>

#include "core/base/utf8.h"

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


constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

// Whether none of eight bytes needs a look of its own: no control character, quote or backslash,
// and (unless the text is known to be valid UTF-8) no byte of a multi-byte sequence. A zero test
// may flag a byte wrongly, never miss one; a byte >= 0x80 never looks like a control character.
bool plain_block(std::uint64_t x, bool utf8_known) {
  auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const std::uint64_t high = utf8_known ? 0 : (x & kHigh);
  return (high | ((x - kOnes * 0x20) & ~x & kHigh) | has_zero(x ^ (kOnes * '"')) |
          has_zero(x ^ (kOnes * '\\'))) == 0;
}

#if defined(__SSE2__)
// How many of sixteen bytes come before the first that needs a look of its own (16 for none): a
// control character, a quote, a backslash and, unless the text is known to be valid UTF-8, a byte
// of a multi-byte sequence.
int plain_prefix_of_16(const char* p, bool utf8_known) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
  const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  int mask = _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash)));
  if (!utf8_known) mask |= _mm_movemask_epi8(v);
  return mask == 0 ? 16 : __builtin_ctz(static_cast<unsigned>(mask));
}
#endif

// Where the first control character, quote or backslash at or after `i` lies (n for none).
std::size_t next_special(const char* p, std::size_t i, std::size_t n) {
  while (i < n) {
#if defined(__SSE2__)
    if (i + 16 <= n) {
      const int plain = plain_prefix_of_16(p + i, true);
      i += static_cast<std::size_t>(plain);
      if (plain == 16) continue;
      return i;
    }
#endif
    if (i + 8 <= n) {
      std::uint64_t x;
      std::memcpy(&x, p + i, 8);
      if (plain_block(x, true)) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c == '"' || c == '\\') return i;
    ++i;
  }
  return n;
}

// A reader for the JSON the page sends: objects, arrays, strings, true, false and null. It gives
// the same value as the strict parse below or gives up (on a number, on anything the strict parse
// refuses, on an object too large for a quick duplicate test), and the strict parse then answers,
// with its own error texts. Strings are copied a run at a time instead of byte by byte.
template <class Json>
class QuickReader {
 public:
  explicit QuickReader(std::string_view text) : p_(text.data()), n_(text.size()) {}

  std::optional<Json> read() {
    Json value;
    skip_space();
    if (!value_into(value, 0)) return std::nullopt;
    skip_space();
    if (i_ != n_) return std::nullopt;
    return value;
  }

 private:
  static constexpr std::size_t kMaxQuickMembers = 256;

  void skip_space() {
    while (i_ < n_ && (p_[i_] == ' ' || p_[i_] == '\t' || p_[i_] == '\n' || p_[i_] == '\r')) ++i_;
  }
  bool literal(std::string_view word) {
    if (n_ - i_ < word.size() || std::string_view(p_ + i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  bool value_into(Json& out, std::size_t depth) {
    if (i_ >= n_) return false;
    switch (p_[i_]) {
      case '{': return object_into(out, depth + 1);
      case '[': return array_into(out, depth + 1);
      case '"': {
        std::string text;
        if (!string_into(text)) return false;
        out = Json(std::move(text));
        return true;
      }
      case 't': out = true; return literal("true");
      case 'f': out = false; return literal("false");
      case 'n': out = nullptr; return literal("null");
      default: return false;  // numbers and anything else: the strict parse
    }
  }

  bool object_into(Json& out, std::size_t depth) {
    if (depth > kMaxJsonDepth) return false;
    ++i_;
    out = Json::object();
    skip_space();
    if (i_ < n_ && p_[i_] == '}') {
      ++i_;
      return true;
    }
    for (;;) {
      skip_space();
      if (i_ >= n_ || p_[i_] != '"') return false;
      std::string key;
      if (!string_into(key)) return false;
      skip_space();
      if (i_ >= n_ || p_[i_] != ':') return false;
      ++i_;
      skip_space();
      Json member;
      if (!value_into(member, depth)) return false;
      if (out.size() >= kMaxQuickMembers) return false;
      if (!out.emplace(std::move(key), std::move(member)).second) return false;  // a repeated key
      skip_space();
      if (i_ >= n_) return false;
      if (p_[i_] == '}') {
        ++i_;
        return true;
      }
      if (p_[i_] != ',') return false;
      ++i_;
    }
  }

  bool array_into(Json& out, std::size_t depth) {
    if (depth > kMaxJsonDepth) return false;
    ++i_;
    out = Json::array();
    skip_space();
    if (i_ < n_ && p_[i_] == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      skip_space();
      Json item;
      if (!value_into(item, depth)) return false;
      out.push_back(std::move(item));
      skip_space();
      if (i_ >= n_) return false;
      if (p_[i_] == ']') {
        ++i_;
        return true;
      }
      if (p_[i_] != ',') return false;
      ++i_;
    }
  }

  static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool hex4(std::uint32_t& out) {
    if (n_ - i_ < 4) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
      const int d = hex_value(p_[i_ + k]);
      if (d < 0) return false;
      out = out * 16 + static_cast<std::uint32_t>(d);
    }
    i_ += 4;
    return true;
  }

  // At the opening quote; leaves the reader after the closing one. The string's bytes are found
  // and checked whole first (escapes are ASCII, so their UTF-8 is the runs'), then copied run by
  // run with the escapes read.
  bool string_into(std::string& out) {
    const std::size_t start = ++i_;
    std::size_t end = start;
    for (;;) {
      end = next_special(p_, end, n_);
      if (end >= n_) return false;
      if (p_[end] == '"') break;
      if (p_[end] != '\\') return false;  // a control character
      end += 2;                            // what is escaped is read below
      if (end > n_) return false;
    }
    if (!is_valid_utf8(std::string_view(p_ + start, end - start))) return false;
    out.reserve(end - start);
    while (i_ < end) {
      const void* found = std::memchr(p_ + i_, '\\', end - i_);
      const std::size_t escape = found == nullptr ? end : static_cast<std::size_t>(static_cast<const char*>(found) - p_);
      out.append(p_ + i_, escape - i_);
      i_ = escape;
      if (i_ >= end) break;
      ++i_;
      switch (p_[i_++]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t unit = 0;
          if (!hex4(unit)) return false;
          if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            std::uint32_t low = 0;
            if (n_ - i_ < 2 || p_[i_] != '\\' || p_[i_ + 1] != 'u') return false;
            i_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, static_cast<char32_t>(unit));
          break;
        }
        default: return false;
      }
    }
    if (i_ != end) return false;  // an escape ran past the closing quote
    i_ = end + 1;
    return true;
  }

  const char* p_;
  std::size_t n_;
  std::size_t i_ = 0;
};

template <class Json>
std::expected<Json, std::string> parse_strict(std::string_view text) {
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    return std::unexpected(std::string("byte-order mark before the JSON text"));
  }
  if (auto quick = QuickReader<Json>(text).read()) return std::move(*quick);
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

void append_json_string(std::string& out, std::string_view text, bool utf8_known) {
  static constexpr char kHex[] = "0123456789abcdef";
  // A long text is checked whole first (quicker than run by run) and then written as known.
  if (!utf8_known && text.size() >= 4096) {
    if (!is_valid_utf8(text)) {
      out += json_compact(nlohmann::json(std::string(text)));
      return;
    }
    utf8_known = true;
  }
  // Room for the text and some escapes, so that a long one is not copied as it grows.
  out.reserve(out.size() + text.size() + text.size() / 16 + 2);
  const std::size_t start = out.size();
  const char* p = text.data();
  const std::size_t n = text.size();
  out += '"';
  std::size_t run = 0, i = 0;
  while (i < n) {
#if defined(__SSE2__)
    if (i + 16 <= n) {
      const int plain = plain_prefix_of_16(p + i, utf8_known);
      i += static_cast<std::size_t>(plain);
      if (plain == 16) continue;
    } else
#endif
    if (i + 8 <= n) {
      std::uint64_t x;
      std::memcpy(&x, p + i, 8);
      if (plain_block(x, utf8_known)) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80) {
      // A run of bytes >= 0x80 holds whole sequences only: no sequence contains an ASCII byte.
      std::size_t end = i + 1;
      while (end < n && static_cast<unsigned char>(p[end]) >= 0x80) ++end;
      if (!utf8_known && !is_valid_utf8(text.substr(i, end - i))) {
        out.resize(start);
        out += json_compact(nlohmann::json(std::string(text)));
        return;
      }
      i = end;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(p + run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xf];
    }
    run = ++i;
  }
  out.append(p + run, n - run);
  out += '"';
}

namespace {

void append_compact(std::string& out, const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const nlohmann::ordered_json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, key, false);
        out += ':';
        append_compact(out, member);
      }
      out += '}';
      return;
    }
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        append_compact(out, item);
      }
      out += ']';
      return;
    }
    case nlohmann::json::value_t::string:
      append_json_string(out, value.get_ref<const std::string&>(), false);
      return;
    default:
      out += dump_safe(value, -1);
  }
}

}  // namespace

std::string json_compact_text(const nlohmann::ordered_json& value) {
  std::string out;
  append_compact(out, value);
  return out;
}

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
