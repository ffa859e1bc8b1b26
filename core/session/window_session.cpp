/*
 * Sets up a window's session, measures time since its opening and resets its document, and copies
 * out the handle that long work uses in place of the session.
 */
#include "core/session/window_session.h"

#include "core/session/session_handle.h"

#include <atomic>
#include <chrono>

namespace mf {

// The atomic step gives concurrent callers different numbers, starting at 1.
std::uint64_t new_session_serial() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1);
}

WindowSession::WindowSession(VaultStorage storage_in, RecoveryStore recovery_store_in, std::string vault_key_in,
                             Instant opened_in, const Clock& clock_in)
    : storage(std::move(storage_in)),
      recovery_store(std::move(recovery_store_in)),
      vault_key(std::move(vault_key_in)),
      opened(opened_in),
      clock(&clock_in) {}

std::int64_t WindowSession::session_ms() const {
  const Instant now = clock->now();
  // Without this, a clock behind the opening would give a negative time.
  if (now <= opened) return 0;
  // A steady-clock difference in its own ticks fits; in milliseconds it fits all the more.
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - opened).count();
}

void WindowSession::clear_document() {
  // Tag and document are reset together, since a document may be present only while the tag says
  // so.
  doc_state = DocState::NoDocument;
  last_point_ms = 0;
  document.reset();
  pending_conflict.reset();
  pending_lost_edit.reset();
}

SessionHandle clone_session_handle(const WindowSession& session) {
  return SessionHandle{.storage = session.storage,
                       .attachment_folder = session.attachment_folder,
                       .file = session.file,
                       .vault_key = session.vault_key};
}

}  // namespace mf
