#include "core/save/lost_lines.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <limits>

#include "core/base/json.h"
#include "core/base/utf8.h"
#include "core/markdown/white_space.h"
#include "core/platform/line_diff.h"
#include "core/text/decode.h"

namespace mf {

namespace {

// Empty or white space only: trimming from the start leaves nothing.
bool is_blank(std::string_view line) { return trim_start_white_space(line).empty(); }

std::size_t count_of(const std::unordered_map<std::string_view, std::size_t>& counts, std::string_view line) {
  auto it = counts.find(line);
  return it == counts.end() ? 0 : it->second;
}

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

// The text as a JSON string, byte for byte as json_compact writes it: raw UTF-8, the short escapes
// (\b \t \n \f \r \" \\), \u00xx for other control characters. A text with invalid UTF-8 is left
// to json_compact, whose replacement of the bad bytes this does not repeat.
void append_json_string(std::string& out, std::string_view text, bool utf8_known) {
  static constexpr char kHex[] = "0123456789abcdef";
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

}  // namespace

std::string write_own_save_record(const OwnSaveRecord& record) {
  return write_own_save_body(record.before, record.after, false);
}

std::string write_own_save_body(std::string_view before, std::string_view after, bool texts_are_utf8) {
  // Written directly: a megabyte note makes two megabytes of JSON, which a document tree would
  // copy and escape slowly.
  std::string out;
  out.reserve(after.size() + before.size() + 64);
  out += "{\"after\":";
  append_json_string(out, after, texts_are_utf8);
  out += ",\"before\":";
  append_json_string(out, before, texts_are_utf8);
  out += ",\"version\":1}";
  return out;
}

std::optional<OwnSaveRecord> parse_own_save_record(std::string_view bytes) {
  auto parsed = parse_json_strict(bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const nlohmann::json& obj = *parsed;
  auto version = obj.find("version");
  if (version == obj.end() || !version->is_number_unsigned() || version->get<std::uint64_t>() != 1)
    return std::nullopt;
  auto before = obj.find("before");
  auto after = obj.find("after");
  if (before == obj.end() || !before->is_string() || after == obj.end() || !after->is_string())
    return std::nullopt;
  return OwnSaveRecord{before->get<std::string>(), after->get<std::string>()};
}

std::unordered_map<std::string_view, std::size_t> count_lines(const std::vector<std::string_view>& lines) {
  std::unordered_map<std::string_view, std::size_t> counts;
  counts.reserve(lines.size());
  for (std::string_view line : lines) ++counts[line];
  return counts;
}

std::optional<std::vector<std::uint32_t>> find_lost_lines(std::string_view before, std::string_view after,
                                                          std::string_view disk) {
  const auto before_lines = cut_lines(before);
  const auto after_lines = cut_lines(after);
  const auto disk_lines = cut_lines(disk);
  const auto disk_counts = count_lines(disk_lines);
  const auto after_counts = count_lines(after_lines);

  bool lost = false;
  std::vector<std::uint32_t> missing;
  for (const DiffOp& op : diff_edit_script(before_lines, after_lines)) {
    if (op.kind == DiffOpKind::Equal) continue;
    for (std::size_t i = op.new_start; i < op.new_start + op.new_len; ++i) {
      std::string_view line = after_lines[i];
      if (is_blank(line) || disk_counts.contains(line)) continue;
      constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();
      missing.push_back(static_cast<std::uint32_t>(i < kMax ? i : kMax));
      lost = true;
    }
    for (std::size_t i = op.old_start; i < op.old_start + op.old_len; ++i) {
      std::string_view line = before_lines[i];
      if (is_blank(line)) continue;
      if (count_of(disk_counts, line) > count_of(after_counts, line)) lost = true;
    }
  }
  if (!lost) return std::nullopt;
  return missing;
}

std::optional<RecordSummary> pick_latest_record(const std::vector<RecordSummary>& records) {
  const RecordSummary* best = nullptr;
  for (const RecordSummary& r : records) {
    if (r.kind != RecoveryKind::OwnSave || r.resolved_ms) continue;
    if (best == nullptr || r.created_ms > best->created_ms ||
        (r.created_ms == best->created_ms && r.id.str() >= best->id.str()))
      best = &r;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

}  // namespace mf
