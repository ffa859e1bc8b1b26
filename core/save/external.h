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

// The one listed note with the bytes whose digest is `want`, under the file name of the vanished
// `path` in any folder or under any name in its folder; none when none or two have them.
std::optional<VaultPath> find_moved_note(const VaultStorage& storage, const VaultScan& listing, const VaultPath& path,
                                         const Sha256& want);

// What find_moved_note answered for the vanished note at `path` with the digest `want`, over a
// listing that is still what a walk would find.
struct MovedNoteFound {
  VaultPath path;
  Sha256 want{};
  std::optional<VaultPath> match;
};

// Finds the open note again after another program moved or renamed it: the one listed note with
// the same bytes, under the same name in any folder or under any name in the same folder. A
// search made beforehand for the same note and digest (`found`) is taken instead of searching.
StorageResult<std::optional<OpenedDocument>> follow_moved_document_core(WindowSession& session,
                                                                        const MovedNoteFound* found = nullptr);

}  // namespace mf
