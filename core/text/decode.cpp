/*
 * Decoding turns file bytes into text whose only break is "\n", plus a parallel list of what each
 * break was; encoding puts those breaks back after an edit. Bytes that are UTF-16, ill-formed
 * UTF-8 or hold a NUL become read-only text and lose that list. To encode, new lines are paired
 * with old ones, and the ending of old line k is entry k of the list, so text and list must stay
 * in step. Nothing is kept between calls: the Editable value carries it all.
 */
#include "core/text/decode.h"

#include <algorithm>
#include <span>

#include "core/base/utf8.h"
#include "core/platform/line_diff.h"

#include <array>

namespace mf {

std::string_view line_ending_bytes(LineEnding ending) {
  switch (ending) {
    case LineEnding::Lf: return "\n";
    case LineEnding::CrLf: return "\r\n";
    case LineEnding::Cr: return "\r";
  }
  return "\n";
}

std::string_view line_ending_text(LineEnding ending) {
  switch (ending) {
    case LineEnding::Lf: return "lf";
    case LineEnding::CrLf: return "crlf";
    case LineEnding::Cr: return "cr";
  }
  return "lf";
}

std::string_view read_only_reason_value(ReadOnlyReason reason) {
  switch (reason) {
    case ReadOnlyReason::Utf16: return "utf16";
    case ReadOnlyReason::NotUtf8: return "notUtf8";
    case ReadOnlyReason::ContainsNul: return "containsNul";
    case ReadOnlyReason::ReadOnlyAttribute: return "readOnlyAttribute";
    case ReadOnlyReason::StorageCannotModify: return "storageCannotModify";
  }
  return "";
}

std::string_view read_only_reason_name(ReadOnlyReason reason) {
  switch (reason) {
    case ReadOnlyReason::Utf16: return "Utf16";
    case ReadOnlyReason::NotUtf8: return "NotUtf8";
    case ReadOnlyReason::ContainsNul: return "ContainsNul";
    case ReadOnlyReason::ReadOnlyAttribute: return "ReadOnlyAttribute";
    case ReadOnlyReason::StorageCannotModify: return "StorageCannotModify";
  }
  return "";
}

const std::string& DecodedText::text() const {
  // The spelled-out return type matters: without it the lambda would return a copy and the
  // reference handed out would dangle. The result lives only as long as this object's value.
  return std::visit([](const auto& v) -> const std::string& { return v.text; }, value);
}

std::optional<ReadOnlyReason> DecodedText::read_only_reason() const {
  if (const auto* read_only = std::get_if<ReadOnly>(&value)) {
    return read_only->reason;
  }
  return std::nullopt;
}

DecodedText DecodedText::as_read_only(ReadOnlyReason reason) const {
  return DecodedText{ReadOnly{text(), reason}};
}

DecodedText::Editable empty_document() {
  return DecodedText::Editable{};
}

SplitText split_line_endings(std::string_view text) {
  SplitText out;
  if (text.find('\r') == std::string_view::npos) {
    // The common case: only "\n" breaks, the text stays as it is.
    out.text.assign(text);
    std::size_t pos = 0;
    while ((pos = text.find('\n', pos)) != std::string_view::npos) {
      out.endings.push_back(LineEnding::Lf);
      // Step past the break just found, or the next find would return it again forever.
      ++pos;
    }
    return out;
  }
  // Enough for the whole result, since a break never grows: "a\r\nb" goes from 4 bytes to 3.
  out.text.reserve(text.size());
  std::size_t start = 0;
  while (true) {
    std::size_t pos = text.find_first_of("\r\n", start);
    if (pos == std::string_view::npos) {
      out.text.append(text.substr(start));
      return out;
    }
    out.text.append(text.substr(start, pos - start));
    out.text.push_back('\n');
    // A "\r" must look one byte ahead before it counts as Cr. In "a\r\r\nb" the first "\r" is
    // followed by another "\r" and gives Cr, the second takes the "\n" with it and gives CrLf.
    if (text[pos] == '\n') {
      out.endings.push_back(LineEnding::Lf);
      start = pos + 1;
    } else if (pos + 1 < text.size() && text[pos + 1] == '\n') {
      out.endings.push_back(LineEnding::CrLf);
      start = pos + 2;
    } else {
      out.endings.push_back(LineEnding::Cr);
      start = pos + 1;
    }
  }
}

std::optional<LineEnding> majority_line_ending(std::span<const LineEnding> endings) {
  // Indexed by the enum's numeric value, so the codes must stay within 0 to 2.
  std::array<std::size_t, 3> counts{};
  std::array<LineEnding, 3> order{};
  std::size_t kinds = 0;
  for (LineEnding ending : endings) {
    auto index = static_cast<std::size_t>(ending);
    if (counts[index]++ == 0) {
      order[kinds++] = ending;
    }
  }
  if (kinds == 0) {
    return std::nullopt;
  }
  LineEnding leader = order[0];
  for (std::size_t i = 1; i < kinds; ++i) {
    // Strictly greater, so a tie leaves the earlier kind in place: CrLf, Lf, Lf, CrLf counts 2 to
    // 2 and stays CrLf.
    if (counts[static_cast<std::size_t>(order[i])] > counts[static_cast<std::size_t>(leader)]) {
      leader = order[i];
    }
  }
  return leader;
}

namespace {

// UTF-16 code units in the given byte order; a last odd byte is ignored and every unpaired
// surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::string_view bytes, bool little_endian) {
  auto unit_at = [&](std::size_t i) -> char16_t {
    // Going through unsigned char keeps a byte such as 0xD8 from being sign-extended and spoiling
    // the other half of the unit.
    auto lo = static_cast<unsigned char>(bytes[little_endian ? i : i + 1]);
    auto hi = static_cast<unsigned char>(bytes[little_endian ? i + 1 : i]);
    return static_cast<char16_t>(hi << 8 | lo);
  };
  std::size_t units = bytes.size() / 2;
  std::string out;
  out.reserve(units * 2);
  for (std::size_t u = 0; u < units; ++u) {
    char16_t unit = unit_at(u * 2);
    if (unit >= 0xD800 && unit <= 0xDBFF && u + 1 < units) {
      char16_t next = unit_at((u + 1) * 2);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The low half is then skipped,
        // or it would come out again as U+FFFD.
        append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (next - 0xDC00));
        ++u;
        continue;
      }
    }
    // A high surrogate without its partner consumes only itself, so D800 0041 gives U+FFFD and
    // then "A".
    append_utf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? U'\uFFFD' : static_cast<char32_t>(unit));
  }
  return out;
}

