/*
 * Reduces the events of one annotation to its heads, its state and its latest relink anchor.
 * Events are indexed by id, those that others are based on drop out, and the rest are sorted so
 * that the first gives the state. Only a "relinked" event has to look further, walking back
 * through the events it is based on. The index and the sets hold pointers and views into the
 * caller's events, which must stay in place during a call.
 */
#include "core/annotations/fold.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace mf {

namespace {

using EventsById = std::unordered_map<std::string_view, const AnnotationEvent*>;

// Orders heads only. Words are compared exactly, so "Resolved" gets 0 like "created" and
// "relinked".
int head_priority(std::string_view word) {
  if (word == "applied") return 3;
  if (word == "reopened") return 2;
  if (word == "resolved") return 1;
  return 0;
}

// Unlike among heads, open outranks resolved here: a relinked event that joins an open and a
// resolved branch stays open.
int merge_priority(AnnotationState state) {
  switch (state) {
    case AnnotationState::Applied:
      return 2;
    case AnnotationState::Open:
      return 1;
    case AnnotationState::Resolved:
      break;
  }
  return 0;
}

// The state of a word that does not depend on other events; none for "relinked".
std::optional<AnnotationState> own_state(const AnnotationEvent& event) {
  if (event.event == "resolved") return AnnotationState::Resolved;
  if (event.event == "applied") return AnnotationState::Applied;
  if (event.event == "relinked") return std::nullopt;
  return AnnotationState::Open;
}

void merge_into(std::optional<AnnotationState>& best, AnnotationState state) {
  // Equal priority means equal state, so the order of the merges does not matter.
  if (!best || merge_priority(state) > merge_priority(*best)) best = state;
}

// Depth first over the "relinked" events with a stack of its own: the chains come from files of
// other writers and may be long.
AnnotationState state_of(const AnnotationEvent& root, const EventsById& by_id) {
  if (auto state = own_state(root)) return *state;
  struct Frame {
    const AnnotationEvent* event;
    // Index of the next based-on id, kept so that a parent continues where it stopped once its
    // child is finished.
    std::size_t next = 0;
    std::optional<AnnotationState> best;
  };
  std::vector<Frame> stack{{&root, 0, std::nullopt}};
  // Events that have a frame on the stack; meeting one again means a cycle.
  std::unordered_set<const AnnotationEvent*> on_path{&root};
  // Finished events, so that one shared by several branches is evaluated once. Without it,
  // branches that keep splitting and joining would multiply the work.
  std::unordered_map<const AnnotationEvent*, AnnotationState> done;
  while (true) {
    Frame& top = stack.back();
    if (top.next < top.event->based_on.size()) {
      auto found = by_id.find(top.event->based_on[top.next++]);
      // Skips ids of no event and ids that close a cycle. With r1 based on r2, and r2 on r1 and a
      // resolved e2, r2 skips r1 and takes Resolved from e2.
      if (found == by_id.end() || on_path.contains(found->second)) continue;
      const AnnotationEvent* child = found->second;
      if (auto known = done.find(child); known != done.end()) {
        merge_into(top.best, known->second);
      } else if (auto state = own_state(*child)) {
        merge_into(top.best, *state);
      } else {
        on_path.insert(child);
        // May move the frames, which leaves `top` dangling; nothing may use it before the next
        // round fetches it again.
        stack.push_back({child, 0, std::nullopt});
      }
      continue;
    }
    // Nothing contributed: no ids, unknown ones, or only cycles.
    AnnotationState state = top.best.value_or(AnnotationState::Open);
    done.emplace(top.event, state);
    on_path.erase(top.event);
    stack.pop_back();
    if (stack.empty()) return state;
    merge_into(stack.back().best, state);
  }
}

EventsById first_by_id(std::span<const AnnotationEvent> events) {
  EventsById by_id;
  // try_emplace keeps the first event of an id and ignores later ones.
  for (const AnnotationEvent& event : events) by_id.try_emplace(event.event_id, &event);
  return by_id;
}

}  // namespace

std::string_view annotation_state_name(AnnotationState state) {
  switch (state) {
    case AnnotationState::Resolved:
      return "resolved";
    case AnnotationState::Applied:
      return "applied";
    case AnnotationState::Open:
      break;
  }
  return "open";
}

AnnotationState annotation_event_state(const AnnotationEvent& event, std::span<const AnnotationEvent> events) {
  return state_of(event, first_by_id(events));
}

std::optional<AnnotationFold> fold_annotation_events(std::span<const AnnotationEvent> events) {
  const EventsById by_id = first_by_id(events);
  std::vector<const AnnotationEvent*> unique;
  for (const AnnotationEvent& event : events) {
    // Comparing addresses keeps only the indexed event of each id, so a duplicate's based-on ids
    // supersede nothing.
    if (by_id.at(event.event_id) == &event) unique.push_back(&event);
  }
  if (std::none_of(unique.begin(), unique.end(), [](const AnnotationEvent* e) { return e->event == "created"; })) {
    return std::nullopt;
  }

  std::unordered_set<std::string_view> superseded;
  for (const AnnotationEvent* event : unique) {
    // An event that names itself is superseded too.
    for (const std::string& id : event->based_on) superseded.insert(id);
  }
  std::vector<const AnnotationEvent*> heads;
  for (const AnnotationEvent* event : unique) {
    if (!superseded.contains(event->event_id)) heads.push_back(event);
  }
  if (heads.empty()) return std::nullopt;
  // A reopened e2 comes before a resolved e9: ids decide only between words of equal priority.
  std::sort(heads.begin(), heads.end(), [](const AnnotationEvent* a, const AnnotationEvent* b) {
    int pa = head_priority(a->event), pb = head_priority(b->event);
    if (pa != pb) return pa > pb;
    return a->event_id > b->event_id;
  });

  AnnotationFold fold;
  for (const AnnotationEvent* head : heads) fold.heads.push_back(head->event_id);
  fold.state = state_of(*heads.front(), by_id);
  const AnnotationEvent* last_relink = nullptr;
  for (const AnnotationEvent* event : unique) {
    if (event->event == "relinked" && (!last_relink || event->event_id > last_relink->event_id)) last_relink = event;
  }
  // Stays empty if that event has no anchor, even when an earlier one has.
  if (last_relink) fold.relink_anchor = last_relink->relink_anchor;
  return fold;
}

}  // namespace mf
