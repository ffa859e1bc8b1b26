/*
 * Carries the result of a save out to its consumers: JSON for the page, a debug form for messages,
 * and a word with a level for the log. Failures come in as a SaveError, are reduced to one
 * SaveOutcome, and then pass through the same converters as a success. Each converter branches on
 * the outcome's kind and reads only the field that belongs to it. No state is kept between calls.
 */
#include "core/save/outcome.h"

#include <fmt/format.h>

namespace mf {

namespace {

// The spelling the page gets in "kind": camel case with a small first letter, so ReadOnly becomes
// "readOnly". The tests compare these strings literally.
std::string_view kind_value(SaveOutcome::Kind kind) {
  switch (kind) {
    case SaveOutcome::Kind::Unchanged: return "unchanged";
    case SaveOutcome::Kind::Saved: return "saved";
    case SaveOutcome::Kind::Conflict: return "conflict";
    case SaveOutcome::Kind::Locked: return "locked";
    case SaveOutcome::Kind::ReadOnly: return "readOnly";
    case SaveOutcome::Kind::ReplaceIncomplete: return "replaceIncomplete";
    case SaveOutcome::Kind::Failed: return "failed";
    case SaveOutcome::Kind::NoDocument: return "noDocument";
  }
  // Reached only by a value outside the listed kinds, which is then reported as a failure.
  return "failed";
}

std::string_view kind_name(SaveOutcome::Kind kind) {
  switch (kind) {
    case SaveOutcome::Kind::Unchanged: return "Unchanged";
    case SaveOutcome::Kind::Saved: return "Saved";
    case SaveOutcome::Kind::Conflict: return "Conflict";
    case SaveOutcome::Kind::Locked: return "Locked";
    case SaveOutcome::Kind::ReadOnly: return "ReadOnly";
    case SaveOutcome::Kind::ReplaceIncomplete: return "ReplaceIncomplete";
    case SaveOutcome::Kind::Failed: return "Failed";
    case SaveOutcome::Kind::NoDocument: return "NoDocument";
  }
  return "Failed";
}

std::string flag(bool value) { return value ? "true" : "false"; }

}  // namespace

// ordered_json keeps keys in insertion order, so "kind" must be set before the switch adds its
// key. The default json type sorts keys and would put "deleted" ahead of "kind".
nlohmann::ordered_json save_outcome_json(const SaveOutcome& outcome) {
  nlohmann::ordered_json out;
  out["kind"] = kind_value(outcome.kind);
  switch (outcome.kind) {
    case SaveOutcome::Kind::Saved: out["point"] = outcome.point; break;
    case SaveOutcome::Kind::Conflict: out["deleted"] = outcome.deleted; break;
    case SaveOutcome::Kind::ReadOnly: out["reason"] = read_only_reason_value(outcome.reason); break;
    case SaveOutcome::Kind::ReplaceIncomplete: out["temp"] = outcome.temp; break;
    case SaveOutcome::Kind::Failed: out["message"] = outcome.message; break;
    // Unchanged, Locked and NoDocument carry no data, so "kind" stays their only key.
    default: break;
  }
  return out;
}

std::string save_outcome_debug(const SaveOutcome& outcome) {
  const std::string name(kind_name(outcome.kind));
  switch (outcome.kind) {
    // Doubled braces are fmt's escape for literal ones: name "Saved" with point true gives `Saved
    // { point: true }`.
    case SaveOutcome::Kind::Saved: return fmt::format("{} {{ point: {} }}", name, flag(outcome.point));
    case SaveOutcome::Kind::Conflict: return fmt::format("{} {{ deleted: {} }}", name, flag(outcome.deleted));
    case SaveOutcome::Kind::ReadOnly:
      return fmt::format("{} {{ reason: {} }}", name, read_only_reason_name(outcome.reason));
    case SaveOutcome::Kind::ReplaceIncomplete:
      return fmt::format("{} {{ temp: {} }}", name, debug_quoted(outcome.temp));
    case SaveOutcome::Kind::Failed: return fmt::format("{} {{ message: {} }}", name, debug_quoted(outcome.message));
    default: return name;
  }
}

// Tries the specific causes first and falls back to Failed with the error's text.
SaveOutcome save_outcome_from_error(const SaveError& error) {
  if (const StorageError* e = error.storage_error()) {
    switch (e->kind) {
      case StorageError::Kind::ReadOnly: return SaveOutcome::read_only(ReadOnlyReason::ReadOnlyAttribute);
      case StorageError::Kind::InUse: return SaveOutcome::locked();
      case StorageError::Kind::CannotModify: return SaveOutcome::read_only(ReadOnlyReason::StorageCannotModify);
      // Other storage errors, not_found for one, have no outcome of their own and go on to the
      // checks below.
      default: break;
    }
  }
  if (const ReadOnlyReason* reason = error.read_only_reason()) return SaveOutcome::read_only(*reason);
  if (const auto* r = error.replace_incomplete()) return SaveOutcome::replace_incomplete(r->temp.str());
  // A conflict also ends here as plain text, so save_document picks conflicts out before calling
  // this.
  return SaveOutcome::failed(error_text(error));
}

std::optional<SaveLogWord> save_log_word(const SaveOutcome& outcome) {
  switch (outcome.kind) {
    case SaveOutcome::Kind::Unchanged: return std::nullopt;
    case SaveOutcome::Kind::Saved: return SaveLogWord{outcome.point ? "saved point" : "saved", LogLevel::Info};
    case SaveOutcome::Kind::Conflict:
      return SaveLogWord{outcome.deleted ? "conflict deleted" : "conflict", LogLevel::Warn};
    case SaveOutcome::Kind::Locked: return SaveLogWord{"locked", LogLevel::Warn};
    case SaveOutcome::Kind::ReadOnly: return SaveLogWord{"read_only", LogLevel::Warn};
    case SaveOutcome::Kind::NoDocument: return SaveLogWord{"no_document", LogLevel::Warn};
    case SaveOutcome::Kind::ReplaceIncomplete:
      // The temp path is part of the word, so the log line itself tells where the temporary file
      // is.
      return SaveLogWord{fmt::format("replace_incomplete temp={}", outcome.temp), LogLevel::Error};
    case SaveOutcome::Kind::Failed: return SaveLogWord{fmt::format("failed {}", outcome.message), LogLevel::Error};
  }
  return std::nullopt;
}

nlohmann::ordered_json external_check_json(const ExternalCheck& check) {
  nlohmann::ordered_json out;
  switch (check.kind) {
    case ExternalCheck::Kind::Skipped: out["kind"] = "skipped"; break;
    case ExternalCheck::Kind::Unchanged: out["kind"] = "unchanged"; break;
    case ExternalCheck::Kind::Changed:
      out["kind"] = "changed";
      out["edited"] = check.edited;
      out["lost"] = check.lost;
      break;
    // "edited" is the one flag sent with a missing file; "lost" is written for Changed alone.
    case ExternalCheck::Kind::Missing:
      out["kind"] = "missing";
      out["edited"] = check.edited;
      break;
  }
  return out;
}

}  // namespace mf
