#pragma once

// Saving the open note of a window: the session's bookkeeping around the safe write (conflict
// state, the 10-minute rule for recovery points, the own save, the vault's identity files) and
// the `save` log line.

#include <string_view>

#include "core/save/outcome.h"
#include "core/session/window_session.h"

namespace mf {

// Automatic saves keep a recovery point at most this often per document.
inline constexpr std::int64_t kRecoveryPointIntervalMs = 600000;

// Never fails. `explicit_save` is false for the page's automatic saves; true for saves the user
// asked for and for rewriting the open note after a link-aware move, which always keep a point.
SaveOutcome save_document(WindowSession& session, std::string_view text, bool explicit_save);

// save_document, timed, and the `save` log line for every outcome but Unchanged.
SaveOutcome log_save_outcome(WindowSession& session, std::string_view text, bool explicit_save);

// "{word} {explicit|auto} {ms}ms path={path}".
std::string save_log_detail(std::string_view word, bool explicit_save, std::int64_t ms, std::string_view path);

}  // namespace mf
