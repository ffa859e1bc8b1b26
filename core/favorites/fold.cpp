/*
 * Reduces favorite events in any order to a sorted list. fold_all_favorites drops repeated event
 * ids, groups the rest by favorite id, has fold_one_favorite pick each group's heads, and sorts
 * what is left. fold_favorite_events relies on that order to keep one favorite per path name key.
 * The sets and groups hold views and pointers into the caller's events, so those must stay
 * unchanged during the call.
 */
#include "core/favorites/fold.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "core/base/name_key.h"

namespace mf {

namespace {

// IEEE total order as an unsigned key: -0.0 sorts before +0.0.
std::uint64_t total_order_key(double value) {
  auto bits = std::bit_cast<std::uint64_t>(value);
  // Flipping a negative's bits makes larger magnitudes smaller; setting the top bit puts positives
  // above them. -0.0 gives 0x7FFF...FF and +0.0 gives 0x8000...00.
  return (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
}

bool head_before(const FavoriteEvent* a, const FavoriteEvent* b) {
  if (a->removed != b->removed) return !a->removed;
  // Ids compare as text, not as numbers: "A2x" comes before "A2", and "A2" before "A10".
  return a->event_id > b->event_id;
}

std::optional<Favorite> fold_one_favorite(const std::vector<const FavoriteEvent*>& group) {
  std::unordered_set<std::string_view> superseded;
  for (const FavoriteEvent* event : group) {
    for (const std::string& id : event->based_on) superseded.insert(id);
  }
  std::vector<const FavoriteEvent*> heads;
  for (const FavoriteEvent* event : group) {
    if (!superseded.contains(event->event_id)) heads.push_back(event);
  }
  // Events based on each other in a cycle supersede one another and leave no head.
  if (heads.empty()) return std::nullopt;
  std::sort(heads.begin(), heads.end(), head_before);
  const FavoriteEvent& first = *heads.front();
  // Kept heads sort first, so a removed front means that every head is a removal.
  if (first.removed) return std::nullopt;
  Favorite favorite{first.favorite_id, first.path, {}, first.rank, first.kind};
  for (const FavoriteEvent* head : heads) favorite.heads.push_back(head->event_id);
  return favorite;
}

}  // namespace

std::vector<Favorite> fold_all_favorites(std::span<const FavoriteEvent> events) {
  std::unordered_set<std::string_view> seen;
  std::unordered_map<std::string_view, std::size_t> group_of;
  std::vector<std::vector<const FavoriteEvent*>> groups;
  for (const FavoriteEvent& event : events) {
    // The first event read under an id counts.
    if (!seen.insert(event.event_id).second) continue;
    // groups.size() is the index the new group will get; for a known favorite the stored index
    // stays.
    auto [it, added] = group_of.try_emplace(event.favorite_id, groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(&event);
  }

  std::vector<Favorite> favorites;
  for (const auto& group : groups) {
    if (auto favorite = fold_one_favorite(group)) favorites.push_back(std::move(*favorite));
  }
  std::sort(favorites.begin(), favorites.end(), [](const Favorite& a, const Favorite& b) {
    std::uint64_t ka = total_order_key(a.rank), kb = total_order_key(b.rank);
    if (ka != kb) return ka < kb;
    // Ids are unique here, one per group, so the order never depends on the input order.
    return a.id < b.id;
  });
  return favorites;
}

std::vector<Favorite> fold_favorite_events(std::span<const FavoriteEvent> events) {
  std::vector<Favorite> favorites = fold_all_favorites(events);
  std::unordered_set<std::string> kept_keys;
  std::vector<Favorite> kept;
  for (Favorite& favorite : favorites) {
    if (kept_keys.insert(name_key_of(favorite.path)).second) kept.push_back(std::move(favorite));
  }
  return kept;
}

double rank_before(std::span<const Favorite> favorites, std::string_view moving_id,
                   const std::optional<std::string>& before_id) {
  std::vector<const Favorite*> others;
  for (const Favorite& favorite : favorites) {
    if (favorite.id != moving_id) others.push_back(&favorite);
  }
  // An id that is missing, or is the moving one itself, matches nothing and falls through to the
  // end position.
  if (before_id) {
    for (std::size_t i = 0; i < others.size(); ++i) {
      if (others[i]->id != *before_id) continue;
      if (i == 0) return others[0]->rank - 1.0;
      // Halfway between the neighbours: ranks 1.0 and 2.0 give 1.5. This needs favorites already
      // sorted by rank.
      return (others[i - 1]->rank + others[i]->rank) * 0.5;
    }
  }
  return others.empty() ? 0.0 : others.back()->rank + 1.0;
}

}  // namespace mf
