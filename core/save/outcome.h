#pragma once

// What the page receives from `save`, `overwrite_with_mine` and `check_external`.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/log/log.h"
#include "core/save/save_error.h"
#include "core/text/decode.h"

namespace mf {

struct SaveOutcome {
  enum class Kind { Unchanged, Saved, Conflict, Locked, ReadOnly, ReplaceIncomplete, Failed, NoDocument };

  Kind kind = Kind::Unchanged;
  bool point = false;    // Saved: a recovery point was taken first
  bool deleted = false;  // Conflict: the file was missing rather than changed
  ReadOnlyReason reason = ReadOnlyReason::Utf16;  // ReadOnly
  std::string temp;     // ReplaceIncomplete: the temp path text
  std::string message;  // Failed: the SaveError text

  static SaveOutcome unchanged() { return {}; }
  static SaveOutcome saved(bool point) {
    SaveOutcome o = of(Kind::Saved);
    o.point = point;
    return o;
  }
  static SaveOutcome conflict(bool deleted) {
    SaveOutcome o = of(Kind::Conflict);
    o.deleted = deleted;
    return o;
  }
  static SaveOutcome locked() { return of(Kind::Locked); }
  static SaveOutcome read_only(ReadOnlyReason reason) {
    SaveOutcome o = of(Kind::ReadOnly);
    o.reason = reason;
    return o;
  }
  static SaveOutcome replace_incomplete(std::string temp) {
    SaveOutcome o = of(Kind::ReplaceIncomplete);
    o.temp = std::move(temp);
    return o;
  }
  static SaveOutcome failed(std::string message) {
    SaveOutcome o = of(Kind::Failed);
    o.message = std::move(message);
    return o;
  }
  static SaveOutcome no_document() { return of(Kind::NoDocument); }
  static SaveOutcome of(Kind kind) {
    SaveOutcome o;
    o.kind = kind;
    return o;
  }

  friend bool operator==(const SaveOutcome&, const SaveOutcome&) = default;
};

// {"kind": ..., and the variant's one further key}, "kind" first.
nlohmann::ordered_json save_outcome_json(const SaveOutcome& outcome);

// `Saved { point: true }`, `Failed { message: "..." }`, `Locked`: the form warnings quote.
std::string save_outcome_debug(const SaveOutcome& outcome);

// The failure a save or an overwrite reports to the page.
SaveOutcome save_outcome_from_error(const SaveError& error);

// The word and level of the `save` log line; none for Unchanged, which is not logged.
struct SaveLogWord {
  std::string word;
  LogLevel level = LogLevel::Info;
};
std::optional<SaveLogWord> save_log_word(const SaveOutcome& outcome);

// The answer of `check_external`.
struct ExternalCheck {
  enum class Kind { Skipped, Unchanged, Changed, Missing };

  Kind kind = Kind::Skipped;
  bool edited = false;  // Changed, Missing: the page's text differs from the session's
  bool lost = false;    // Changed: a lost edit is pending after the check

  static ExternalCheck skipped() { return {Kind::Skipped, false, false}; }
  static ExternalCheck unchanged() { return {Kind::Unchanged, false, false}; }
  static ExternalCheck changed(bool edited, bool lost) { return {Kind::Changed, edited, lost}; }
  static ExternalCheck missing(bool edited) { return {Kind::Missing, edited, false}; }

  friend bool operator==(const ExternalCheck&, const ExternalCheck&) = default;
};

// {"kind":"changed","edited":false,"lost":true}: "kind" first.
nlohmann::ordered_json external_check_json(const ExternalCheck& check);

}  // namespace mf
