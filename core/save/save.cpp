/*
 * Runs one save for a window's session: it refuses early when there is nothing to save or a
 * conflict is open, decides whether a recovery point is due, hands the text to write_document and
 * records the result in the session. The logging wrapper times that call.
 */
#include "core/save/save.h"

#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "core/base/clock.h"
#include "core/save/line_ending.h"
#include "core/save/lost.h"
#include "core/save/write.h"

namespace mf {

namespace {

// Clamps instead of overflowing: 0 minus the smallest int64 gives the largest one, so the interval
// check still sees a long wait.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out))
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return out;
}

}  // namespace

SaveOutcome save_document(WindowSession& session, std::string_view text, bool explicit_save) {
  session.listing_cache.reset();
  const std::int64_t now = session.session_ms();
  if (session.doc_state == DocState::NoDocument || !session.document) return SaveOutcome::no_document();
  // An open conflict blocks further writes and repeats its answer until the session's
  // pending_conflict is cleared.
  if (session.pending_conflict) return SaveOutcome::conflict(session.pending_conflict->deleted);

  DocumentState& document = *session.document;
  std::optional<LineEnding> fallback;
  if (const auto* editable = document.content.editable(); editable && !editable->majority)
    fallback = vault_line_ending(session, text);

  bool recovery_point = true;
  // With the last point at 1000000, an automatic save at 1599999 skips the point and one at
  // 1600000 takes it.
  if (!explicit_save && session.doc_state == DocState::PointWritten)
    recovery_point = saturating_sub(now, session.last_point_ms) >= kRecoveryPointIntervalMs;

  auto result = write_document(session.storage, session.recovery_store, session.vault_key, document,
                               SaveRequest{text, fallback, recovery_point, true});
  if (!result) {
    if (const auto* conflict = result.error().conflict()) {
      // No found version means the file was gone, not changed.
      const bool deleted = !conflict->found.has_value();
      session.pending_conflict = PendingConflict{{conflict->copy}, content_sha256(text), deleted};
      return SaveOutcome::conflict(deleted);
    }
    return save_outcome_from_error(result.error());
  }
  if (result->kind == WriteOutcome::Kind::Unchanged) return SaveOutcome::unchanged();

  // Moved only when a point was taken; otherwise frequent automatic saves would keep postponing
  // the next one.
  if (result->point) {
    session.doc_state = DocState::PointWritten;
    session.last_point_ms = now;
  }
  ensure_vault_json(session.device_session());
  register_device(session.device_session());
  return SaveOutcome::saved(result->point.has_value());
}

std::string save_log_detail(std::string_view word, bool explicit_save, std::int64_t ms, std::string_view path) {
  return fmt::format("{} {} {}ms path={}", word, explicit_save ? "explicit" : "auto", ms, path);
}

SaveOutcome log_save_outcome(WindowSession& session, std::string_view text, bool explicit_save) {
  const Instant start = instant_now();
  SaveOutcome outcome = save_document(session, text, explicit_save);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();

  if (auto word = save_log_word(outcome)) {
    // Without a document the path is empty and the line ends in "path=".
    const std::string path = session.document ? session.document->path.str() : std::string();
    write_log(word->level, "save", save_log_detail(word->word, explicit_save, ms, path));
  }
  return outcome;
}

}  // namespace mf
