/*
 * Lists the earlier versions of a session's open document and hands out the text of one of them.
 * Records under this vault's key and those from other folders are merged into one sorted list of
 * rows. A request for a text builds that list again and reads a body only if the id is on it.
 * Failures come back as HistoryError values inside std::expected, which error_text turns into the
 * text to show.
 */
#include "core/history/history.h"

#include <algorithm>

#include "core/text/decode.h"

namespace mf {

std::string error_text(const HistoryError& error) {
  switch (error.kind) {
    case HistoryError::Kind::NoDocument:
      return "열린 문서가 없다";
    case HistoryError::Kind::NotThisDocument:
      return "이 문서의 이전 판이 아니다";
    case HistoryError::Kind::NotText:
      return "글로 읽을 수 없는 판이다";
    case HistoryError::Kind::Recovery:
      // Calls the overload for RecoveryError, so this is no recursion.
      return error_text(error.recovery);
  }
  return {};
}

nlohmann::ordered_json history_entry_json(const HistoryEntry& entry) {
  nlohmann::ordered_json json;
  json["id"] = entry.id.str();
  // Every kind but ConflictCopy is written as "recoveryPoint", which is right only because
  // history_rows drops OwnSave records first.
  json["kind"] = entry.kind == RecoveryKind::ConflictCopy ? "conflictCopy" : "recoveryPoint";
  json["createdMs"] = entry.created_ms;
  json["len"] = entry.len;
  json["elsewhere"] = entry.elsewhere;
  return json;
}

nlohmann::ordered_json history_json(const std::vector<HistoryEntry>& entries) {
  // Made an array from the start, so that an empty history is written as [] and not as null.
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (const HistoryEntry& entry : entries) json.push_back(history_entry_json(entry));
  return json;
}

std::vector<HistoryEntry> history_rows(const std::vector<RecordSummary>& here,
                                       const std::vector<RecordSummary>& away) {
  std::vector<HistoryEntry> rows;
  rows.reserve(here.size() + away.size());
  auto add = [&rows](const std::vector<RecordSummary>& records, bool elsewhere) {
    for (const RecordSummary& record : records) {
      if (record.kind == RecoveryKind::OwnSave) continue;
      rows.push_back(HistoryEntry{.id = record.id,
                                  .kind = record.kind,
                                  .created_ms = record.created_ms,
                                  .len = record.len,
                                  .elsewhere = elsewhere});
    }
  };
  add(here, false);
  add(away, true);
  std::stable_sort(rows.begin(), rows.end(), [](const HistoryEntry& a, const HistoryEntry& b) {
    if (a.created_ms != b.created_ms) return a.created_ms > b.created_ms;
    // Ids break ties as text: of two records made at 200, the one ending in B comes before the one
    // ending in A.
    return a.id.str() > b.id.str();
  });
  return rows;
}

HistoryResult<std::vector<HistoryEntry>> history_core(const WindowSession& session) {
  if (!session.document) return std::vector<HistoryEntry>{};
  const VaultPath& doc = session.document->path;
  // Both listings go by the document's path, so a record kept under another path yields no row.
  auto here = list_document_records(session.recovery_store, session.vault_key, doc);
  if (!here) return std::unexpected(HistoryError::from(std::move(here.error())));
  // Another vault's folder that cannot be read only hides its rows.
  auto away = list_records_elsewhere(session.recovery_store, session.vault_key, doc);
  return history_rows(*here, away ? *away : std::vector<RecordSummary>{});
}

HistoryResult<std::string> history_text_core(const WindowSession& session, std::string_view id) {
  // Without this check the empty list from history_core would turn the missing document into
  // NotThisDocument.
  if (!session.document) return std::unexpected(HistoryError::no_document());
  // A failure to list this vault's records ends the request even when the id lies in another
  // folder.
  auto rows = history_core(session);
  if (!rows) return std::unexpected(std::move(rows.error()));
  const bool listed =
      std::any_of(rows->begin(), rows->end(), [id](const HistoryEntry& row) { return row.id.str() == id; });
  if (!listed) return std::unexpected(HistoryError::not_this_document());
  // The read is given neither key nor document, so the check above alone ties the body to the open
  // document. It also lets rows from elsewhere be read the same way.
  auto bytes = read_recovery_body(session.recovery_store, RecoveryId(std::string(id)));
  if (!bytes) return std::unexpected(HistoryError::from(std::move(bytes.error())));
  DecodedText decoded = decode_text(*bytes);
  if (decoded.read_only_reason()) return std::unexpected(HistoryError::not_text());
  return decoded.text();
}

}  // namespace mf
