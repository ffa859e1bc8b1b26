#pragma once

// The notes that reference an attachment: candidates from the full-text index (the notes that
// hold its file name), each read afresh and its image references, Markdown links and wikilinks
// resolved with the link-target rules, each real reference counted once.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/index/vault_index.h"
#include "core/markdown/wikilink.h"
#include "core/vault/path.h"
#include "core/workspace/scan.h"
#include "core/workspace/storage.h"

namespace mf {

// A note that references the attachment, how often, and an excerpt of each line that does.
struct AttachmentBacklink {
  std::string path;
  std::uint64_t links = 0;
  std::vector<std::string> lines;

  friend bool operator==(const AttachmentBacklink&, const AttachmentBacklink&) = default;
};

// [{"path", "links", "lines"}, ...].
nlohmann::ordered_json attachment_backlinks_json(std::span<const AttachmentBacklink> backlinks);

// How references are resolved: existence through the storage, the bare-name candidates in the
// attachment folder the page sent, and bare names looked up among the listing's files.
struct AttachmentLinkContext {
  const VaultStorage& storage;
  std::string_view attachment_folder;
  const NameKeyGroups& names;  // the listing's images, then its other attachments
};

// The listing's images followed by its other attachments, grouped by the name key of their names.
NameKeyGroups attachment_name_groups(const VaultScan& listing);

// The line when it has at most max_chars characters, else max_chars of them around the first
// occurrence of the needle (half before it where the line allows), "…" at each cut end.
std::string attachment_line_excerpt(std::string_view line, std::string_view needle, std::size_t max_chars);

// The notes whose indexed title or text holds the attachment's file name, as written (NFC) or
// with its spaces written "%20"; distinct, by path bytes. The index is refreshed from the listing.
std::vector<VaultPath> notes_mentioning_attachment(IndexState& index, const VaultStorage& storage,
                                                   const VaultScan& listing, const VaultPath& attachment);

// The candidate notes that reference the attachment, by path bytes. Never fails: a note that
// cannot be read, or is not editable text, is passed over.
std::vector<AttachmentBacklink> attachment_backlinks_core(IndexState& index, const VaultStorage& storage,
                                                          const VaultScan& listing, const VaultPath& attachment,
                                                          const AttachmentLinkContext& context);

}  // namespace mf
