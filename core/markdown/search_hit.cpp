/*
 * Turns a note that matched a search into a short snippet with highlight ranges. The work is done
 * on UTF-32 text, one element per character, and folding replaces each element by exactly one
 * other, so an index found in folded text is valid in the unfolded text. build_search_hit locates
 * the earliest term in the normalised body, raw_snippet cuts a window from that line, and
 * clean_snippet removes Markdown marks unless a term would vanish. Highlights are computed last,
 * on the finished snippet, because cutting and cleaning both move positions.
 */
#include "core/markdown/search_hit.h"

#include <algorithm>
#include <optional>

#include <unicode/uchar.h>

#include "core/base/name_key.h"
#include "core/base/utf8.h"
#include "core/markdown/wikilink.h"
#include "core/markdown/white_space.h"
#include "core/vault/name.h"

namespace mf {

namespace {

// Also compared with results of std::u32string searches; the value is the greatest std::size_t for
// both types.
constexpr std::size_t npos = std::string_view::npos;
constexpr std::size_t kLead = 40;     // characters kept before the hit
constexpr std::size_t kWindow = 140;  // characters in the window
constexpr std::string_view kEllipsis = "…";

// Decodes to one element per character. ASCII bytes take the short branch; for others
// next_scalar_lossy has to move `pos` forward, since the loop has no other step.
std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      out.push_back(b);
      ++pos;
    } else {
      out.push_back(next_scalar_lossy(text, pos));
    }
  }
  return out;
}

void fold_in_place(std::u32string& text) {
  for (char32_t& c : text) {
    c = search_fold_char(c);
  }
}

void append_chars(std::string& out, std::u32string_view chars) {
  for (char32_t c : chars) {
    append_utf8(out, c);
  }
}

bool has_visible(std::u32string_view chars) {
  return std::any_of(chars.begin(), chars.end(),
                     [](char32_t c) { return !is_unicode_white_space(c); });
}

// Folds the terms and drops those that end up empty. An empty term would be found at position 0 of
// any text, and highlight_ranges, which steps by the length of the term, would never get past it.
std::vector<std::u32string> fold_terms(std::span<const std::string> terms) {
  std::vector<std::u32string> folded;
  folded.reserve(terms.size());
  for (const std::string& term : terms) {
    std::u32string f = search_fold(term);
    if (!f.empty()) {
      folded.push_back(std::move(f));
    }
  }
  return folded;
}

// The raw snippet around the first hit at `u` in the body B.
std::string raw_snippet(std::u32string_view body, std::size_t u) {
  std::size_t line_start = 0;
  // Searching back from u - 1 finds the line feed before the hit; at u = 0 the subtraction would
  // wrap around, and the line starts at 0 anyway.
  if (u > 0) {
    std::size_t nl = body.rfind(U'\n', u - 1);
    line_start = nl == npos ? 0 : nl + 1;
  }
  std::size_t line_end = body.find(U'\n', u);
  if (line_end == npos) {
    line_end = body.size();
  }
  // For 100 "x", "target" and 100 "y" on one line, u is 100, so start is 60 and end is 200: 40
  // "x", the word and 94 "y". The window never leaves the line of the hit.
  std::size_t start = std::max(line_start, u >= kLead ? u - kLead : 0);
  std::size_t end = std::min(line_end, start + kWindow);
  while (start < end && is_unicode_white_space(body[start])) {
    ++start;
  }
  while (start < end && is_unicode_white_space(body[end - 1])) {
    --end;
  }
  std::string raw;
  // The ellipsis marks visible text that was cut off. White space alone, such as an indentation
  // trimmed above, does not earn one.
  if (has_visible(body.substr(line_start, start - line_start))) {
    raw += kEllipsis;
  }
  append_chars(raw, body.substr(start, end - start));
  if (has_visible(body.substr(end, line_end - end))) {
    raw += kEllipsis;
  }
  return raw;
}

