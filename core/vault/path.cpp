/*
 * Builds VaultPath values and derives parents, file names, relative references, remaps and
 * temporary siblings from them. Outside text gets in through parse_vault_path or join_vault_path,
 * which run check_component before VaultPathBuilder wraps the string. Remapped and temporary paths
 * go back through those two, so a bad result comes out as a VaultPathError and not as a broken
 * value. The functions share no state and do not touch the disk.
 */
#include "core/vault/path.h"

#include "core/base/name_key.h"
#include "core/base/path_text.h"
#include "core/base/utf8.h"
#include "core/vault/chars.h"
#include "core/vault/name.h"

#include <fmt/format.h>

namespace mf {

// The friend that reaches VaultPath's private constructor. It checks nothing, so a caller must
// pass text that already meets the path invariants.
struct VaultPathBuilder {
  static VaultPath make(std::string text) { return VaultPath(std::move(text)); }
};

namespace {

using Kind = VaultPathError::Kind;

VaultPathError make_error(Kind kind, std::string_view text, char32_t character = 0) {
  return VaultPathError{kind, std::string(text), character};
}

// The character in the quoted form of the messages: '\\', '\0', ':' and '/' as themselves.
std::string quoted_character(char32_t c) {
  std::string out = "'";
  switch (c) {
    case U'\\': out += "\\\\"; break;
    case U'\0': out += "\\0"; break;
    default: append_utf8(out, c); break;
  }
  out += "'";
  return out;
}

// The component check; `carried` is the text an error reports.
std::expected<void, VaultPathError> check_component(std::string_view component, std::string_view carried) {
  if (component.empty()) {
    return std::unexpected(make_error(Kind::EmptyComponent, carried));
  }
  // Only the exact texts are refused: "..." and ".b" go on to the character scan.
  if (component == "." || component == "..") {
    return std::unexpected(make_error(Kind::DotComponent, carried));
  }
  for (std::size_t pos = 0; pos < component.size();) {
    unsigned char byte = static_cast<unsigned char>(component[pos]);
    if (byte < 0x80) {
      // "/" can turn up here only from a join or check_path_component, since parse_vault_path has
      // already split on it. Bytes of multi-byte characters are all 0x80 or above, so this test
      // cannot hit the middle of one.
      if (byte == '/' || byte == ':' || byte == '\\' || byte == '\0') {
        return std::unexpected(make_error(Kind::InvalidChar, carried, static_cast<char32_t>(byte)));
      }
      ++pos;
      continue;
    }
    // Names on disk and in JSON must be UTF-8; an ill-formed sequence is refused like a
    // forbidden character rather than carried into listings and answers.
    chars::Scalar s = chars::next_scalar(component, pos);
    if (!s.valid) {
      return std::unexpected(make_error(Kind::InvalidChar, carried, chars::kReplacement));
    }
    pos += s.size;
  }
  return {};
}

}  // namespace

std::string error_text(const VaultPathError& error) {
  // A refused text may hold ill-formed UTF-8; the message itself must not.
  std::string text = lossy_utf8(error.text);
  switch (error.kind) {
    case Kind::Absolute:
      return fmt::format("절대 경로는 VaultPath가 될 수 없다: {}", text);
    case Kind::EmptyComponent:
      return fmt::format("빈 경로 구성요소가 있다: {}", text);
    case Kind::DotComponent:
      return fmt::format("`.`·`..` 구성요소는 쓸 수 없다: {}", text);
    case Kind::InvalidChar:
      return fmt::format("경로에 쓸 수 없는 문자 {}가 있다: {}", quoted_character(error.character), text);
  }
  // Each Kind returns above; this is reached only by a value outside the enumeration.
  return {};
}

std::expected<VaultPath, VaultPathError> parse_vault_path(std::string_view text) {
  // Must come first: front() needs a non-empty text, and the loop below would refuse "" as an
  // empty component instead of giving the root.
  if (text.empty()) {
    return VaultPath();
  }
  // Tested before splitting, because the first component of "/a" is empty and would otherwise be
  // reported as EmptyComponent.
  if (text.front() == '/') {
    return std::unexpected(make_error(Kind::Absolute, text));
  }
  std::size_t start = 0;
  // The last component is checked before the loop ends, so a trailing slash is caught: for "a/"
  // start becomes 2, the text's size, and substr gives an empty component.
  while (true) {
    std::size_t slash = text.find('/', start);
    std::string_view component =
      text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (auto checked = check_component(component, text); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
    if (slash == std::string_view::npos) {
      break;
    }
    start = slash + 1;
  }
  return VaultPathBuilder::make(std::string(text));
}

std::expected<void, VaultPathError> check_path_component(std::string_view component) {
  return check_component(component, component);
}

std::expected<VaultPath, VaultPathError> join_vault_path(const VaultPath& folder, std::string_view name) {
  // Only the name needs checking, since the folder is already a valid path. The error therefore
  // carries the name alone.
  if (auto checked = check_component(name, name); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  // The root's text is empty, so adding a slash would give "/name", an absolute path.
  if (folder.is_root()) {
    return VaultPathBuilder::make(std::string(name));
  }
  std::string joined;
  joined.reserve(folder.str().size() + 1 + name.size());
  joined += folder.str();
  joined += '/';
  joined += name;
  return VaultPathBuilder::make(std::move(joined));
}

std::optional<VaultPath> try_join_vault_path(VaultPath folder, std::string_view name) {
  auto joined = join_vault_path(folder, name);
  if (!joined) {
    return std::nullopt;
  }
  return std::move(*joined);
}

std::optional<VaultPath> vault_path_parent(const VaultPath& path) {
  if (path.is_root()) {
    return std::nullopt;
  }
  std::size_t slash = path.str().rfind('/');
  if (slash == std::string::npos) {
    return VaultPath();
  }
  // Cutting a valid path before a slash leaves whole components, so no new check is needed:
  // "a/b/c" is cut at 3 and gives "a/b".
  return VaultPathBuilder::make(path.str().substr(0, slash));
}

std::optional<std::string> vault_path_file_name(const VaultPath& path) {
  if (path.is_root()) {
    return std::nullopt;
  }
  std::size_t slash = path.str().rfind('/');
  return slash == std::string::npos ? path.str() : path.str().substr(slash + 1);
}

std::string display_vault_path(const VaultPath& path) {
  return path.str();
}

bool is_in_folder(const VaultPath& path, const VaultPath& folder) {
  if (folder.is_root()) {
    return true;
  }
  const std::string& p = path.str();
  const std::string& f = folder.str();
  // The strict size test keeps p[f.size()] within the text and a folder out of itself. The slash
  // test keeps "ab/c.md" out of "a".
  return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

std::string relative_folder_path(const VaultPath& from, const VaultPath& to) {
  std::vector<std::string_view> from_parts = path_components(from.str());
  std::vector<std::string_view> to_parts = path_components(to.str());
  std::size_t common = 0;
  // From "x/y" to "x/z/f.png" one component is shared, so one ".." is written for "y", followed by
  // "z/f.png".
  while (common < from_parts.size() && common < to_parts.size() && from_parts[common] == to_parts[common]) {
    ++common;
  }
  std::string out;
  auto append = [&out](std::string_view piece) {
    if (!out.empty()) {
      out += '/';
    }
    out += piece;
  };
  for (std::size_t i = common; i < from_parts.size(); ++i) {
    append("..");
  }
  for (std::size_t i = common; i < to_parts.size(); ++i) {
    append(to_parts[i]);
  }
  return out;
}

std::expected<std::vector<VaultPathRemap>, VaultPathError> remap_under_folder(
  std::span<const VaultPath> paths, const VaultPath& old_path, const VaultPath& new_path,
  bool is_folder) {
  std::vector<VaultPathRemap> out;
  // A file's pair is given without looking at the list, even when the list does not hold the old
  // path.
  if (!is_folder) {
    out.emplace_back(old_path, new_path);
    return out;
  }
  // The slash ends the match on a component boundary: "a/" leaves out "ab/z.md" and the folder "a"
  // itself.
  std::string prefix = old_path.str() + "/";
  for (const VaultPath& path : paths) {
    const std::string& text = path.str();
    if (text.size() < prefix.size() || text.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    std::string moved = new_path.str() + "/" + text.substr(prefix.size());
    // The new text is parsed again because a root new_path turns "a/x.md" into "/x.md", which is
    // refused. The first refusal drops the pairs gathered so far.
    auto parsed = parse_vault_path(moved);
    if (!parsed) {
      return std::unexpected(std::move(parsed.error()));
    }
    out.emplace_back(path, std::move(*parsed));
  }
  return out;
}

std::expected<VaultPath, VaultPathError> temp_path_for(const VaultPath& path) {
  std::optional<std::string> name = vault_path_file_name(path);
  // The root has no file name to build a temporary one from, so it is refused as an empty
  // component.
  if (!name) {
    return std::unexpected(make_error(Kind::EmptyComponent, ""));
  }
  VaultPath parent = vault_path_parent(path).value_or(VaultPath());
  return join_vault_path(parent, temp_name_for(*name));
}

bool eq_name_key(const VaultPath& a, const VaultPath& b) {
  return eq_name_key_str(a.str(), b.str());
}

std::string path_name_key(const VaultPath& path) {
  return nfc_key(path.str());
}

bool lowercase_order(const VaultPath& a, const VaultPath& b) {
  return lowercase_order(std::string_view(a.str()), std::string_view(b.str()));
}

}  // namespace mf
