#pragma once

// The history of the open note: its recovery points and conflict copies in the recovery store of
// this computer, this vault's first, then those kept for the same path under other vault keys.
// Own saves are never part of it. Nothing is cached: every call reads the store afresh.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/session/window_session.h"
#include "core/storage/recovery.h"

namespace mf {

struct HistoryEntry {
  RecoveryId id;
  RecoveryKind kind = RecoveryKind::RecoveryPoint;  // RecoveryPoint or ConflictCopy
  std::int64_t created_ms = 0;
  std::uint64_t len = 0;
  bool elsewhere = false;  // the record lies in another vault key's folder

  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

struct HistoryError {
  enum class Kind { NoDocument, NotThisDocument, NotText, Recovery };

  Kind kind = Kind::NoDocument;
  RecoveryError recovery;  // Recovery only

  static HistoryError no_document() { return {Kind::NoDocument, {}}; }
  static HistoryError not_this_document() { return {Kind::NotThisDocument, {}}; }
  static HistoryError not_text() { return {Kind::NotText, {}}; }
  static HistoryError from(RecoveryError error) { return {Kind::Recovery, std::move(error)}; }

  friend bool operator==(const HistoryError&, const HistoryError&) = default;
};

// The Korean text the page shows; a wrapped recovery error shows its own text.
std::string error_text(const HistoryError& error);

template <class T>
using HistoryResult = std::expected<T, HistoryError>;

// {"id", "kind": "recoveryPoint" | "conflictCopy", "createdMs", "len", "elsewhere"} in this order.
nlohmann::ordered_json history_entry_json(const HistoryEntry& entry);
nlohmann::ordered_json history_json(const std::vector<HistoryEntry>& entries);

// The rows of this vault's records and of the other folders' records: own saves dropped, newest
// first (created_ms, then id, both descending; equal rows keep here-before-away order).
std::vector<HistoryEntry> history_rows(const std::vector<RecordSummary>& here,
                                       const std::vector<RecordSummary>& away);

// The open document's history; empty without a document. Only a failure to list this vault's
// records is an error: other folders that cannot be read just contribute no rows.
HistoryResult<std::vector<HistoryEntry>> history_core(const WindowSession& session);

// The text of one version of the open document, decoded with "\n" breaks and no byte-order mark.
// The id must be one of history_core's rows, so neither an own save nor another note's record
// can be read through it.
HistoryResult<std::string> history_text_core(const WindowSession& session, std::string_view id);

}  // namespace mf
