#pragma once

// The notes that reference an attachment: candidates from the full-text index (the notes that
// hold its file name), each read afresh and its image references, Markdown links and wikilinks
// resolved with the link-target rules, each real reference counted once.

#include <string>
#include <string_view>
#include <vector>

#include "core/index/vault_index.h"
#include "core/links/backlinks.h"
#include "core/markdown/wikilink.h"
#include "core/vault/path.h"
#include "core/workspace/scan.h"
#include "core/workspace/storage.h"

namespace mf {

// How references are resolved: existence through the storage, the bare-name candidates in the
// attachment folder the page sent, and bare names looked up among the listing's files.
struct AttachmentLinkContext {
  const VaultStorage& storage;
  std::string_view attachment_folder;
  const NameKeyGroups& names;  // the listing's images, then its other attachments
};

// The listing's images followed by its other attachments, grouped by the name key of their names.
NameKeyGroups attachment_name_groups(const VaultScan& listing);

// The notes whose indexed title or text holds the attachment's file name, as written (NFC) or
// with its spaces written "%20"; distinct, by path bytes. The index is refreshed from the listing.
std::vector<VaultPath> notes_mentioning_attachment(IndexState& index, const VaultStorage& storage,
                                                   const VaultScan& listing, const VaultPath& attachment);

// The same over an index its caller has just brought up to date.
std::vector<VaultPath> notes_mentioning_attachment_in_refreshed(IndexState& index, const VaultPath& attachment);

// The candidate notes that reference the attachment, by path bytes, each with an excerpt of every
// line that does (link_line_excerpt around the file name), over an index its caller has brought
// up to date. Never fails: a note that cannot be read, or is not editable text, is passed over.
std::vector<Backlink> attachment_backlinks_core(IndexState& index, const VaultStorage& storage,
                                                const VaultPath& attachment, const AttachmentLinkContext& context);

}  // namespace mf
