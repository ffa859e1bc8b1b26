/*
 * Recognizes sync-conflict copies by file name and pairs them with the file they were copied from.
 * A name is first split into an original name and a source, purely as text; the original is then
 * joined to the copy's own folder and must be among the known paths. The list search runs a cheap
 * filter and the split before it builds the path set, then hands each remaining path to the
 * single-path lookup.
 */
#include "core/workspace/conflict_copies.h"

#include "core/vault/chars.h"
#include "core/vault/name.h"
#include "core/vault/path.h"

namespace mf {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// "폰)" or "폰 N)" with N a decimal number without leading zero.
bool is_phone_rest(std::string_view rest) {
  if (!rest.starts_with(kPhoneSource)) {
    return false;
  }
  rest.remove_prefix(kPhoneSource.size());
  if (rest == ")") {
    return true;
  }
  if (!rest.starts_with(' ') || !rest.ends_with(')')) {
    return false;
  }
  // The text starts with a space and ends with ")", so it has at least two bytes and the
  // subtraction cannot wrap. " 12)" gives "12", and " )" gives an empty text that is refused
  // below. The digits are never converted, so a long number cannot overflow.
  std::string_view digits = rest.substr(1, rest.size() - 2);
  if (digits.empty() || digits.front() == '0') {
    return false;
  }
  for (char c : digits) {
    if (!is_ascii_digit(c)) {
      return false;
    }
  }
  return true;
}

// A name that could not appear in a file name never forms a copy name.
bool usable_device_name(std::string_view name) {
  if (trim_white_space(name).empty()) {
    return false;
  }
  // Walks whole characters rather than bytes, so that a forbidden character encoded in several
  // bytes, such as U+0085, is found too.
  for (std::size_t pos = 0; pos < name.size();) {
    chars::Scalar s = chars::next_scalar(name, pos);
    if (is_forbidden_name_char(s.value)) {
      return false;
    }
    pos += s.size;
  }
  return true;
}

// The stem without `suffix` when it ends with it and has something before it.
std::optional<std::string_view> strip_suffix(std::string_view stem, std::string_view suffix) {
  // The strict comparison refuses a stem that is nothing but the suffix, as in "-LAPTOP.md". The
  // result is a view into `stem` and must not outlive it.
  if (stem.size() > suffix.size() && stem.ends_with(suffix)) {
    return stem.substr(0, stem.size() - suffix.size());
  }
  return std::nullopt;
}

}  // namespace

// ordered_json keeps insertion order; the plain json type would sort the keys.
nlohmann::ordered_json conflict_copy_to_json(const ConflictCopy& copy) {
  nlohmann::ordered_json j;
  j["path"] = copy.path;
  j["original"] = copy.original;
  j["source"] = copy.source;
  return j;
}

std::optional<std::pair<std::string, std::string>> split_conflict_copy_name(
  std::string_view name, std::span<const std::string> device_names) {
  auto [stem, ext] = split_extension(name);

  if (stem.ends_with(')')) {
    // The last " (" is taken, so "a (b) (폰)" keeps "a (b)" as its original stem. Position 0 is
    // refused because nothing would remain before it.
    std::size_t open = stem.rfind(" (");
    if (open != std::string::npos && open > 0 &&
        is_phone_rest(std::string_view(stem).substr(open + 2))) {
      return std::pair{stem.substr(0, open) + ext, std::string(kPhoneSource)};
    }
  }

  // List order decides between overlapping names: "x-B-A" gives "x-B" when "A" comes first and "x"
  // when "B-A" does.
  for (const std::string& device : device_names) {
    if (!usable_device_name(device)) {
      continue;
    }
    std::string suffix = "-" + device;
    auto original = strip_suffix(stem, suffix);
    if (!original) {
      original = strip_suffix(stem, suffix + "-2");
    }
    if (original) {
      return std::pair{std::string(*original) + ext, device};
    }
  }
  return std::nullopt;
}

std::optional<ConflictCopy> conflict_copy_original(std::span<const std::string> device_names,
                                                   const std::unordered_set<std::string>& paths,
                                                   std::string_view path) {
  if (path.empty()) {
    return std::nullopt;
  }
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto split = split_conflict_copy_name(name, device_names);
  if (!split) {
    return std::nullopt;
  }
  std::string_view folder_text = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  // For a path without a slash the folder text is empty, which parses as the vault root.
  auto folder = parse_vault_path(folder_text);
  if (!folder) {
    return std::nullopt;
  }
  auto original = join_vault_path(*folder, split->first);
  if (!original || !paths.contains(original->str())) {
    return std::nullopt;
  }
  return ConflictCopy{std::string(path), original->str(), std::move(split->second)};
}

std::vector<ConflictCopy> find_conflict_copies(std::span<const std::string> paths,
                                               std::span<const std::string> device_names) {
  // Most vaults have no copy at all: the set of paths is built only for a name that splits.
  std::optional<std::unordered_set<std::string>> set;
  std::vector<ConflictCopy> copies;
  for (const std::string& path : paths) {
    const std::string_view whole = path;
    const std::size_t slash = whole.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? whole : whole.substr(slash + 1);
    // Every copy name ends its stem with ")" or carries "-" before the device name.
    if (name.find_first_of(")-") == std::string_view::npos) continue;
    if (!split_conflict_copy_name(name, device_names)) continue;
    // The set copies every path, so it is built once, at the first name that splits, and reused
    // for the later ones.
    if (!set) set.emplace(paths.begin(), paths.end());
    if (auto copy = conflict_copy_original(device_names, *set, path)) {
      copies.push_back(std::move(*copy));
    }
  }
  return copies;
}

}  // namespace mf
