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
#include "core/save/outcome.h"
#include "core/session/window_session.h"
#include "core/vault/path.h"

namespace mf {

// One note a link plan changes.
struct NoteRewrite {
  VaultPath path;                 // where the note was when planned (before the move)
  std::string text;               // its whole new text, "\n" breaks
  std::uint64_t links = 0;        // links the new text changes
  std::uint64_t image_links = 0;  // of those, Markdown links, images and embeds
  Sha256 sha256{};                // the digest of its bytes at planning time

  friend bool operator==(const NoteRewrite&, const NoteRewrite&) = default;
};

struct RewriteReport {
  std::uint64_t fixed_links = 0;
  std::vector<std::string> failures;  // one per note not fixed, in plan order

  friend bool operator==(const RewriteReport&, const RewriteReport&) = default;
};

// Writes each planned note at its current path (moved notes are found through `renames`). A note
// that fails does not stop the others and nothing is undone. Each failure reads "{path}: {why}",
// the reason in the words the user sees in the move's warning.
RewriteReport write_rewritten_notes(WindowSession& session, std::span<const NoteRewrite> notes,
                                    std::span<const VaultPathRemap> renames);

// Why a note was not rewritten, from the outcome of its save.
std::string rewrite_failure_text(const SaveOutcome& outcome);

// The warning for a move some of whose notes could not be fixed; none when all were.
std::optional<std::string> link_outcome_text(std::string_view lead, std::uint64_t total, std::uint64_t fixed,
                                             std::span<const std::string> failures);

}  // namespace mf
