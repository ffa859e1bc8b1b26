#pragma once

// The metadata file of a recovery record: its fields, its exact bytes, and the strict reader.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace mf {

enum class RecoveryKind { RecoveryPoint, ConflictCopy, OwnSave };

// "recovery_point", "conflict_copy", "own_save".
std::string_view recovery_kind_name(RecoveryKind kind);
std::optional<RecoveryKind> parse_recovery_kind(std::string_view name);

// Fields in the order they are written.
struct RecoveryMeta {
  std::uint32_t version = 1;
  RecoveryKind kind = RecoveryKind::RecoveryPoint;
  std::string doc;  // the note's vault-relative path as the caller gave it
  std::uint64_t len = 0;
  std::int64_t created_ms = 0;
  std::optional<std::int64_t> resolved_ms;
  std::string sha256;  // lower-case hex of the body's digest

  friend bool operator==(const RecoveryMeta&, const RecoveryMeta&) = default;
};

// Two-space indentation, the declared field order, "resolved_ms" as null when unresolved, and no
// line feed after the closing brace. Other computers' copies of the program read these bytes.
std::string serialize_recovery_meta(const RecoveryMeta& meta);

// One JSON object and nothing after it but white space; keys in any order, unknown keys ignored,
// a repeated key refused; every field but "resolved_ms" required; integers must be integers in
// their field's range (1.0 and "1" are not). The error describes the fault.
std::expected<RecoveryMeta, std::string> parse_recovery_meta(std::string_view text);

}  // namespace mf