std::string clean_snippet(std::string raw, std::span<const std::u32string> terms) {
  std::string cleaned;
  // After a leading cut the snippet begins in mid-line, where "- " or "# " is ordinary text, so
  // block marks are stripped only when there is no ellipsis in front.
  if (std::string_view(raw).starts_with(kEllipsis)) {
    cleaned = std::string(kEllipsis) +
              plain_line_preview(std::string_view(raw).substr(kEllipsis.size()), false);
  } else {
    cleaned = plain_line_preview(raw, true);
  }
  std::u32string raw_folded = search_fold(raw);
  std::u32string cleaned_folded = search_fold(cleaned);
  // Falls back to the raw line as soon as cleaning hides one term. With the term "secret", "see
  // [[secret|Shown]] here" would become "see Shown here" and leave nothing to highlight.
  for (const std::u32string& term : terms) {
    if (raw_folded.find(term) != npos && cleaned_folded.find(term) == npos) {
      return raw;
    }
  }
  return cleaned;
}

// Finds the terms in the folded snippet, joins ranges that overlap or touch, then converts
// character positions to UTF-16 offsets.
std::vector<std::array<std::uint32_t, 2>> highlight_ranges(std::string_view snippet,
                                                           std::span<const std::u32string> terms) {
  std::u32string chars = decode(snippet);
  std::u32string folded = chars;
  fold_in_place(folded);

  std::vector<std::array<std::size_t, 2>> ranges;
  for (const std::u32string& term : terms) {
    // Continues after the end of the match, so "aa" in "aaaaa b aa" gives [0, 2), [2, 4) and [8,
    // 10); the merge below turns them into [0, 4) and [8, 10).
    for (std::size_t at = folded.find(term); at != npos; at = folded.find(term, at + term.size())) {
      ranges.push_back({at, at + term.size()});
    }
  }
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::array<std::size_t, 2>> merged;
  for (const auto& range : ranges) {
    // Relies on the sort above: only the last merged range can reach the next one. The maximum
    // keeps a long range from being shortened by one that lies inside it.
    if (!merged.empty() && range[0] <= merged.back()[1]) {
      merged.back()[1] = std::max(merged.back()[1], range[1]);
    } else {
      merged.push_back(range);
    }
  }

  // UTF-16 offset of every character position.
  std::vector<std::uint32_t> utf16(chars.size() + 1, 0);
  // Characters from U+10000 up take two UTF-16 units. In "😀 x 한글" the Korean word is at characters
  // 4 to 6, which become offsets 5 to 7. The extra last entry serves ranges that end at the end of
  // the snippet.
  for (std::size_t i = 0; i < chars.size(); ++i) {
    utf16[i + 1] = utf16[i] + (chars[i] < 0x10000 ? 1u : 2u);
  }
  std::vector<std::array<std::uint32_t, 2>> out;
  out.reserve(merged.size());
  for (const auto& range : merged) {
    out.push_back({utf16[range[0]], utf16[range[1]]});
  }
  return out;
}

// Removes one leading Markdown block mark and the white space after it; false when there is none.
bool strip_block_mark(std::string_view& t) {
  // The checks run one after another on what is left, so a single call can take off a quote, a
  // heading, a list and a task mark: "> - [x] done" becomes "done" in one pass.
  bool removed = false;
  if (t.starts_with('>')) {
    t = trim_start_white_space(t.substr(1));
    removed = true;
  }
  // A text of nothing but "#" makes the search return npos, which the minimum turns into the
  // length; the test for a following space then keeps "#" as it is.
  std::size_t hashes = std::min(t.find_first_not_of('#'), t.size());
  if (hashes >= 1 && hashes <= 6 && hashes < t.size() && t[hashes] == ' ') {
    t = trim_start_white_space(t.substr(hashes));
    removed = true;
  }
  if (t.starts_with("- ") || t.starts_with("* ") || t.starts_with("+ ")) {
    t = trim_start_white_space(t.substr(2));
    removed = true;
  } else {
    std::size_t digits = 0;
    while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') {
      ++digits;
    }
    std::string_view after = t.substr(digits);
    // The space after the dot or parenthesis is required, so "1.5 kg" is not taken for a list
    // item.
    if (digits > 0 && (after.starts_with(". ") || after.starts_with(") "))) {
      t = trim_start_white_space(after.substr(2));
      removed = true;
    }
  }
  if (t.size() > 3 && (t.starts_with("[ ] ") || t.starts_with("[x] ") || t.starts_with("[X] "))) {
    t = trim_start_white_space(t.substr(4));
    removed = true;
  }
  return removed;
}

