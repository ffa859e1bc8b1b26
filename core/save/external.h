#pragma once

// External changes: checking the open note against the disk, reloading it, writing the user's
// version over another program's, and finding a note another program moved.

#include <optional>
#include <string_view>

#include "core/save/document.h"
#include "core/save/outcome.h"
#include "core/session/window_session.h"

namespace mf {

// Compares the file with the session's version; never reloads, but may notice a lost edit.
StorageResult<ExternalCheck> check_external_core(WindowSession& session, std::string_view text);

// Reloads only when the page's text is the session's and the file really changed.
SaveResult<std::optional<OpenedDocument>> reload_if_untouched_core(WindowSession& session, std::string_view text);

// Gives up the user's version for the disk version, keeping unsaved text as a conflict copy
// first; null when the file is gone (the note is then closed).
SaveResult<std::optional<OpenedDocument>> reload_from_disk_core(WindowSession& session, std::string_view text);

// Writes the user's version over the disk version (or recreates a vanished file) and ends a
// pending conflict.
SaveOutcome overwrite_with_mine_core(WindowSession& session, std::string_view text);

// Finds the open note again after another program moved or renamed it: the one listed note with
// the same bytes, under the same name in any folder or under any name in the same folder.
StorageResult<std::optional<OpenedDocument>> follow_moved_document_core(WindowSession& session);

}  // namespace mf
