#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mf {

// A vault-relative path: "/"-separated components, "" for the vault root. Every value holds the
// invariants checked by parse_vault_path (no leading "/", no empty, "." or ".." component, no
// "\", ":" or NUL). Compared and hashed by its bytes; name keys are separate operations.
class VaultPath {
public:
  VaultPath() = default;  // the vault root

  static VaultPath root() { return VaultPath(); }

  const std::string& str() const { return text_; }
  bool is_root() const { return text_.empty(); }

  friend bool operator==(const VaultPath&, const VaultPath&) = default;
  friend auto operator<=>(const VaultPath&, const VaultPath&) = default;

private:
  explicit VaultPath(std::string text) : text_(std::move(text)) {}
  friend struct VaultPathBuilder;

  std::string text_;
};

struct VaultPathError {
  enum class Kind { Absolute, EmptyComponent, DotComponent, InvalidChar };

  Kind kind = Kind::Absolute;
  std::string text;       // the whole text being parsed (for a join: the name)
  char32_t character = 0;  // InvalidChar only; U+FFFD for bytes that are not UTF-8

  friend bool operator==(const VaultPathError&, const VaultPathError&) = default;
};

std::string error_text(const VaultPathError& error);

std::expected<VaultPath, VaultPathError> parse_vault_path(std::string_view text);

// The check applied to one component; the error carries the component.
std::expected<void, VaultPathError> check_path_component(std::string_view component);

std::expected<VaultPath, VaultPathError> join_vault_path(const VaultPath& folder, std::string_view name);
std::optional<VaultPath> try_join_vault_path(VaultPath folder, std::string_view name);

std::optional<VaultPath> vault_path_parent(const VaultPath& path);
std::optional<std::string> vault_path_file_name(const VaultPath& path);
std::string display_vault_path(const VaultPath& path);

// True when the folder is the root, or the path begins with the folder's text and "/".
bool is_in_folder(const VaultPath& path, const VaultPath& folder);

// A relative reference from a folder to a path: ".." for each of the folder's own components,
// then the path's remaining ones ("" from a folder to itself).
std::string relative_folder_path(const VaultPath& from, const VaultPath& to);

using VaultPathRemap = std::pair<VaultPath, VaultPath>;  // (old, new)

// The pairs a rename or move changes: (old, new) for a file; for a folder every listed path
// below it, carried below the new folder.
std::expected<std::vector<VaultPathRemap>, VaultPathError> remap_under_folder(
  std::span<const VaultPath> paths, const VaultPath& old_path, const VaultPath& new_path,
  bool is_folder);

// The temporary sibling: "." + file name + ".mirefolio-tmp" in the same folder, or its short form
// for a long name (temp_name_for).
std::expected<VaultPath, VaultPathError> temp_path_for(const VaultPath& path);

// Name keys of paths (NFC, then full lower-casing) and the listing's lower-case order.
bool eq_name_key(const VaultPath& a, const VaultPath& b);
std::string path_name_key(const VaultPath& path);  // NFC only, no case folding
bool lowercase_order(const VaultPath& a, const VaultPath& b);

}  // namespace mf

template <>
struct std::hash<mf::VaultPath> {
  std::size_t operator()(const mf::VaultPath& path) const noexcept {
    return std::hash<std::string>{}(path.str());
  }
};
