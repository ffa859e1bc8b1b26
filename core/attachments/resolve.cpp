/*
 * Turns link targets written in a note into files of the vault, and builds on that the attachment
 * list of a note and the loading of local images. Links to attachments are tried as paths first
 * and then by name, using groups that AttachmentNames lists on demand. Images go through
 * resolve_file_target with the keys kept by the session. In the list of a note both ways feed one
 * set of seen paths, so a file appears once however often it is linked.
 */
#include "core/attachments/resolve.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/attachments/text_parts.h"
#include "core/base/base64.h"
#include "core/base/name_key.h"
#include "core/markdown/scan.h"
#include "core/session/session.h"
#include "core/text/decode.h"
#include "core/vault/kinds.h"
#include "core/vault/name.h"
#include "core/workspace/attach.h"

namespace mf {

namespace {

AttachmentEntry entry_for(const VaultPath& path) {
  return AttachmentEntry{path, std::string(last_path_component(path.str()))};
}

}  // namespace

nlohmann::ordered_json attachment_entry_json(const AttachmentEntry& entry) {
  return nlohmann::ordered_json{{"path", entry.path.str()}, {"name", entry.name}};
}

nlohmann::ordered_json attachment_entries_json(std::span<const AttachmentEntry> entries) {
  // Starts as an explicit array so that no entries give [] and not null.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const AttachmentEntry& entry : entries) out.push_back(attachment_entry_json(entry));
  return out;
}

// Lists the vault on first use and keeps the groups. A failed listing is not kept, so the next
// call tries again. The returned pointer leads into this object and must not outlive it, and the
// handle must outlive this object.
StorageResult<const NameKeyGroups*> AttachmentNames::get() {
  if (!groups_) {
    auto listing = session_file_listing(*handle_);
    if (!listing) return std::unexpected(std::move(listing.error()));
    groups_ = group_paths_by_name_key(listing->attachments);
  }
  return &*groups_;
}

// For a single lookup: the listing it may make is thrown away afterwards. Callers with many
// targets pass their own AttachmentNames to the other overload.
StorageResult<std::optional<VaultPath>> resolve_attachment_core(const SessionHandle& handle, std::string_view target,
                                                                const VaultPath& from, bool wikilink) {
  AttachmentNames names(handle);
  return resolve_attachment_core(handle, target, from, wikilink, names);
}

StorageResult<std::optional<VaultPath>> resolve_attachment_core(const SessionHandle& handle, std::string_view target,
                                                                const VaultPath& from, bool wikilink,
                                                                AttachmentNames& names) {
  std::string written = wikilink ? parse_wikilink(target).target : std::string(target);
  // Trimmed before decoding, so plain spaces around the target go but an encoded space stays part
  // of the name: " r%20r.pdf " becomes "r r.pdf".
  const std::string decoded = percent_decode_path(trim_white_space(written));
  // Judged on the decoded name. A target that names no attachment is an empty success, not an
  // error, and costs no access to storage.
  if (!is_attachment_name(last_path_component(decoded))) return std::optional<VaultPath>();
  // The order of the candidates decides: the first one that exists wins. The search by name comes
  // after all of them, so a target that works as a path needs no listing.
  for (const VaultPath& candidate : link_target_candidates(from, decoded, handle.attachment_folder)) {
    if (handle.storage.vault_file_exists(candidate)) return std::optional<VaultPath>(candidate);
  }
  auto groups = names.get();
  if (!groups) return std::unexpected(std::move(groups.error()));
  return find_attachment_by_name(from, decoded, **groups);
}

std::optional<AttachmentEntry> collect_image_attachment(const WindowSession& session, const VaultPath& note,
                                                        std::unordered_set<VaultPath>& seen,
                                                        std::string_view destination) {
  auto found = resolve_file_target(session.storage, note, destination, session.attachment_folder, session.image_keys);
  // The insert stands last on purpose: a file that is not an image is turned away before it is
  // marked as seen, so the link pass can still list it.
  if (!found || !is_image_name(last_path_component(found->str())) || !seen.insert(*found).second) return std::nullopt;
  return entry_for(*found);
}

WorkspaceResult<std::vector<AttachmentEntry>> list_note_attachments(const WindowSession& session, const VaultPath& note) {
  if (session.is_file_session()) return std::unexpected(WorkspaceError::outside_vault());
  auto bytes = session.storage.read_vault_file(note);
  if (!bytes) return std::unexpected(map_storage_error(bytes.error(), note.str()));
  const DecodedText decoded = decode_text(*bytes);
  std::vector<AttachmentEntry> out;
  // Text that cannot be edited gives an empty list, whereas a note that cannot be read is an
  // error.
  if (!decoded.editable()) return out;
  const std::string& text = decoded.text();

  std::unordered_set<VaultPath> seen;
  for (const std::string& destination : image_link_targets(text)) {
    if (auto entry = collect_image_attachment(session, note, seen, destination)) out.push_back(std::move(*entry));
  }
  SessionHandle handle = clone_session_handle(session);
  handle.file.reset();
  // Keeps a pointer to `handle`, which therefore has to be declared first and stay in place.
  AttachmentNames names(handle);
  auto add_attachment = [&](std::string_view target, bool wikilink) {
    // A link that does not resolve, or whose listing fails, lists nothing.
    auto found = resolve_attachment_core(handle, target, note, wikilink, names);
    if (found && *found && seen.insert(**found).second) out.push_back(entry_for(**found));
  };
  for (const std::string& destination : inline_link_targets(text)) add_attachment(destination, false);
  for (std::string_view inner : wikilink_inners(text)) add_attachment(inner, true);

  std::vector<std::pair<std::string, AttachmentEntry>> keyed;
  keyed.reserve(out.size());
  // std::move is only a cast here; the entry is emptied inside emplace_back, after the key has
  // been made from its name.
  for (AttachmentEntry& entry : out) keyed.emplace_back(full_lowercase(entry.name), std::move(entry));
  // Stable, so names that differ only in case, such as x.png and X.PNG, keep the order they were
  // found in: images, inline links, wikilinks.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out.clear();
  for (auto& [key, entry] : keyed) out.push_back(std::move(entry));
  return out;
}

// A target that leads nowhere, a file that is not an image and a failed read all give the same
// empty result, so the caller cannot tell them apart.
std::optional<std::pair<VaultPath, std::string>> load_local_image(const WindowSession& session, const VaultPath& note,
                                                                  std::string_view target) {
  auto found = resolve_file_target(session.storage, note, target, session.attachment_folder, session.image_keys);
  // Only an image is read: a link to any other file gives nothing, however it is named.
  if (!found || !is_image_name(last_path_component(found->str()))) return std::nullopt;
  auto bytes = session.storage.read_vault_file(*found);
  if (!bytes) return std::nullopt;
  return std::pair{std::move(*found), std::move(*bytes)};
}

std::optional<std::string> image_data_url(const VaultPath& path, std::string_view bytes) {
  // The type follows from the file name alone; the bytes are not looked at. A name without a known
  // image type gives no URL.
  auto mime = image_mime_for_name(last_path_component(path.str()));
  if (!mime) return std::nullopt;
  return fmt::format("data:{};base64,{}", *mime, base64_encode(bytes));
}

}  // namespace mf
