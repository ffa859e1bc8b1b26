/*
 * Remembers what each save wrote and turns lines that later vanish from the disk into a LostEdit.
 * record_own_save stores the two texts; detect_lost_edit fetches them through latest_own_save and
 * lets find_lost_lines compare them with the disk. Resolving happens in two stages: the own save
 * once its comparison is settled, the conflict copy when the user dismisses the edit.
 */
#include "core/save/lost.h"

#include <utility>

namespace mf {

void record_own_save(const WindowSession& session, const VaultPath& path, std::string_view before,
                     std::string_view after) {
  const std::string body = write_own_save_record({std::string(before), std::string(after)});
  (void)save_recovery_record(session.recovery_store, session.vault_key, path, RecoveryKind::OwnSave, body);
}

std::optional<OwnSave> latest_own_save(const WindowSession& session, const VaultPath& path) {
  auto records = list_document_records(session.recovery_store, session.vault_key, path);
  if (!records) return std::nullopt;
  auto latest = pick_latest_record(*records);
  if (!latest) return std::nullopt;
  auto body = read_recovery_body(session.recovery_store, latest->id);
  if (!body) return std::nullopt;
  // A body that does not parse counts as no own save, and its record stays unresolved.
  auto record = parse_own_save_record(*body);
  if (!record) return std::nullopt;
  return OwnSave{latest->id, latest->created_ms, std::move(record->before), std::move(record->after)};
}

std::optional<LostEdit> detect_lost_edit(const WindowSession& session, const VaultPath& path,
                                         std::string_view disk_text) {
  auto own = latest_own_save(session, path);
  // An exact match leaves the own save unresolved, so a later disk version can still be compared
  // with it.
  if (!own || own->after == disk_text) return std::nullopt;

  auto missing = find_lost_lines(own->before, own->after, disk_text);
  // The disk text differs but lost nothing, so this own save is settled and later loads skip it.
  if (!missing) {
    (void)resolve_recovery_record(session.recovery_store, own->id);
    return std::nullopt;
  }
  auto copy = save_recovery_record(session.recovery_store, session.vault_key, path, RecoveryKind::ConflictCopy,
                                   own->after);
  // Unresolved, the own save is compared again at the next load instead of being pruned.
  if (!copy) return std::nullopt;
  (void)resolve_recovery_record(session.recovery_store, own->id);
  // The saved text is moved out only here, because the conflict copy above is written from it.
  return LostEdit{std::move(own->after), std::move(*missing), own->created_ms, std::move(*copy)};
}

nlohmann::ordered_json lost_edit_json(const LostEdit& lost) {
  nlohmann::ordered_json out;
  out["text"] = lost.text;
  // Indexes count from 0 into the lines of "text".
  out["missing"] = lost.missing;
  out["savedMs"] = lost.saved_ms;
  return out;
}

std::optional<LostEdit> lost_edit_core(const WindowSession& session) {
  if (session.doc_state == DocState::NoDocument) return std::nullopt;
  return session.pending_lost_edit;
}

void dismiss_lost_edit_core(WindowSession& session) {
  if (session.doc_state == DocState::NoDocument) return;
  // Emptying the session first means a second dismissal finds nothing to resolve.
  std::optional<LostEdit> lost = std::exchange(session.pending_lost_edit, std::nullopt);
  if (lost) (void)resolve_recovery_record(session.recovery_store, lost->copy);
}

}  // namespace mf