DecodedText read_only(std::string_view text, ReadOnlyReason reason) {
  return DecodedText{DecodedText::ReadOnly{split_line_endings(text).text, reason}};
}

}  // namespace

DecodedText decode_text(std::string_view bytes) {
  if (bytes.size() >= 2) {
    auto b0 = static_cast<unsigned char>(bytes[0]);
    auto b1 = static_cast<unsigned char>(bytes[1]);
    // Tested before UTF-8, where neither FF nor FE can occur: these files would otherwise be
    // reported as NotUtf8.
    if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
      return read_only(utf16_to_utf8(bytes.substr(2), b0 == 0xFF), ReadOnlyReason::Utf16);
    }
  }
  // Only one mark is taken off; a second one stays in the text as U+FEFF.
  bool had_bom = bytes.starts_with("\xEF\xBB\xBF");
  if (had_bom) {
    bytes.remove_prefix(3);
  }
  if (!is_valid_utf8(bytes)) {
    return read_only(lossy_utf8(bytes), ReadOnlyReason::NotUtf8);
  }
  // NUL is valid UTF-8, so the check above lets it through. Bytes with both faults are reported as
  // NotUtf8.
  if (bytes.find('\0') != std::string_view::npos) {
    return read_only(bytes, ReadOnlyReason::ContainsNul);
  }
  SplitText split = split_line_endings(bytes);
  DecodedText::Editable editable;
  // Must run before the list is moved out of split below.
  editable.majority = majority_line_ending(split.endings);
  editable.text = std::move(split.text);
  editable.line_endings = std::move(split.endings);
  editable.had_bom = had_bom;
  return DecodedText{std::move(editable)};
}

// The lines are views into text, which must outlive them. There is always at least one, so callers
// may subtract 1 from the count.
std::vector<std::string_view> cut_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
}

