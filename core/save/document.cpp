/*
 * Brings a note from disk into a window session or onto the page. `read_disk_state` reads the
 * file, takes the digest of its raw bytes and settles whether the text may be edited.
 * `load_document` installs that state in the session and hands the page a copy, while the snapshot
 * stops at the copy. The disk read comes first in both, so a failed read returns before the
 * session is changed.
 */
#include "core/save/document.h"

#include "core/save/lost.h"
#include "core/storage/flush_together.h"

namespace mf {

nlohmann::ordered_json opened_document_json(const OpenedDocument& document) {
  // Copies the document once and lets the overload below move out of the copy, so the key order is
  // kept in one place.
  return opened_document_json(OpenedDocument(document));
}

nlohmann::ordered_json opened_document_json(OpenedDocument&& document) {
  nlohmann::ordered_json out;
  out["path"] = std::move(document.path);
  out["text"] = std::move(document.text);
  if (document.read_only)
    out["readOnly"] = read_only_reason_value(*document.read_only);
  else
    out["readOnly"] = nullptr;
  return out;
}

SaveResult<DocumentState> read_disk_state(const VaultStorage& storage, const VaultPath& path) {
  auto meta = storage.vault_file_metadata(path);
  if (!meta) return std::unexpected(SaveError::storage(std::move(meta.error())));
  auto bytes = storage.read_vault_file(path);
  if (!bytes) return std::unexpected(SaveError::storage(std::move(bytes.error())));

  // The digest is taken beside the decoding: both read the whole note.
  Sha256 digest{};
  // The digest is filled in by `digesting`, whose scope ends with this lambda, so the state takes
  // it over afterwards and not inside the initializer.
  DocumentState state{path, [&] {
                        WorkBeside digesting([&] {
                          digest = content_sha256(*bytes);
                          return FsStatus{};
                        });
                        return decode_text(*bytes);
                      }(),
                      {}};
  state.disk_sha256 = digest;
  // A decoding that is already read-only keeps its own reason.
  if (state.content.editable()) {
    if (meta->read_only)
      state.content = state.content.as_read_only(ReadOnlyReason::ReadOnlyAttribute);
    else if (!storage.may_touch_path(path))
      state.content = state.content.as_read_only(ReadOnlyReason::StorageCannotModify);
  }
  return state;
}

OpenedDocument clone_document(const DocumentState& document) {
  return OpenedDocument{document.path.str(), document.content.text(), document.content.read_only_reason()};
}

SaveResult<OpenedDocument> load_document(WindowSession& session, const VaultPath& path) {
  auto state = read_disk_state(session.storage, path);
  if (!state) return std::unexpected(std::move(state.error()));
  OpenedDocument opened = clone_document(*state);

  std::optional<LostEdit> lost;
  // Detection runs while the session still holds its previous document part, and only for editable
  // text. The result waits in a local until the new document is in place.
  if (const auto* editable = state->content.editable()) lost = detect_lost_edit(session, path, editable->text);

  session.clear_document();
  session.doc_state = DocState::Loaded;
  session.document = std::move(*state);
  session.pending_lost_edit = std::move(lost);
  return opened;
}

SaveResult<OpenedDocument> read_document_snapshot_core(const WindowSession& session, const VaultPath& path) {
  auto state = read_disk_state(session.storage, path);
  if (!state) return std::unexpected(std::move(state.error()));
  return clone_document(*state);
}

}  // namespace mf
