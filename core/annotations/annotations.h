#pragma once

// The annotations of the note a window shows, placed in its current text, and the resolving and
// reopening of one. Nothing is cached: every call reads the event files again.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/annotations/annotation_event.h"
#include "core/annotations/fold.h"
#include "core/base/clock.h"
#include "core/vault/path.h"
#include "core/workspace/error.h"
#include "core/workspace/storage.h"

namespace mf {

struct Annotation {
  std::string id;
  AnnotationKind kind = AnnotationKind::Comment;
  AnnotationState state = AnnotationState::Open;
  std::string comment;
  std::optional<std::string> suggestion;
  std::string quote;
  std::optional<std::uint64_t> from;  // UTF-16 code units into the given text; none unless open and found
  std::optional<std::uint64_t> to;
  bool orphaned = false;  // open, and its passage was not found
  std::int64_t created_ms = 0;
  std::string device;
  std::vector<std::string> heads;

  friend bool operator==(const Annotation&, const Annotation&) = default;
};

// {"id", "kind", "state", "comment", "suggestion", "quote", "from", "to", "orphaned", "createdMs",
// "device", "heads"}, in this order. The texts go to the page as they were read.
nlohmann::ordered_json annotation_to_json(const Annotation& annotation);

enum class AnnotationChange { Resolve, Reopen };

// What the annotation operations use of a window's session.
struct AnnotationSession {
  const VaultStorage& storage;
  bool file_window = false;  // a file window's session has no annotations
  const Clock* clock = &system_clock();
};

// Lower-case hexadecimal SHA-256 of the text's UTF-8 bytes.
std::string content_hash_hex(std::string_view text);

// The passage of an anchor in the text, as [from, to) in UTF-16 code units: at its position
// when the text is the one the anchor was taken on and the quote stands there, else the
// occurrence of the quote with the anchor's prefix and suffix around it nearest to the position
// (the earlier one on a tie). None when there is no such occurrence, or when the text is unchanged
// but the position lies beyond its end or inside a character of two code units.
std::optional<std::pair<std::uint64_t, std::uint64_t>> relocate_anchor(std::string_view text,
                                                                       std::string_view current_hash,
                                                                       std::string_view stored_hash,
                                                                       const AnnotationAnchor& anchor);

// The annotations whose "created" event names the note (equal in Unicode NFC, letter case
// counting), folded and placed in `text`, sorted by id. Unreadable or invalid event files and
// annotations without a fold are left out.
WorkspaceResult<std::vector<Annotation>> document_annotations(AnnotationSession session, const VaultPath& note,
                                                              std::string_view text);

// Writes a "resolved" or "reopened" event based on `heads`. Empty heads or an id that is not a
// ULID (either letter case) is refused; nothing else is checked.
WorkspaceResult<void> append_annotation_change(AnnotationSession session, std::string_view id,
                                               std::span<const std::string> heads, AnnotationChange change,
                                               std::string_view device);

}  // namespace mf