namespace {

// The bytes for new_text, and the ending given to each of its breaks when `endings` is asked for.
std::string encode_lines(const DecodedText::Editable& old, std::string_view new_text,
                         std::optional<LineEnding> fallback, std::string* normalised_out,
                         std::vector<LineEnding>* endings, bool* merged_break = nullptr) {
  // Declared out here because new_text, and later the cut lines, may point into it until the
  // function ends.
  std::string normalised;
  if (new_text.find('\r') != std::string_view::npos) {
    normalised = split_line_endings(new_text).text;
    new_text = normalised;
  }
  LineEnding fallback_ending = old.majority.value_or(fallback.value_or(LineEnding::Lf));
  // Every break of the old text was "\n" and new breaks take "\n": whatever pairs with what, the
  // bytes are the text itself (a 100 MB note is not cut into lines and diffed for it).
  if (fallback_ending == LineEnding::Lf &&
      std::all_of(old.line_endings.begin(), old.line_endings.end(), [](LineEnding e) { return e == LineEnding::Lf; })) {
    std::string out;
    out.reserve(new_text.size() + 3);
    if (old.had_bom) out += "\xEF\xBB\xBF";
    out += new_text;
    if (endings) endings->assign(static_cast<std::size_t>(std::count(new_text.begin(), new_text.end(), '\n')), LineEnding::Lf);
    // Comes last because the move may empty the storage new_text points into. An empty normalised
    // means there was no "\r" to rewrite, since a rewritten text keeps at least one "\n".
    if (normalised_out) *normalised_out = normalised.empty() ? std::string(new_text) : std::move(normalised);
    return out;
  }
  std::vector<std::string_view> old_lines = cut_lines(old.text);
  std::vector<std::string_view> new_lines = cut_lines(new_text);

  constexpr std::size_t kUnpaired = static_cast<std::size_t>(-1);
  // Indexed by new line, holding the old line it matches.
  std::vector<std::size_t> paired(new_lines.size(), kUnpaired);
  // The lines an edit leaves alone at both ends pair as they stand (a longest common run of lines
  // takes them too), so only the middle goes through the diff.
  std::size_t head = 0;
  while (head < old_lines.size() && head < new_lines.size() && old_lines[head] == new_lines[head]) {
    paired[head] = head;
    ++head;
  }
  std::size_t tail = 0;
  // Subtracting head keeps the two ends from claiming a line twice. With old "a\na" and new "a",
  // head takes the only new line and tail must stay 0, or the middle's length would wrap below
  // zero.
  while (tail < old_lines.size() - head && tail < new_lines.size() - head &&
         old_lines[old_lines.size() - 1 - tail] == new_lines[new_lines.size() - 1 - tail]) {
    paired[new_lines.size() - 1 - tail] = old_lines.size() - 1 - tail;
    ++tail;
  }
  const std::span<const std::string_view> old_middle(old_lines.data() + head, old_lines.size() - head - tail);
  const std::span<const std::string_view> new_middle(new_lines.data() + head, new_lines.size() - head - tail);
  if (!old_middle.empty() && !new_middle.empty()) {
    for (const EqualRun& run : diff_equal_runs(old_middle, new_middle)) {
      for (std::size_t k = 0; k < run.length; ++k) {
        // Runs count from the start of the middle, hence head on both sides.
        paired[head + run.new_start + k] = head + run.old_start + k;
      }
    }
  }

  std::string out;
  out.reserve(new_text.size() + new_lines.size() + 3);
  if (old.had_bom) {
    out += "\xEF\xBB\xBF";
  }
  if (endings) endings->reserve(new_lines.size() - 1);
  for (std::size_t j = 0; j < new_lines.size(); ++j) {
    out += new_lines[j];
    if (j + 1 == new_lines.size()) {
      break;
    }
    std::size_t p = paired[j];
    LineEnding ending = (p != kUnpaired && p < old.line_endings.size()) ? old.line_endings[p] : fallback_ending;
    out += line_ending_bytes(ending);
    if (endings) endings->push_back(ending);
  }
  // Needs endings to be given as well, and the flag to start false: the shortcut above returns
  // without touching it, as it writes no "\r".
  if (merged_break) {
    // A "\r" break, an empty line and a "\n" break read back as one "\r\n".
    for (std::size_t j = 0; j + 2 < new_lines.size() && !*merged_break; ++j)
      *merged_break = (*endings)[j] == LineEnding::Cr && new_lines[j + 1].empty() && (*endings)[j + 1] == LineEnding::Lf;
  }
  if (normalised_out) *normalised_out = normalised.empty() ? std::string(new_text) : std::move(normalised);
  return out;
}

}  // namespace

std::string encode_with_line_endings(const DecodedText::Editable& old, std::string_view new_text,
                                     std::optional<LineEnding> fallback) {
  return encode_lines(old, new_text, fallback, nullptr, nullptr);
}


EncodedText encode_text(const DecodedText::Editable& old, std::string_view new_text,
                        std::optional<LineEnding> fallback, bool text_is_utf8) {
  DecodedText::Editable decoded;
  EncodedText out;
  bool merged_break = false;
  out.bytes = encode_lines(old, new_text, fallback, &decoded.text, &decoded.line_endings, &merged_break);
  // The bytes are already complete here; only the decoded half is withheld.
  if (!text_is_utf8 || merged_break || decoded.text.find('\0') != std::string::npos) return out;
  if (!old.had_bom && decoded.text.starts_with("\xEF\xBB\xBF")) return out;  // it would read as the mark
  decoded.had_bom = old.had_bom;
  // Counted afresh, as the edit may have changed which kind leads.
  decoded.majority = majority_line_ending(decoded.line_endings);
  out.decoded = std::move(decoded);
  return out;
}

}  // namespace mf
