/*
 * Checks the folding of favorite events and the choice of a new rank with tables of cases. ev()
 * builds the input events and fav() the expected favorites, and whole lists are compared, so a
 * wrong order fails just like a wrong field. The first table goes through fold_favorite_events,
 * which also exercises fold_all_favorites beneath it. A separate test calls both on the same
 * events to show where they differ.
 */
#include "core/favorites/fold.h"

#include <gtest/gtest.h>

namespace mf {

// Readable failure output.
void PrintTo(const Favorite& f, std::ostream* os) {
  *os << "{" << f.id << ", " << f.path << ", heads";
  // Head order takes part in equality, so the ids are printed in the order they are stored.
  for (const auto& h : f.heads) *os << " " << h;
  *os << ", " << f.rank << ", " << favorite_kind_name(f.kind) << "}";
}

namespace {

// An event in one line: id, favorite, based on, path, rank; `removed` and kind as flags.
FavoriteEvent ev(std::string id, std::string fav, std::vector<std::string> based_on, std::string path,
                 double rank, bool removed = false, FavoriteKind kind = FavoriteKind::Note,
                 std::string device = "desktop") {
  FavoriteEvent e;
  e.event_id = std::move(id);
  e.favorite_id = std::move(fav);
  e.based_on = std::move(based_on);
  e.path = std::move(path);
  e.rank = rank;
  e.removed = removed;
  e.kind = kind;
  e.device = std::move(device);
  return e;
}

Favorite fav(std::string id, std::string path, std::vector<std::string> heads, double rank,
             FavoriteKind kind = FavoriteKind::Note) {
  // Positional initialization: the order here must follow the field order of Favorite, or values
  // land in the wrong fields.
  return {std::move(id), std::move(path), std::move(heads), rank, kind};
}

// Stands in for a bare `true` in the ev() calls, where it would be hard to tell from other
// arguments.
constexpr bool kRemoved = true;

TEST(FoldFavoriteEvents, AcrossDevices) {
  struct Case {
    std::string name;
    std::vector<FavoriteEvent> events;
    std::vector<Favorite> expected;
  };
  const auto F = FavoriteKind::Folder;
  // In the removal and move case A2 and A9 are both based on A1 and so are both heads. A2 leads
  // although A9 is the greater id, because a kept event goes before a removed one. In the name key
  // case A loses to B despite being read first, as B has the lower rank, and the composed and
  // decomposed spellings of the same accented name count as one path.
  const std::vector<Case> cases = {
    {"no events", {}, {}},
    {"one added", {ev("A1", "A", {}, "a.md", 0.0)}, {fav("A", "a.md", {"A1"}, 0.0)}},
    {"added then removed",
     {ev("A1", "A", {}, "a.md", 0.0), ev("A2", "A", {"A1"}, "a.md", 0.0, kRemoved, FavoriteKind::Note, "phone")},
     {}},
    {"removed file read before the added one",
     {ev("A2", "A", {"A1"}, "a.md", 0.0, kRemoved), ev("A1", "A", {}, "a.md", 0.0)},
     {}},
    {"a removal and a move based on the same event: the move stays, both are heads",
     {ev("A1", "A", {}, "a.md", 0.0), ev("A9", "A", {"A1"}, "a.md", 0.0, kRemoved, FavoriteKind::Note, "phone"),
      ev("A2", "A", {"A1"}, "a.md", 5.0)},
     {fav("A", "a.md", {"A2", "A9"}, 5.0)}},
    {"two concurrent changes: the greater event id wins",
     {ev("A1", "A", {}, "a.md", 0.0), ev("A2", "A", {"A1"}, "b.md", 1.0, false, F),
      ev("A3", "A", {"A1"}, "c.md", 2.0, false, FavoriteKind::Note, "phone")},
     {fav("A", "c.md", {"A3", "A2"}, 2.0)}},
    {"a longer event id is the greater one",
     {ev("A1", "A", {}, "a.md", 0.0), ev("A2", "A", {"A1"}, "b.md", 1.0), ev("A2x", "A", {"A1"}, "c.md", 2.0)},
     {fav("A", "c.md", {"A2x", "A2"}, 2.0)}},
    {"the next change joins the branches",
     {ev("A1", "A", {}, "a.md", 0.0), ev("A2", "A", {"A1"}, "b.md", 1.0), ev("A3", "A", {"A1"}, "c.md", 2.0),
      ev("A4", "A", {"A2", "A3"}, "d.md", 3.0)},
     {fav("A", "d.md", {"A4"}, 3.0)}},
    {"the same event id twice: the first one read counts",
     {ev("A1", "A", {}, "first.md", 0.0), ev("A1", "A", {}, "second.md", 9.0)},
     {fav("A", "first.md", {"A1"}, 0.0)}},
    {"a duplicate id in another favorite is dropped as well",
     {ev("X", "A", {}, "a.md", 0.0), ev("X", "B", {}, "b.md", 1.0)},
     {fav("A", "a.md", {"X"}, 0.0)}},
    {"events superseding each other in a cycle: no favorite",
     {ev("A1", "A", {"A2"}, "a.md", 0.0), ev("A2", "A", {"A1"}, "a.md", 1.0), ev("B1", "B", {}, "b.md", 2.0)},
     {fav("B", "b.md", {"B1"}, 2.0)}},
    {"based-on ids of another favorite do not count",
     {ev("A1", "A", {}, "a.md", 0.0), ev("B1", "B", {"A1"}, "b.md", 1.0)},
     {fav("A", "a.md", {"A1"}, 0.0), fav("B", "b.md", {"B1"}, 1.0)}},
    {"sorted by rank, equal ranks by id (a prefix first)",
     {ev("e1", "B", {}, "b.md", 1.0), ev("e2", "AB", {}, "ab.md", 1.0), ev("e3", "A", {}, "a.md", 1.0),
      ev("e4", "Z", {}, "z.md", -3.5)},
     {fav("Z", "z.md", {"e4"}, -3.5), fav("A", "a.md", {"e3"}, 1.0), fav("AB", "ab.md", {"e2"}, 1.0),
      fav("B", "b.md", {"e1"}, 1.0)}},
    {"negative zero before positive zero",
     {ev("e1", "A", {}, "a.md", 0.0), ev("e2", "B", {}, "b.md", -0.0)},
     {fav("B", "b.md", {"e2"}, -0.0), fav("A", "a.md", {"e1"}, 0.0)}},
    {"paths with the same name key: the first in rank order stays",
     {ev("e1", "A", {}, "Notes/Plan.md", 2.0), ev("e2", "B", {}, "notes/plan.md", 1.0),
      ev("e3", "C", {}, "caf\xC3\xA9.md", 3.0), ev("e4", "D", {}, "cafe\xCC\x81.md", 4.0),
      ev("e5", "E", {}, "notes/plan.md/x", 5.0, false, F)},
     {fav("B", "notes/plan.md", {"e2"}, 1.0), fav("C", "caf\xC3\xA9.md", {"e3"}, 3.0),
      fav("E", "notes/plan.md/x", {"e5"}, 5.0, F)}},
    {"a removed favorite frees its path",
     {ev("e1", "A", {}, "a.md", 0.0), ev("e2", "A", {"e1"}, "a.md", 0.0, kRemoved), ev("e3", "B", {}, "A.md", 1.0)},
     {fav("B", "A.md", {"e3"}, 1.0)}},
  };
  for (const auto& c : cases) {
    // The case name is printed only on failure and tells which row broke.
    EXPECT_EQ(fold_favorite_events(c.events), c.expected) << c.name;
  }
}

// A and B share a name key and differ in rank, so the full fold lists B then A, while the listed
// fold keeps only B. C ends in a removal and is missing from both, which shows that keeping equal
// paths does not bring removed favorites back.
TEST(FoldAllFavorites, KeepsPathsWithTheSameNameKey) {
  const std::vector<FavoriteEvent> events = {
    ev("e1", "A", {}, "Notes/Plan.md", 2.0), ev("e2", "B", {}, "notes/plan.md", 1.0),
    ev("e3", "C", {}, "c.md", 3.0), ev("e4", "C", {"e3"}, "c.md", 3.0, kRemoved)};
  EXPECT_EQ(fold_all_favorites(events),
            (std::vector<Favorite>{fav("B", "notes/plan.md", {"e2"}, 1.0), fav("A", "Notes/Plan.md", {"e1"}, 2.0)}));
  EXPECT_EQ(fold_favorite_events(events), (std::vector<Favorite>{fav("B", "notes/plan.md", {"e2"}, 1.0)}));
}

TEST(RankBefore, Table) {
  // The ranks 1, 2 and 4 are unevenly spaced, so a midpoint taken between the wrong neighbours
  // gives a different number.
  const std::vector<Favorite> list = {fav("A", "a", {}, 1.0), fav("B", "b", {}, 2.0), fav("C", "c", {}, 4.0)};
  struct Case {
    std::vector<Favorite> favorites;
    std::string moving;
    std::optional<std::string> before;
    double expected;
  };
  // The moving favorite is left out before neighbours are looked up. Moving B before C therefore
  // averages A and C, (1 + 4) / 2 = 2.5, and moving A before B finds B in front, 2 - 1 = 1. Moving
  // the only favorite leaves an empty list and gives 0.
  const std::vector<Case> cases = {
    {{}, "N", std::nullopt, 0.0},
    {{}, "N", "A", 0.0},
    {list, "N", std::nullopt, 5.0},
    {list, "N", "A", 0.0},
    {list, "N", "B", 1.5},
    {list, "N", "C", 3.0},
    {list, "N", "missing", 5.0},
    {list, "C", std::nullopt, 3.0},
    {list, "A", "C", 3.0},
    {list, "B", "C", 2.5},
    {list, "A", "B", 1.0},
    {list, "C", "A", 0.0},
    {{fav("A", "a", {}, 1.0)}, "A", std::nullopt, 0.0},
    {{fav("A", "a", {}, 1.0)}, "A", "A", 0.0},
  };
  for (const auto& c : cases) {
    // Exact comparison of doubles works because these sums and halves have no rounding in binary.
    EXPECT_EQ(rank_before(c.favorites, c.moving, c.before), c.expected)
      << c.moving << " before " << c.before.value_or("-");
  }
}

}  // namespace
}  // namespace mf
