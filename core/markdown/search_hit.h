#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mf {

// One found note: a one-line snippet around the first hit and the places of the search terms in
// it, as half-open [from, to) ranges in UTF-16 code units (string indices of the page's script),
// sorted and not overlapping.
struct SearchHit {
  std::string path;
  std::string snippet;
  std::vector<std::array<std::uint32_t, 2>> highlights;

  friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

// {"path", "snippet", "highlights"} in that order.
void to_json(nlohmann::ordered_json& json, const SearchHit& hit);

// The folding under which search terms are compared with text: each character lower-cased when
// its lower-case form is a single character, kept otherwise, so positions are preserved.
char32_t search_fold_char(char32_t c);
std::u32string search_fold(std::string_view text);

// True when the folded term occurs in the folded text. An empty term occurs nowhere.
bool search_text_contains(std::string_view text, std::string_view term);

// The hit for a note that matched `terms` (non-empty, trimmed, distinct after folding): the
// snippet comes from the line of the first term found in the body (at most 140 characters, with
// "…" where the line was cut), cleaned of Markdown marks unless that hides a term; when no term
// occurs in the body, it is the trimmed title.
SearchHit build_search_hit(std::string_view path, std::string_view title, std::string_view body,
                           std::span<const std::string> terms);

// One line without its commonest Markdown marks: with `line_start`, the leading quote, heading,
// list and task markers; always wikilinks (shown by alias or target), "**", "==", "~~" and
// backticks.
std::string plain_line_preview(std::string_view text, bool line_start);

}  // namespace mf
