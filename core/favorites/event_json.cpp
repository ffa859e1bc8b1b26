#include "core/favorites/event_json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <system_error>

#include "core/base/json.h"

namespace mf {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length of the JSON number at the front of `text` (RFC 8259 grammar), or 0.
std::size_t json_number_length(std::string_view text) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (!digits()) {
    return 0;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return 0;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return 0;
  }
  return i;
}

// True when the number is beyond the range of a double (not when it is merely too small).
bool overflows_double(std::string_view number) {
  double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc::result_out_of_range) return false;
  // Out of range either way: its size decides, from the place of its first significant digit.
  std::string_view rest = number;
  if (rest.front() == '-') rest.remove_prefix(1);
  const std::size_t mark = rest.find_first_of("eE");
  std::string_view mantissa = rest.substr(0, mark);
  std::int64_t exponent = 0;
  if (mark != std::string_view::npos) {
    std::string_view digits = rest.substr(mark + 1);
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    for (char c : digits) exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  const std::size_t point = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
  std::int64_t place = 0;  // the power of ten of the first significant digit
  if (const std::size_t first = whole.find_first_not_of('0'); first != std::string_view::npos) {
    place = static_cast<std::int64_t>(whole.size() - first) - 1;
  } else if (const std::size_t first_fraction = fraction.find_first_not_of('0');
             first_fraction != std::string_view::npos) {
    place = -static_cast<std::int64_t>(first_fraction) - 1;
  }
  return place + exponent > 0;
}

// Puts the infinities back where the text had numbers too large for a double; the nulls of the
// text are counted in order, as the text gave them.
void restore_infinities(nlohmann::ordered_json& value, const std::map<std::size_t, bool>& infinite,
                        std::size_t& nulls) {
  if (value.is_null()) {
    if (auto found = infinite.find(nulls++); found != infinite.end()) {
      value = found->second ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    return;
  }
  if (value.is_structured()) {
    for (auto& item : value) restore_infinities(item, infinite, nulls);
  }
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_event_json(std::string_view bytes) {
  // The reader refuses such numbers outright, so they are handed to it as nulls and put back
  // afterwards: which null of the text each one is (true: negative).
  std::map<std::size_t, bool> infinite;
  std::string rewritten;
  std::size_t nulls = 0;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const char c = bytes[i];
    if (c == '"') {
      for (++i; i < bytes.size() && bytes[i] != '"'; ++i) {
        if (bytes[i] == '\\') ++i;
      }
      ++i;
    } else if (c == 'n') {
      ++nulls;
      while (i < bytes.size() && bytes[i] >= 'a' && bytes[i] <= 'z') ++i;
    } else if (c == '-' || is_digit(c)) {
      const std::size_t length = json_number_length(bytes.substr(i));
      if (length == 0) {
        ++i;
        continue;
      }
      if (overflows_double(bytes.substr(i, length))) {
        infinite.emplace(nulls++, c == '-');
        rewritten.append(bytes.substr(copied, i - copied)).append("null");
        copied = i + length;
      }
      i += length;
    } else {
      ++i;
    }
  }
  if (infinite.empty()) return parse_json_strict(bytes);

  rewritten.append(bytes.substr(copied));
  auto parsed = parse_json_strict_ordered(rewritten);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  std::size_t seen = 0;
  restore_infinities(*parsed, infinite, seen);
  return nlohmann::json(*parsed);
}

std::vector<std::string> event_based_on(const nlohmann::json& object) {
  std::vector<std::string> ids;
  if (auto based_on = object.find("basedOn"); based_on != object.end() && based_on->is_array()) {
    for (const auto& id : *based_on) {
      if (id.is_string()) ids.push_back(id.get<std::string>());
    }
  }
  return ids;
}

std::int64_t event_created_at(const nlohmann::json& object) {
  auto it = object.find("createdAt");
  if (it == object.end()) return 0;
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    return v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(v) : 0;
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

std::string event_device(const nlohmann::json& object) {
  if (const std::string* device = json_string_member(object, "device")) return *device;
  return "";
}

}  // namespace mf
