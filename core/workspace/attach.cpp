/*
 * Works out which vault paths a link in a note may mean, and checks whether an attachment may be
 * moved. link_target_candidates lists possible paths in order of preference, using
 * resolve_relative_link to walk "." and ".." pieces, while find_attachment_by_name searches groups
 * of paths keyed by file name. Both first strip the target of brackets, query and fragment through
 * the same helpers. Only validate_attachment_move asks the storage anything; the rest works on its
 * arguments alone.
 */
#include "core/workspace/attach.h"

#include <fmt/format.h>

#include "core/base/name_key.h"
#include "core/base/utf8.h"
#include "core/vault/kinds.h"
#include "core/vault/name.h"

namespace mf {

namespace {

VaultPath note_folder(const VaultPath& note) { return vault_path_parent(note).value_or(VaultPath::root()); }

// Trimmed, without leading "<" and trailing ">".
std::string_view unwrap_target(std::string_view target) {
  std::string_view rest = trim_white_space(target);
  while (rest.starts_with('<')) rest.remove_prefix(1);
  while (rest.ends_with('>')) rest.remove_suffix(1);
  return rest;
}

// With neither mark present find_first_of gives npos and the whole text is kept; "a.png?w=1#x"
// gives "a.png".
std::string_view path_part(std::string_view rest) { return rest.substr(0, rest.find_first_of("?#")); }

bool is_data_url(std::string_view text) { return text.starts_with("data:"); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string_view link_path_part(std::string_view target) { return path_part(unwrap_target(target)); }

// Keeps the components as a stack: from "x/y", the link "../z/f.png" drops "y" and adds two,
// giving "x/z/f.png". Leading slashes are simply removed, so a caller must pass the root as base
// for a rooted link.
std::optional<VaultPath> resolve_relative_link(const VaultPath& base, std::string_view link) {
  std::vector<std::string_view> parts;
  std::string_view base_text = base.str();
  for (std::size_t start = 0; start < base_text.size();) {
    std::size_t slash = base_text.find('/', start);
    if (slash == std::string_view::npos) slash = base_text.size();
    if (slash > start) parts.push_back(base_text.substr(start, slash - start));
    start = slash + 1;
  }
  while (link.starts_with('/')) link.remove_prefix(1);
  // The bound includes link.size() so that an empty link or one ending in a slash still runs; the
  // empty piece is skipped, and an empty link gives the base itself.
  for (std::size_t start = 0; start <= link.size();) {
    std::size_t slash = link.find('/', start);
    if (slash == std::string_view::npos) slash = link.size();
    std::string_view piece = link.substr(start, slash - start);
    start = slash + 1;
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      // Climbing above the vault root refuses the link instead of stopping at the root.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(piece);
  }
  if (parts.empty()) return VaultPath::root();
  std::string joined;
  for (std::string_view part : parts) {
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  // The pieces come from a note and are unchecked until here; a ":" or "\" or ill-formed UTF-8
  // makes the link unresolvable.
  auto parsed = parse_vault_path(joined);
  if (!parsed) return std::nullopt;
  return *parsed;
}

WorkspaceResult<VaultPath> resolve_attachment_folder(const VaultPath& note, std::string_view setting) {
  if (setting.empty() || setting == "." || setting == "./") {
    return note_folder(note);
  }
  // Only a "./" setting follows the note: for "a/n.md", "./img" is "a/img" but "img" is a folder
  // at the root. A setting of "../x" also starts at the root, so it climbs out and is refused.
  std::optional<VaultPath> folder = setting.size() >= 3 && setting.starts_with("./")
                                      ? resolve_relative_link(note_folder(note), setting)
                                      : resolve_relative_link(VaultPath::root(), setting);
  if (!folder) {
    // Shown inside "잘못된 경로: {}", as the other refusals of saving an attachment are.
    return std::unexpected(
        WorkspaceError::from_storage(StorageError::invalid_path(fmt::format("잘못된 첨부 폴더 경로: {}", setting))));
  }
  return *folder;
}

// Order is preference. For the note "a/n.md", target "x.png" and setting "img", the result is
// "a/x.png", "x.png", "img/x.png". Nothing is looked up, so a candidate need not exist, and for a
// note at the root the first two are equal.
std::vector<VaultPath> link_target_candidates(const VaultPath& note, std::string_view target,
                                              std::string_view setting) {
  std::string_view rest = unwrap_target(target);
  if (rest.empty() || rest.starts_with('#') || rest.find("://") != std::string_view::npos ||
      is_data_url(rest)) {
    return {};
  }
  std::string_view path = path_part(rest);
  bool rooted = rest.starts_with('/');
  auto first = resolve_relative_link(rooted ? VaultPath::root() : note_folder(note), path);
  // A link that leaves the vault from the note's folder gives no candidates, even if it could be
  // read another way.
  if (!first) return {};
  std::vector<VaultPath> candidates{*first};
  if (rooted) return candidates;
  if (!rest.starts_with("./") && !rest.starts_with("../")) {
    if (auto from_root = resolve_relative_link(VaultPath::root(), path)) {
      candidates.push_back(*from_root);
    }
  }
  // Only a bare name is tried in the attachment folder. A bad setting or name just leaves this
  // candidate out.
  if (path.find('/') == std::string_view::npos) {
    if (auto folder = resolve_attachment_folder(note, setting)) {
      if (auto joined = join_vault_path(*folder, path)) {
        candidates.push_back(*joined);
      }
    }
  }
  return candidates;
}

std::string percent_decode_path(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two more characters must follow, so a "%" near the end is copied as it stands. "%20" gives 2
    // * 16 + 0 = 32, a space.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  // Decoding is all or nothing: if the bytes do not form UTF-8, as with "%FF", the whole text
  // comes back undecoded.
  if (!is_valid_utf8(out)) return std::string(text);
  return out;
}

std::optional<VaultPath> find_attachment_by_name(const VaultPath& note, std::string_view target,
                                                 const NameKeyGroups& groups) {
  std::string_view rest = unwrap_target(target);
  std::string_view path = path_part(rest);
  if (path.empty() || rest.starts_with('.') || rest.starts_with('/') ||
      path.find("://") != std::string_view::npos || is_data_url(path)) {
    return std::nullopt;
  }
  // The decoded name goes first; the name as written is tried next, so a file whose own name
  // contains "%20" can still be found.
  if (auto found = resolve_name_among_candidates(groups, note, percent_decode_path(path))) {
    return found;
  }
  return resolve_name_among_candidates(groups, note, path);
}

std::optional<VaultPath> resolve_name_among_candidates(const NameKeyGroups& groups,
                                                       const VaultPath& note, std::string_view name) {
  std::size_t slash = name.rfind('/');
  std::string_view file_name = slash == std::string_view::npos ? name : name.substr(slash + 1);
  auto group = groups.find(name_key_of(file_name));
  if (group == groups.end()) return std::nullopt;

  bool has_folders = slash != std::string_view::npos;
  // The leading slash on both sides makes the suffix match whole components: "img/a.png" fits
  // "x/img/a.png" but not "ximg/a.png".
  std::string tail = "/" + name_key_of(name);
  auto qualifies = [&](const VaultPath& path) {
    return !has_folders || ("/" + name_key_of(path.str())).ends_with(tail);
  };

  VaultPath folder = note_folder(note);
  // Paths below the note's folder win over the rest, and within each pass the group's order
  // decides. A note at the root skips this pass, since the prefix "/" would match no vault path.
  if (!folder.is_root()) {
    std::string prefix = folder.str() + "/";
    for (const VaultPath& path : group->second) {
      if (qualifies(path) && path.str().starts_with(prefix)) return path;
    }
  }
  for (const VaultPath& path : group->second) {
    if (qualifies(path)) return path;
  }
  return std::nullopt;
}

std::string relative_path_from_note(const VaultPath& note, const VaultPath& target) {
  return relative_folder_path(note_folder(note), target);
}

WorkspaceResult<void> validate_attachment_move(const VaultStorage& storage, const VaultPath& from, const VaultPath& to) {
  // A move onto itself succeeds before any other check, even if the file does not exist.
  if (from == to) return {};
  const std::optional<std::string> from_name = vault_path_file_name(from);
  if (!from_name || !is_attachment_path(*from_name) || has_hidden_component(from.str()))
    return std::unexpected(WorkspaceError::attachments_only());
  const std::optional<std::string> to_name = vault_path_file_name(to);
  if (!to_name || !is_attachment_path(*to_name)) return std::unexpected(WorkspaceError::attachments_only());
  if (!storage.vault_file_exists(from)) return std::unexpected(WorkspaceError::not_found(from.str()));
  if (has_hidden_component(to.str())) return std::unexpected(WorkspaceError::attachments_only());
  // A character Windows refuses is refused as ":" is, so that a vault shared with it stays syncable.
  for (std::size_t pos = 0; pos < to_name->size();) {
    const char32_t c = next_scalar_lossy(*to_name, pos);
    if (is_forbidden_name_char(c))
      return std::unexpected(
          WorkspaceError::with_message(error_text(VaultPathError{VaultPathError::Kind::InvalidChar, to.str(), c})));
  }
  // The name rules trim the name first, but the name moved to is the one given: white space at
  // its end is refused as a trailing space is.
  auto named = validate_name(*to_name);
  // If the trimmed name is still the end of the given one, only leading white space was removed,
  // which passes. "a.png " does not end with "a.png" and is refused.
  if (named && !std::string_view(*to_name).ends_with(*named))
    named = std::unexpected(NameError{.kind = NameError::Kind::TrailingDotOrSpace});
  if (!named) return std::unexpected(WorkspaceError::from_name(named.error()));
  const VaultPath folder = note_folder(to);
  // The listing is thrown away; it is made only so that a target folder that cannot be listed is
  // reported under its own path.
  if (auto listed = storage.list_vault_dir(folder); !listed)
    return std::unexpected(map_storage_error(listed.error(), folder.str()));
  if (storage.vault_file_metadata(to)) return std::unexpected(WorkspaceError::already_exists(to.str()));
  return {};
}

}  // namespace mf
