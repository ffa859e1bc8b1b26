/*
 * Creates notes and folders in the vault and reads the notes of a folder as templates. The two
 * note functions share one path: begin_vault_change, then new_note_path to settle a free name,
 * then create_and_open to write and load it; they differ only in the bytes they pass.
 * create_folder_core starts the same way but does not consult the listed notes.
 * note_templates_core only reads, so it checks for a file window itself and does not begin a
 * change.
 */
#include <algorithm>
#include <numeric>

#include "core/base/name_key.h"
#include "core/fileops/fileops.h"
#include "core/fileops/prologue.h"
#include "core/save/line_ending.h"
#include "core/text/decode.h"
#include "core/vault/chars.h"
#include "core/vault/name.h"
#include "core/workspace/names.h"

namespace mf {

namespace {

constexpr std::string_view kMd = ".md";

// The path a new note takes, refused when any listed note already has its name key.
WorkspaceResult<VaultPath> new_note_path(WindowSession& session, const VaultPath& folder, std::string_view title) {
  auto path = note_path_for_title(folder, title);
  if (!path) return path;
  auto listed = listed_note_names(session);
  if (!listed) return std::unexpected(std::move(listed.error()));
  // Name keys also match names that differ only in letter case, which the exclusive create would
  // let through on a case-sensitive disk.
  if ((*listed)->taken(*path)) return std::unexpected(WorkspaceError::already_exists(path->str()));
  return path;
}

// Creates the note exclusively and opens it; a note that cannot be opened stays created.
WorkspaceResult<OpenedDocument> create_and_open(WindowSession& session, const VaultPath& path, std::string_view bytes) {
  // Still needed after the listing check: a file that appeared since then makes this fail and is
  // not overwritten.
  if (auto created = session.storage.create_vault_file(path, bytes); !created)
    return std::unexpected(map_storage_error(created.error(), path.str()));
  auto opened = load_document(session, path);
  // Wrapped as its own error kind so that a caller can tell "created but not opened" from "not
  // created"; trying the same title again would meet the existing note.
  if (!opened) return std::unexpected(WorkspaceError::cannot_open(error_text(opened.error())));
  return std::move(*opened);
}

}  // namespace

// ordered_json keeps the keys in the order they are assigned here.
nlohmann::ordered_json note_template_json(const NoteTemplate& note_template) {
  nlohmann::ordered_json out;
  out["path"] = note_template.path;
  out["name"] = note_template.name;
  out["text"] = note_template.text;
  return out;
}

WorkspaceResult<OpenedDocument> create_document_core(WindowSession& session, const VaultPath& folder,
                                                     std::string_view title) {
  if (auto begun = begin_vault_change(session, false); !begun) return std::unexpected(std::move(begun.error()));
  auto path = new_note_path(session, folder, title);
  if (!path) return std::unexpected(std::move(path.error()));
  return create_and_open(session, *path, "");
}

WorkspaceResult<OpenedDocument> create_document_with_content_core(WindowSession& session, const VaultPath& folder,
                                                                  std::string_view title, std::string_view text) {
  if (auto begun = begin_vault_change(session, false); !begun) return std::unexpected(std::move(begun.error()));
  auto path = new_note_path(session, folder, title);
  if (!path) return std::unexpected(std::move(path.error()));
  // A new note has no earlier version, so empty_document() takes that place in the encoding, and
  // the vault's line ending goes in as a fallback that may be absent.
  const std::optional<LineEnding> fallback = vault_line_ending(session, text);
  return create_and_open(session, *path, encode_with_line_endings(empty_document(), text, fallback));
}

bool is_template_entry(const DirEntry& entry) {
  // A folder named "x.md" is no template, while a file named "Daily.MD" is one.
  return entry.kind == DirEntryKind::File && chars::ends_with_ascii_nocase(entry.name, kMd);
}

WorkspaceResult<std::vector<NoteTemplate>> note_templates_core(WindowSession& session, const VaultPath& folder) {
  if (session.is_file_session()) return std::unexpected(WorkspaceError::outside_vault());
  auto entries = session.storage.list_vault_dir(folder);
  if (!entries) {
    // A template folder that does not exist means there are no templates; other listing errors are
    // passed on.
    if (entries.error().kind == StorageError::Kind::NotFound) return std::vector<NoteTemplate>{};
    return std::unexpected(map_storage_error(entries.error(), folder.str()));
  }

  std::vector<NoteTemplate> templates;
  for (const DirEntry& entry : *entries) {
    if (!is_template_entry(entry)) continue;
    auto path = join_vault_path(folder, entry.name);
    if (!path) return std::unexpected(WorkspaceError::from_path(path.error()));
    auto bytes = session.storage.read_vault_file(*path);
    // One file that cannot be read fails the whole call, unlike one that is read but cannot be
    // edited as text, which is skipped.
    if (!bytes) return std::unexpected(map_storage_error(bytes.error(), path->str()));
    DecodedText decoded = decode_text(*bytes);
    const auto* editable = decoded.editable();
    if (editable == nullptr) continue;  // UTF-16, invalid UTF-8 or NUL bytes: not offered
    // Cutting three bytes is sound because is_template_entry has checked the ending: "Daily.MD"
    // gives "Daily". `editable` points into `decoded`, so the text is copied out here, before the
    // next round.
    templates.push_back({path->str(), entry.name.substr(0, entry.name.size() - kMd.size()), editable->text});
  }

  // Lowercase keys are built once for each template, not in every comparison.
  std::vector<std::string> keys;
  keys.reserve(templates.size());
  for (const NoteTemplate& t : templates) keys.push_back(full_lowercase(t.name));
  std::vector<std::size_t> order(templates.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sorts indexes rather than templates, because keys[i] belongs to templates[i] only while
  // neither moves. Names with equal keys, such as "Plan.md" and "plan.md", keep the order of the
  // folder listing.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<NoteTemplate> sorted;
  sorted.reserve(templates.size());
  // `order` holds each index exactly once, so no template is moved from twice.
  for (std::size_t i : order) sorted.push_back(std::move(templates[i]));
  return sorted;
}

WorkspaceResult<VaultPath> create_folder_core(WindowSession& session, const VaultPath& parent,
                                              std::string_view name) {
  if (auto begun = begin_vault_change(session, false); !begun) return std::unexpected(std::move(begun.error()));
  auto checked = validate_name(name);
  if (!checked) return std::unexpected(WorkspaceError::from_name(checked.error()));
  // The path is built from the name that validate_name returned, not from the caller's text.
  auto path = join_vault_path(parent, *checked);
  if (!path) return std::unexpected(WorkspaceError::from_path(path.error()));
  if (auto made = session.storage.create_vault_folder(*path); !made)
    return std::unexpected(map_storage_error(made.error(), path->str()));
  return std::move(*path);
}

}  // namespace mf
