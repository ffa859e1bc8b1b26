#pragma once

// The files a note links to: the note's attachment list, the non-image attachment a clicked link
// names, and local images for the editor's preview. Every path comes from note text and is
// resolved inside the vault through the session's storage (no remote, data: or climbing link).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/markdown/wikilink.h"
#include "core/session/session_handle.h"
#include "core/session/window_session.h"
#include "core/vault/path.h"
#include "core/workspace/error.h"
#include "core/workspace/storage.h"

namespace mf {

struct AttachmentEntry {
  VaultPath path;
  std::string name;  // the path's file name

  friend bool operator==(const AttachmentEntry&, const AttachmentEntry&) = default;
};

// {"path", "name"}, in this order; a list as an array of them.
nlohmann::ordered_json attachment_entry_json(const AttachmentEntry& entry);
nlohmann::ordered_json attachment_entries_json(std::span<const AttachmentEntry> entries);

// The non-image attachments of a listing grouped by name key, taken once and kept for the
// lookups that follow (a note with many unresolved links scans the vault once).
class AttachmentNames {
 public:
  explicit AttachmentNames(const SessionHandle& handle) : handle_(&handle) {}
  StorageResult<const NameKeyGroups*> get();

 private:
  const SessionHandle* handle_;
  std::optional<NameKeyGroups> groups_;
};

// The non-image attachment a link of `from` names: its target (for a wikilink the inner text, of
// which only the target part counts), percent-decoded, must end in an attachment name; the first
// existing candidate path wins, else a file of that name anywhere in the listing.
StorageResult<std::optional<VaultPath>> resolve_attachment_core(const SessionHandle& handle, std::string_view target,
                                                                const VaultPath& from, bool wikilink);
StorageResult<std::optional<VaultPath>> resolve_attachment_core(const SessionHandle& handle, std::string_view target,
                                                                const VaultPath& from, bool wikilink,
                                                                AttachmentNames& names);

// The image a destination of `note` names, when it is not listed yet.
std::optional<AttachmentEntry> collect_image_attachment(const WindowSession& session, const VaultPath& note,
                                                        std::unordered_set<VaultPath>& seen,
                                                        std::string_view destination);

// The images (through image links and embeds) and other attachments (through Markdown links and
// wikilinks) the note on disk links to, each once, by lower-cased file name. A note that is not
// editable text lists nothing.
WorkspaceResult<std::vector<AttachmentEntry>> list_note_attachments(const WindowSession& session, const VaultPath& note);

// The image file a target of `note` resolves to and its bytes; none when it resolves to no file,
// to a file that is not an image (which is then not read) or to one that cannot be read.
std::optional<std::pair<VaultPath, std::string>> load_local_image(const WindowSession& session, const VaultPath& note,
                                                                  std::string_view target);

// "data:{mime};base64,{bytes}"; none for a file that is not an image.
std::optional<std::string> image_data_url(const VaultPath& path, std::string_view bytes);

}  // namespace mf
