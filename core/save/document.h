#pragma once

// Reading notes: the file's bytes and digest through the session's storage, decoded, with the
// decision whether the text may be saved. `load_document` makes a note the window's open
// document; a snapshot reads one for display only.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/save/save_error.h"
#include "core/session/window_session.h"

namespace mf {

// The document as the page receives it.
struct OpenedDocument {
  std::string path;
  std::string text;
  std::optional<ReadOnlyReason> read_only;

  friend bool operator==(const OpenedDocument&, const OpenedDocument&) = default;
};

// {"path": ..., "text": ..., "readOnly": null or the reason's value}, in this order.
nlohmann::ordered_json opened_document_json(const OpenedDocument& document);
// The same, taking the text over instead of copying it (a 100 MB note).
nlohmann::ordered_json opened_document_json(OpenedDocument&& document);

// Metadata, bytes, digest and decoding of a note. An editable decoding becomes read-only when the
// file has the read-only attribute, else when the storage may not modify the path.
SaveResult<DocumentState> read_disk_state(const VaultStorage& storage, const VaultPath& path);

OpenedDocument clone_document(const DocumentState& document);

// Reads the note and makes it the session's open document, with a fresh document part (no
// recovery point yet, no conflict, the lost edit that detection finds). On failure the session
// keeps its previous document.
SaveResult<OpenedDocument> load_document(WindowSession& session, const VaultPath& path);

// Reads the note for display; the session is not changed.
SaveResult<OpenedDocument> read_document_snapshot_core(const WindowSession& session, const VaultPath& path);

}  // namespace mf
