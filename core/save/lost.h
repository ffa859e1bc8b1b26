#pragma once

// Lost edits: after every successful write the session keeps an own save (the text before and
// after it) in the recovery store; when a later disk version lacks what the user saved, the saved
// text is kept as a conflict copy and the session holds a LostEdit until the page dismisses it.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/save/lost_lines.h"
#include "core/session/window_session.h"

namespace mf {

// An own save as the store holds it.
struct OwnSave {
  RecoveryId id;
  std::int64_t created_ms = 0;
  std::string before;
  std::string after;
};

// Stores the own save of a write (the store drops the document's earlier one); failures are
// ignored.
void record_own_save(const WindowSession& session, const VaultPath& path, std::string_view before,
                     std::string_view after);

// The newest unresolved own save of the document, or none (also on any failure).
std::optional<OwnSave> latest_own_save(const WindowSession& session, const VaultPath& path);

// Compares the newest own save with the disk text (an editable decoding). When the disk lost
// lines of it, the saved text is stored as a conflict copy first and only then is the own save
// resolved, so the lines are never held by a record that retention is free to delete.
std::optional<LostEdit> detect_lost_edit(const WindowSession& session, const VaultPath& path,
                                         std::string_view disk_text);

// {"text": ..., "missing": [...], "savedMs": ...}, in this order.
nlohmann::ordered_json lost_edit_json(const LostEdit& lost);

// The pending lost edit, when a document is open.
std::optional<LostEdit> lost_edit_core(const WindowSession& session);
// Takes the pending lost edit out and resolves its conflict copy (failure ignored).
void dismiss_lost_edit_core(WindowSession& session);

}  // namespace mf
