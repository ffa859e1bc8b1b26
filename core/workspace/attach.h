#pragma once

// The rules every attachment feature shares: which folder a note's attachments go to, how the
// destination of a link becomes candidate vault paths, how a bare file name is found anywhere in
// the vault, and how a link from a note to a file is written. Nothing here touches a file.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/vault/path.h"
#include "core/workspace/error.h"

namespace mf {

// Name key of a file name -> the vault paths of the files with that name key, each list in
// lower-case order of the paths.
using NameKeyGroups = std::unordered_map<std::string, std::vector<VaultPath>>;

// The link's "/"-separated pieces walked from the folder ("" and "." skipped, ".." going up);
// none when it climbs above the vault root or the result is not a vault path.
std::optional<VaultPath> resolve_relative_link(const VaultPath& base, std::string_view link);

// The folder a note's new attachments go to for the attachment-folder setting: "", "." and "./"
// the note's folder, "./x" below the note's folder, anything else from the vault root.
WorkspaceResult<VaultPath> resolve_attachment_folder(const VaultPath& note, std::string_view setting);

// Where a Markdown link destination may point, in the order to try: the note's folder, the vault
// root and, for a bare name, the attachment folder. Empty for anchors, URLs and data URLs.
std::vector<VaultPath> link_target_candidates(const VaultPath& note, std::string_view target,
                                              std::string_view setting);

// The part of a link destination that names a file: trimmed, without leading "<" and trailing
// ">", cut before the first "?" or "#".
std::string_view link_path_part(std::string_view target);

// "%" and two hexadecimal digits become that byte; the input is kept when the result is not UTF-8.
std::string percent_decode_path(std::string_view text);

// A bare link target looked up by file name anywhere in the vault (decoded first, then as written).
std::optional<VaultPath> find_attachment_by_name(const VaultPath& note, std::string_view target,
                                                 const NameKeyGroups& groups);

// Of the files named `name` (a file name, or trailing path components), the first one in or
// below the note's folder, else the first one.
std::optional<VaultPath> resolve_name_among_candidates(const NameKeyGroups& groups,
                                                       const VaultPath& note, std::string_view name);

// The link text from the note's folder to the target ("../" steps, nothing escaped).
std::string relative_path_from_note(const VaultPath& note, const VaultPath& target);

// Whether an attachment may be moved or renamed from `from` to `to` (the same path always may):
// both names images or attachments, neither path with a hidden component, the new name one that
// Windows takes too and that passes the name rules, the file there, its new folder there and
// nothing in its new place. Nothing is touched.
WorkspaceResult<void> validate_attachment_move(const VaultStorage& storage, const VaultPath& from, const VaultPath& to);

}  // namespace mf
