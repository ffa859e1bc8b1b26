#pragma once

// The current favorites from all favorite events, however many devices wrote them and in
// whatever order they arrived.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/favorites/favorite_event.h"

namespace mf {

struct Favorite {
  std::string id;
  std::string path;
  std::vector<std::string> heads;  // event ids of the head events, in head order
  double rank = 0.0;
  FavoriteKind kind = FavoriteKind::Note;

  friend bool operator==(const Favorite&, const Favorite&) = default;
};

// Heads are the events of a favorite that no other of its events is based on; the first head
// (not removed before removed, then the greater event id) decides. Sorted by rank, then id.
// Favorites whose paths share a name key are all kept (the same item starred on two devices).
std::vector<Favorite> fold_all_favorites(std::span<const FavoriteEvent> events);

// The listed favorites: fold_all_favorites without the later ones of each path name key.
std::vector<Favorite> fold_favorite_events(std::span<const FavoriteEvent> events);

// The rank that places `moving_id` before `before_id` among the other favorites, or after the
// last of them.
double rank_before(std::span<const Favorite> favorites, std::string_view moving_id,
                   const std::optional<std::string>& before_id);

}  // namespace mf
