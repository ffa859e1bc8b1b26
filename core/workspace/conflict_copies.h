#pragma once

// Copies that file-syncing programs leave beside a file when two versions collided: the
// original's stem followed by "-" and a computer name known to the vault (optionally "-2"), or
// by " (폰)" / " (폰 N)" for the phone client, then the original's extension.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace mf {

inline constexpr std::string_view kPhoneSource = "폰";

struct ConflictCopy {
  std::string path;
  std::string original;  // in the same folder as the copy
  std::string source;    // "폰", or the computer name as its device record stores it

  friend bool operator==(const ConflictCopy&, const ConflictCopy&) = default;
};

// {"path", "original", "source"}, in this order.
nlohmann::ordered_json conflict_copy_to_json(const ConflictCopy& copy);

// (original file name, source) when the name has one of the two copy forms.
std::optional<std::pair<std::string, std::string>> split_conflict_copy_name(
  std::string_view name, std::span<const std::string> device_names);

// The copy for one path when its original is among `paths` (exact bytes).
std::optional<ConflictCopy> conflict_copy_original(std::span<const std::string> device_names,
                                                   const std::unordered_set<std::string>& paths,
                                                   std::string_view path);

// The copies among the listed files, in the order of `paths`.
std::vector<ConflictCopy> find_conflict_copies(std::span<const std::string> paths,
                                               std::span<const std::string> device_names);

}  // namespace mf
