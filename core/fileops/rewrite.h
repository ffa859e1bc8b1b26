#pragma once

// Writing the notes whose links a rename or move rewrote. A note is written only while its bytes
// are still those the plan was computed from, always with a recovery point of its old version and
// an own save, so that every note fixed can be restored.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/sha256.h"
#include "core/session/window_session.h"
#include "core/vault/path.h"

namespace mf {

struct PlannedNoteRewrite {
  VaultPath path;        // where the note was when planned (before the move)
  std::string text;      // its whole new text, "\n" breaks
  std::uint64_t links = 0;  // links the new text changes
  Sha256 sha256{};       // the digest of its bytes at planning time
};

struct RewriteReport {
  std::uint64_t fixed_links = 0;
  std::vector<std::string> failures;  // one per note not fixed, in plan order

  friend bool operator==(const RewriteReport&, const RewriteReport&) = default;
};

// Writes each planned note at its current path (moved notes are found through `renames`). A note
// that fails does not stop the others and nothing is undone.
RewriteReport write_rewritten_notes(WindowSession& session, std::span<const PlannedNoteRewrite> notes,
                                    std::span<const VaultPathRemap> renames);

// The warning for a move some of whose notes could not be fixed; none when all were.
std::optional<std::string> link_outcome_text(std::string_view lead, std::uint64_t total, std::uint64_t fixed,
                                             std::span<const std::string> failures);

}  // namespace mf