// Appends the alias when it has visible text, otherwise the part before "|". That part comes from
// `inner` and not from the parsed target, which has lost its heading: "dir/Note#Sec" is shown
// whole.
void append_wikilink_shown(std::string& out, std::string_view inner) {
  WikiLink link = parse_wikilink(inner);
  if (link.alias) {
    std::string_view alias = trim_white_space(*link.alias);
    if (!alias.empty()) {
      out += alias;
      return;
    }
  }
  std::string_view shown = inner.substr(0, inner.find('|'));
  // In a table the bar is written "\|", so "Table\|" leaves a backslash at the end.
  while (shown.ends_with('\\')) {
    shown.remove_suffix(1);
  }
  out += shown;
}

}  // namespace

// Found by nlohmann::json through argument-dependent lookup; the ordered type keeps the keys in
// the order of insertion.
void to_json(nlohmann::ordered_json& json, const SearchHit& hit) {
  json = nlohmann::ordered_json::object();
  json["path"] = hit.path;
  json["snippet"] = hit.snippet;
  json["highlights"] = hit.highlights;
}

char32_t search_fold_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
  }
  // U+0130 is the one character whose default lower-case form has two characters ("i̇").
  if (c == 0x130) {
    return c;
  }
  // u_tolower maps one code point to one code point, which is what keeps positions equal before
  // and after folding.
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

std::u32string search_fold(std::string_view text) {
  std::u32string folded = decode(text);
  fold_in_place(folded);
  return folded;
}

bool search_text_contains(std::string_view text, std::string_view term) {
  std::u32string folded_term = search_fold(term);
  return !folded_term.empty() && search_fold(text).find(folded_term) != npos;
}

SearchHit build_search_hit(std::string_view path, std::string_view title, std::string_view body,
                           std::span<const std::string> terms) {
  std::vector<std::u32string> folded_terms = fold_terms(terms);

  std::u32string chars = decode(nfc_key(body));
  std::u32string folded = chars;
  fold_in_place(folded);
  std::size_t first = npos;
  for (const std::u32string& term : folded_terms) {
    // npos is greater than any position, so terms that are absent do not affect the minimum.
    first = std::min(first, folded.find(term));
  }

  SearchHit hit;
  hit.path = std::string(path);
  if (first == npos) {
    hit.snippet = std::string(trim_white_space(nfc_key(title)));
  } else {
    hit.snippet = clean_snippet(raw_snippet(chars, first), folded_terms);
  }
  hit.highlights = highlight_ranges(hit.snippet, folded_terms);
  return hit;
}

std::string plain_line_preview(std::string_view text, bool line_start) {
  std::string_view t = text;
  if (line_start) {
    t = trim_start_white_space(t);
    // Repeats for nested marks such as "> > quoted". Each true result has shortened `t`, so the
    // loop ends.
    while (strip_block_mark(t)) {
    }
  }
  std::string out;
  out.reserve(t.size());
  const std::size_t n = t.size();
  // The first "]]" at or after the last position searched from; still the answer for a later
  // position while it is not before it.
  std::size_t close = npos;
  // Tells "not searched yet" apart from "searched, and there is none"; `close` is npos in both
  // cases. Keeping the second answer saves a new search at every later "[[".
  bool close_known = false;
  for (std::size_t i = 0; i < n;) {
    char c = t[i];
    char next = i + 1 < n ? t[i + 1] : '\0';
    if (c == '[' && next == '[') {
      std::size_t from = i + 2;
      if (!close_known || (close != npos && close < from)) {
        close = t.find("]]", from);
        close_known = true;
      }
      // With no closer, or with an empty "[[]]", one bracket is copied and the scan moves on by a
      // single character, so "[[]] x" comes out unchanged.
      if (close != npos && close != from) {
        append_wikilink_shown(out, t.substr(from, close - from));
        i = close + 2;
        continue;
      }
      out += c;
      ++i;
      continue;
    }
    // Drops each doubled mark without looking for its partner; a single "*" and the "__" pair are
    // kept.
    if ((c == '*' || c == '=' || c == '~') && next == c) {
      i += 2;
      continue;
    }
    if (c == '`') {
      ++i;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace mf
