#pragma once

// The error of reading, loading, saving and reloading a note, with the Korean text the page shows.

#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "core/base/sha256.h"
#include "core/storage/recovery.h"
#include "core/text/decode.h"
#include "core/vault/path.h"
#include "core/workspace/storage.h"

namespace mf {

struct SaveError {
  // Nothing was written: the file changed or vanished; the user's text is in `copy`.
  struct Conflict {
    RecoveryId copy;
    std::optional<Sha256> found;  // the digest of what was on disk; none when the file was missing
    friend bool operator==(const Conflict&, const Conflict&) = default;
  };
  // The swap failed after the target vanished; the new bytes are only in `temp` (and a conflict
  // copy when it could be stored).
  struct ReplaceIncomplete {
    VaultPath temp;
    StorageError cause;
    friend bool operator==(const ReplaceIncomplete&, const ReplaceIncomplete&) = default;
  };

  std::variant<StorageError, RecoveryError, ReadOnlyReason, Conflict, ReplaceIncomplete> value;

  static SaveError storage(StorageError error) { return {std::move(error)}; }
  static SaveError recovery(RecoveryError error) { return {std::move(error)}; }
  static SaveError read_only(ReadOnlyReason reason) { return {reason}; }
  static SaveError conflict(RecoveryId copy, std::optional<Sha256> found) {
    return {Conflict{std::move(copy), found}};
  }
  static SaveError replace_incomplete(VaultPath temp, StorageError cause) {
    return {ReplaceIncomplete{std::move(temp), std::move(cause)}};
  }

  const StorageError* storage_error() const { return std::get_if<StorageError>(&value); }
  const RecoveryError* recovery_error() const { return std::get_if<RecoveryError>(&value); }
  const ReadOnlyReason* read_only_reason() const { return std::get_if<ReadOnlyReason>(&value); }
  const Conflict* conflict() const { return std::get_if<Conflict>(&value); }
  const ReplaceIncomplete* replace_incomplete() const { return std::get_if<ReplaceIncomplete>(&value); }
  // A Storage error whose kind is NotFound.
  bool is_not_found() const;

  friend bool operator==(const SaveError&, const SaveError&) = default;
};

// The text the page shows: a storage or recovery error's own text, or the save's.
std::string error_text(const SaveError& error);
inline std::string display_save_error(const SaveError& error) { return error_text(error); }

template <class T>
using SaveResult = std::expected<T, SaveError>;

}  // namespace mf
