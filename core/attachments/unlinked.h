#pragma once

// The vault's images and other attachments that no note links to, each with a note that merely
// mentions its file name (so that the page can warn before the user trashes it).

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/session/session_handle.h"
#include "core/vault/path.h"
#include "core/workspace/error.h"

namespace mf {

struct UnlinkedAttachment {
  VaultPath path;
  std::optional<VaultPath> mentioned_in;  // the first note, in listing order, that names the file

  friend bool operator==(const UnlinkedAttachment&, const UnlinkedAttachment&) = default;
};

// {"path", "mentioned_in": the note or null}, in this order; a list as an array of them.
nlohmann::ordered_json unlinked_attachment_json(const UnlinkedAttachment& entry);
nlohmann::ordered_json unlinked_attachments_json(std::span<const UnlinkedAttachment> entries);

// The text from each needle's last "." to its end; needles without a "." add nothing.
std::set<std::string> collect_name_extensions(std::span<const std::string> needles);

// Finds file names in lower-cased note texts: each path's lower-cased file name, and that name
// with its spaces written "%20", is a needle. A text is searched only at the ends of the needles'
// extensions, with one lookup for each distinct needle length there, so the work per note grows
// with the number of extensions and lengths, not with the number of files.
class MentionIndex {
 public:
  explicit MentionIndex(std::span<const VaultPath> paths);

  // The indices (into `paths`) of the files the text names, each once, ascending.
  std::vector<std::size_t> mentioned(std::string_view lowered_text) const;

 private:
  std::vector<std::string> needles_;
  std::unordered_map<std::string_view, std::vector<std::size_t>> paths_of_;  // views into needles_
  std::vector<std::size_t> lengths_;  // distinct, ascending
  std::vector<std::string> extensions_;
};

// Each path mapped to the first note text (in the given order) that names it; paths no note
// names are absent.
std::unordered_map<VaultPath, VaultPath> index_attachment_mentions(
    std::span<const VaultPath> unlinked, std::span<const std::pair<VaultPath, std::string>> lowered_notes);

// The unlinked filter: not linked (compared by name key, so a link spelled "Image.PNG" keeps
// "image.png"), an image or attachment name, no hidden component.
bool is_unlinked_candidate(const std::unordered_set<std::string>& linked_keys, const VaultPath& path);

// Reads every note of a fresh listing once (UTF-16 and other read-only notes through their
// decoded text) and resolves each of its links to at most one file; answers the images and
// attachments no link reached, by path bytes. A vault window's session only.
WorkspaceResult<std::vector<UnlinkedAttachment>> scan_unlinked_attachments(const SessionHandle& handle);

}  // namespace mf
