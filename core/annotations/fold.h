#pragma once

// The current state of one annotation from all its events, however many devices wrote them and
// in whatever order they arrived.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/annotations/annotation_event.h"

namespace mf {

enum class AnnotationState { Open, Resolved, Applied };

std::string_view annotation_state_name(AnnotationState state);  // "open", "resolved", "applied"

struct AnnotationFold {
  std::vector<std::string> heads;  // event ids of the head events, in head order
  AnnotationState state = AnnotationState::Open;
  std::optional<AnnotationAnchor> relink_anchor;

  friend bool operator==(const AnnotationFold&, const AnnotationFold&) = default;
};

// The events of one annotation, in listing order; of events with the same id the first counts.
// None without a "created" event, or when every event is superseded by another (a cycle).
// Heads are ordered by their word ("applied", "reopened", "resolved", then any other), then by
// the greater event id; the first head gives the state. The relink anchor is that of the
// "relinked" event with the greatest id, head or not.
std::optional<AnnotationFold> fold_annotation_events(std::span<const AnnotationEvent> events);

// "resolved" and "applied" give their state; "relinked" the state of highest merge priority
// (applied, open, resolved) among the events it is based on, open when it names none; any other
// word open. A chain of "relinked" events that leads back to one being evaluated adds nothing at
// that point, so the evaluation always ends.
AnnotationState annotation_event_state(const AnnotationEvent& event, std::span<const AnnotationEvent> events);

}  // namespace mf
