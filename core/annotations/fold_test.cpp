/*
 * Checks the folding of event lists built in memory, without files or a clock. A table compares
 * whole folds, so the order of heads, the state and the relink anchor are tested together. A
 * second test asks for the state of single events, where cycles and very long chains must come to
 * an end. Small builders keep each event to one line, and the listing order is simply the order in
 * the vector.
 */
#include "core/annotations/fold.h"

#include <gtest/gtest.h>

namespace mf {

// Readable failure output.
void PrintTo(const AnnotationFold& f, std::ostream* os) {
  *os << annotation_state_name(f.state) << " heads";
  for (const auto& h : f.heads) *os << " " << h;
  // Prints just the quote; two folds that differ only in prefix, suffix or position look the same
  // in the output.
  if (f.relink_anchor) *os << " relinked to " << f.relink_anchor->quote;
}

namespace {

// An event in one line: id, word, based on; a relink anchor's quote for "relinked".
AnnotationEvent ev(std::string id, std::string word, std::vector<std::string> based_on = {},
                   std::optional<std::string> relink_quote = std::nullopt) {
  AnnotationEvent e;
  e.event_id = std::move(id);
  e.annotation_id = "A";
  e.event = std::move(word);
  e.based_on = std::move(based_on);
  e.device = "mobile";
  // The body has to be created before its fields can be set. Its values are fillers, since no
  // expected fold depends on them.
  if (e.event == "created") {
    e.body.emplace();
    e.body->path = "n.md";
    e.body->anchor.quote = "q";
  }
  // Left unset unless a quote is passed, which is how a relinked event without an anchor is made.
  if (relink_quote) e.relink_anchor = AnnotationAnchor{*relink_quote, "", "", 0};
  return e;
}

// Expected value. The anchor is built just as in ev(), with empty surroundings and position 0, so
// the two compare equal when the quotes match.
AnnotationFold fold(std::vector<std::string> heads, AnnotationState state,
                    std::optional<std::string> relink_quote = std::nullopt) {
  AnnotationFold f{std::move(heads), state, std::nullopt};
  if (relink_quote) f.relink_anchor = AnnotationAnchor{*relink_quote, "", "", 0};
  return f;
}

constexpr auto Open = AnnotationState::Open;
constexpr auto Resolved = AnnotationState::Resolved;
constexpr auto Applied = AnnotationState::Applied;

// Each case lists the events as they might arrive from several devices, some of them out of order,
// duplicated or contradicting each other.
TEST(FoldAnnotationEvents, AcrossDevices) {
  struct Case {
    std::string name;
    std::vector<AnnotationEvent> events;
    // None means that there is no fold at all, which is different from a fold that is open.
    std::optional<AnnotationFold> expected;
  };
  // Three cases traced. When r9 is relinked to "old" and r2, based on it, to "new", r2 is the
  // head, but "r9" is the greater id, so the anchor is "old". With two events called e2, only the
  // second is based on e3; it is dropped, so e3 stays a head and its word gives Applied. When r3
  // leads to r1, r1 to r2, and r2 back to r1 and to the resolved e2, the step back to r1 adds
  // nothing and Resolved passes up to r3.
  const std::vector<Case> cases = {
      {"no events", {}, std::nullopt},
      {"no created event", {ev("e2", "resolved", {"e1"})}, std::nullopt},
      {"created only", {ev("e1", "created")}, fold({"e1"}, Open)},
      {"resolved", {ev("e1", "created"), ev("e2", "resolved", {"e1"})}, fold({"e2"}, Resolved)},
      {"resolved, then reopened", {ev("e1", "created"), ev("e2", "resolved", {"e1"}), ev("e3", "reopened", {"e2"})},
       fold({"e3"}, Open)},
      {"the files read in another order", {ev("e3", "reopened", {"e2"}), ev("e2", "resolved", {"e1"}), ev("e1", "created")},
       fold({"e3"}, Open)},
      {"resolved on one device and reopened on another: open",
       {ev("e1", "created"), ev("e9", "resolved", {"e1"}), ev("e2", "reopened", {"e1"})}, fold({"e2", "e9"}, Open)},
      {"applied outranks reopened",
       {ev("e1", "created"), ev("e2", "applied", {"e1"}), ev("e3", "reopened", {"e1"})}, fold({"e2", "e3"}, Applied)},
      {"two resolved heads: the greater id first",
       {ev("e1", "created"), ev("e2", "resolved", {"e1"}), ev("e3", "resolved", {"e1"})}, fold({"e3", "e2"}, Resolved)},
      {"a known word in other letters has the lowest priority and is open",
       {ev("e1", "created"), ev("e2", "resolved", {"e1"}), ev("e3", "Resolved", {"e1"})}, fold({"e2", "e3"}, Resolved)},
      {"an unknown word alone is open", {ev("e1", "created"), ev("e2", "Resolved", {"e1"})}, fold({"e2"}, Open)},
      {"the next change joins the branches",
       {ev("e1", "created"), ev("e2", "resolved", {"e1"}), ev("e3", "reopened", {"e1"}), ev("e4", "resolved", {"e2", "e3"})},
       fold({"e4"}, Resolved)},
      {"a relinked head keeps the open state of the branches it joins",
       {ev("e1", "created"), ev("e2", "resolved", {"e1"}), ev("e3", "relinked", {"e2", "e1"}, "new")},
       fold({"e3"}, Open, "new")},
      {"a relinked head based on a resolved event stays resolved",
       {ev("e1", "created"), ev("e2", "resolved", {"e1"}), ev("e3", "relinked", {"e2"}, "new")},
       fold({"e3"}, Resolved, "new")},
      {"a relinked head based on an applied and an open branch: applied",
       {ev("e1", "created"), ev("e2", "applied", {"e1"}), ev("e3", "reopened", {"e1"}), ev("e4", "relinked", {"e3", "e2"}, "n")},
       fold({"e4"}, Applied, "n")},
      {"a relinked head based only on ids of no event: open",
       {ev("e1", "created"), ev("e2", "relinked", {"x", "y"}, "n")}, fold({"e2", "e1"}, Open, "n")},
      {"relinked through relinked to resolved",
       {ev("e1", "created"), ev("e2", "resolved", {"e1"}), ev("e3", "relinked", {"e2"}, "a"), ev("e4", "relinked", {"e3"}, "b")},
       fold({"e4"}, Resolved, "b")},
      {"relinked events based on each other end: the cycle adds nothing",
       {ev("e1", "created"), ev("e2", "resolved", {"e1"}), ev("r1", "relinked", {"r2"}, "a"),
        ev("r2", "relinked", {"r1", "e2"}, "b"), ev("r3", "relinked", {"r1"}, "c")},
       fold({"r3"}, Resolved, "c")},
      {"the relink anchor of the greatest id counts, head or not",
       {ev("e1", "created"), ev("r9", "relinked", {"e1"}, "old"), ev("r2", "relinked", {"r9"}, "new")},
       fold({"r2"}, Open, "old")},
      {"the greatest relinked event without an anchor: none",
       {ev("e1", "created"), ev("r1", "relinked", {"e1"}, "a"), ev("r2", "relinked", {"r1"})}, fold({"r2"}, Open)},
      {"the same event id twice: the first one read counts",
       {ev("e1", "created"), ev("e2", "resolved", {"e1"}), ev("e2", "reopened", {"e1"})}, fold({"e2"}, Resolved)},
      {"a duplicate id's based-on does not count",
       {ev("e1", "created"), ev("e2", "resolved", {"e1"}), ev("e2", "reopened", {"e1", "e3"}), ev("e3", "applied", {"e1"})},
       fold({"e3", "e2"}, Applied)},
      {"every event superseded (a cycle): no fold",
       {ev("e1", "created", {"e2"}), ev("e2", "resolved", {"e1"})}, std::nullopt},
      {"an event based on itself is not a head",
       {ev("e1", "created"), ev("e2", "resolved", {"e2"})}, fold({"e1"}, Open)},
      {"a created event that is not the first: heads from all",
       {ev("e1", "resolved"), ev("e2", "created", {"e1"})}, fold({"e2"}, Open)},
  };
  for (const auto& c : cases) {
    // Compares optionals, so a fold where none is expected fails, as does the reverse.
    EXPECT_EQ(fold_annotation_events(c.events), c.expected) << c.name;
  }
}

// Calls the state function directly, since events that are all in a cycle have no head and would
// give no fold to look at.
TEST(AnnotationEventState, CyclesAndLongChainsEnd) {
  // Its only based-on id is its own, which is already being evaluated, so nothing contributes and
  // it is open.
  std::vector<AnnotationEvent> self = {ev("r", "relinked", {"r"})};
  EXPECT_EQ(annotation_event_state(self[0], self), Open);

  // r1 goes on to r2, whose only way leads back to r1. r2 ends as open and passes that up.
  std::vector<AnnotationEvent> pair = {ev("r1", "relinked", {"r2"}), ev("r2", "relinked", {"r1"})};
  EXPECT_EQ(annotation_event_state(pair[0], pair), Open);

  // A long chain of relinked events down to an applied one, and one more chain beside it.
  std::vector<AnnotationEvent> chain = {ev("e1", "created"), ev("e2", "applied", {"e1"})};
  std::string below = "e2";
  // Deep enough that one nested call per event could exhaust the call stack; the evaluation has to
  // keep its own.
  for (int i = 0; i < 200000; ++i) {
    std::string id = "r" + std::to_string(i);
    // Each link is also based on the open e1. Applied outranks open at every step, so it must come
    // through from e2 to the last link unchanged.
    chain.push_back(ev(id, "relinked", {below, "e1"}));
    below = id;
  }
  EXPECT_EQ(annotation_event_state(chain.back(), chain), Applied);
  auto folded = fold_annotation_events(chain);
  ASSERT_TRUE(folded);
  // Every earlier event is named by a later one: e1 and e2 by r0, and each link by the next. Only
  // the last remains a head.
  EXPECT_EQ(folded->heads, std::vector<std::string>{below});
  EXPECT_EQ(folded->state, Applied);

  // Word by word.
  const std::vector<std::pair<std::string, AnnotationState>> words = {
      {"created", Open}, {"reopened", Open}, {"resolved", Resolved}, {"applied", Applied}, {"x", Open}, {"APPLIED", Open}};
  for (const auto& [word, state] : words) {
    // A list of one event, so the state can come from the word alone. "APPLIED" is open because
    // letter case counts.
    std::vector<AnnotationEvent> one = {ev("e", word)};
    EXPECT_EQ(annotation_event_state(one[0], one), state) << word;
  }
}

}  // namespace
}  // namespace mf
