#pragma once

// The safe write of a note: it writes only while the disk still holds the version the session
// last read or wrote (checked by digest before anything is written and again just before the
// swap), keeps the disk version as a recovery point first when asked, and swaps a flushed
// temporary sibling in with an atomic replace. Every text it does not write goes to the recovery
// store.

#include <optional>
#include <string_view>

#include "core/base/bytes.h"
#include "core/base/sha256.h"
#include "core/save/save_error.h"
#include "core/session/window_session.h"
#include "core/storage/recovery.h"
#include "core/text/decode.h"
#include "core/workspace/storage.h"

namespace mf {

struct SaveRequest {
  std::string_view text;                    // UTF-8 with "\n" breaks
  std::optional<LineEnding> fallback_eol;   // for new breaks when the note has no prevailing ending
  bool recovery_point = false;              // keep the disk version before replacing it
  bool own_save = false;                    // record the write as the document's own save
};

struct WriteOutcome {
  enum class Kind { Unchanged, Written };
  Kind kind = Kind::Unchanged;
  std::optional<RecoveryId> point;  // Written: the recovery point taken before the replace
  Sha256 sha256{};                  // Written: the digest of the bytes now in the file
};

// On Written the document's content and digest describe the bytes written; on every other result
// the document is unchanged.
SaveResult<WriteOutcome> write_document(const VaultStorage& storage, const RecoveryStore& store,
                                        std::string_view key, DocumentState& document,
                                        const SaveRequest& request);

// Nothing when `now_disk` is still the version of the document's digest; otherwise the new bytes
// are kept as a conflict copy and the answer is Conflict (or Recovery when that fails).
SaveResult<void> recheck_disk_before_replace(const RecoveryStore& store, std::string_view key,
                                             const DocumentState& document,
                                             const std::optional<Bytes>& now_disk, std::string_view bytes);

// The file's bytes, none when it does not exist.
StorageResult<std::optional<Bytes>> read_file_if_exists(const VaultStorage& storage, const VaultPath& path);

// The bytes to write for the text: re-encoded with the document's line endings when it is
// editable, the text's own bytes otherwise.
Bytes encode_document_text(const DocumentState& document, std::string_view text,
                           std::optional<LineEnding> fallback);

}  // namespace mf
