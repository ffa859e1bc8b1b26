/*
 * Writes the planned text into each note whose links changed and turns whatever stops a write into
 * a sentence for the user. A note is looked up at its path after the move, read, and compared with
 * the digest from planning; only a match is written. The open note is saved through the session
 * and the others are written directly, and both ways add to one link count and return either a
 * failure text or nothing. The count and the failures then feed the warning shown for the move.
 */
#include "core/fileops/rewrite.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/save/document.h"
#include "core/save/lost.h"
#include "core/save/outcome.h"
#include "core/save/save.h"
#include "core/save/write.h"

namespace mf {

namespace {

// The first pair whose old path equals the planned one wins; a pair for a folder does not cover
// the notes below it. The result refers into `planned` or `renames`, so both must outlive its use.
const VaultPath& current_path(const VaultPath& planned, std::span<const VaultPathRemap> renames) {
  for (const auto& [from, to] : renames) {
    if (from == planned) return to;
  }
  return planned;
}

// The open note goes through the session's own save, so its document follows the write.
std::optional<std::string> rewrite_open_note(WindowSession& session, const NoteRewrite& note,
                                             std::uint64_t& fixed) {
  const SaveOutcome outcome = save_document(session, note.text, true);
  // Unchanged is a success as well but adds no links, so a note that already holds the new text is
  // neither counted nor reported.
  if (outcome.kind == SaveOutcome::Kind::Saved) fixed += note.links;
  if (outcome.kind == SaveOutcome::Kind::Saved || outcome.kind == SaveOutcome::Kind::Unchanged) return std::nullopt;
  return rewrite_failure_text(outcome);
}

std::optional<std::string> rewrite_other_note(WindowSession& session, DocumentState state, const NoteRewrite& note,
                                              std::uint64_t& fixed) {
  // `state` is the one read for the digest check, so a change made to the file after that read
  // comes back as a conflict and is not overwritten.
  auto written = write_document(session.storage, session.recovery_store, session.vault_key, state,
                                SaveRequest{.text = note.text, .fallback_eol = std::nullopt, .recovery_point = true,
                                            .own_save = true});
  if (!written) {
    const SaveError& error = written.error();
    // A conflict without a found version means that the file is gone, which selects the "deleted"
    // wording.
    if (const auto* conflict = error.conflict()) return rewrite_failure_text(SaveOutcome::conflict(!conflict->found));
    return rewrite_failure_text(save_outcome_from_error(error));
  }
  if (written->kind == WriteOutcome::Kind::Written) fixed += note.links;
  return std::nullopt;
}

}  // namespace

std::string rewrite_failure_text(const SaveOutcome& outcome) {
  switch (outcome.kind) {
    case SaveOutcome::Kind::Conflict:
      return outcome.deleted ? "다른 곳에서 지워져 고치지 않았습니다. 고친 글은 충돌 보관본에 있습니다"
                             : "다른 곳에서 바뀌어 고치지 않았습니다. 고친 글은 충돌 보관본에 있습니다";
    case SaveOutcome::Kind::Locked: return "다른 프로그램이 파일을 사용 중이라 고치지 않았습니다";
    case SaveOutcome::Kind::ReadOnly: return "읽기 전용 파일이라 고치지 않았습니다";
    case SaveOutcome::Kind::ReplaceIncomplete:
      return fmt::format("고치는 중 문제가 생겨 원래 파일이 없습니다. 새 내용은 임시 파일 {}에 있습니다", outcome.temp);
    case SaveOutcome::Kind::Failed: return fmt::format("고치지 못했습니다: {}", outcome.message);
    // These kinds have no wording of their own and share the general sentence after the switch.
    // Without a default label, a compiler that warns about unhandled enum values can point out a
    // new kind.
    case SaveOutcome::Kind::NoDocument:
    case SaveOutcome::Kind::Unchanged:
    case SaveOutcome::Kind::Saved: break;
  }
  return "고치지 못했습니다";
}

RewriteReport write_rewritten_notes(WindowSession& session, std::span<const NoteRewrite> notes,
                                    std::span<const VaultPathRemap> renames) {
  RewriteReport report;
  for (const NoteRewrite& note : notes) {
    const VaultPath& path = current_path(note.path, renames);
    auto state = read_disk_state(session.storage, path);
    if (!state) {
      // Names the current path, not the planned one, so the user can find the note after the move.
      report.failures.push_back(fmt::format("{}: {}", path.str(), error_text(state.error())));
      continue;
    }
    // The new text was computed from the planned bytes; writing it over different ones would
    // discard the other edit.
    if (state->disk_sha256 != note.sha256) {
      report.failures.push_back(fmt::format("{}: 미리보기 뒤에 다른 곳에서 바뀌어 고치지 않았습니다", path.str()));
      continue;
    }
    // Compares with the path after the move, so the session's document must already have followed
    // the move when this runs.
    const bool is_open = session.document && session.document->path == path;
    std::optional<std::string> failed = is_open ? rewrite_open_note(session, note, report.fixed_links)
                                                : rewrite_other_note(session, std::move(*state), note,
                                                                     report.fixed_links);
    if (failed) report.failures.push_back(fmt::format("{}: {}", path.str(), *failed));
  }
  return report;
}

std::optional<std::string> link_outcome_text(std::string_view lead, std::uint64_t total, std::uint64_t fixed,
                                             std::span<const std::string> failures) {
  // Failures decide, not the counts: 0 of 3 links with no failure gives no warning, as when a note
  // already held its new text.
  if (failures.empty()) return std::nullopt;
  return fmt::format(
      "{} 링크 {}개 중 {}개를 고쳤고, 노트 {}개는 고치지 못했습니다. 고친 노트의 원본은 복구 지점에 있습니다. {}", lead,
      total, fixed, failures.size(), fmt::join(failures, " / "));
}

}  // namespace mf
