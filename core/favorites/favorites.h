#pragma once

// Favorites as the vault window sees them: the session's cache of favorite events, the current
// favorites it folds to, the writing of new events, and favorites following a renamed note or
// folder.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/clock.h"
#include "core/favorites/favorite_event.h"
#include "core/favorites/fold.h"
#include "core/vault/path.h"
#include "core/workspace/error.h"
#include "core/workspace/scan.h"
#include "core/workspace/storage.h"
#include "core/workspace/vouched_listing.h"

namespace mf {

// The device text of every event this program writes.
inline constexpr std::string_view kDesktopDevice = "desktop";

// The favorite events of a listing (then those written since) and the name keys of the
// listing's notes and folders, from which `exists` is told.
struct FavoriteInputs {
  std::vector<FavoriteEvent> events;
  std::unordered_set<std::string> file_keys;
  std::unordered_set<std::string> folder_keys;
};

struct FavoriteEntry {
  std::string id;
  std::string path;
  FavoriteKind kind = FavoriteKind::Note;
  bool exists = false;

  friend bool operator==(const FavoriteEntry&, const FavoriteEntry&) = default;
};

// {"id", "path", "kind", "exists"}, in this order.
nlohmann::ordered_json favorite_entry_to_json(const FavoriteEntry& entry);

// What the favorites operations use of a window's session.
struct FavoriteSession {
  const VaultStorage& storage;
  const std::optional<VaultPath>& single_file;     // set for a file window's session
  std::optional<FavoriteInputs>& cache;            // the session's favorite events, once loaded
  std::optional<VaultScan>* held_listing = nullptr;  // dropped after an event is written
  const Clock* clock = &system_clock();
  VouchedListing* listing = nullptr;  // where a listing made beforehand is taken from; none: a walk
};

// Each file read and parsed, in the given order; unreadable and invalid files are skipped.
std::vector<FavoriteEvent> read_favorite_events(const VaultStorage& storage, std::span<const VaultPath> paths);

FavoriteInputs collect_favorite_inputs(const VaultStorage& storage, const VaultScan& scan);

// The session's cache, filled from a fresh listing when it is empty. The pointer is never null.
WorkspaceResult<FavoriteInputs*> load_favorite_events(FavoriteSession session);

// Creates the event's file (never over an existing one) and appends the event to a loaded cache.
WorkspaceResult<void> write_favorite_event(FavoriteSession session, const FavoriteEvent& event);

FavoriteEntry to_favorite_entry(const Favorite& favorite, const FavoriteInputs& inputs);
std::vector<FavoriteEntry> current_favorites(const FavoriteInputs& inputs);

const Favorite* take_favorite_by_id(std::span<const Favorite> favorites, std::string_view id);

// The operations below refuse a file window's session, which has no favorites.

// The listed favorites, folded from the session's events.
WorkspaceResult<std::vector<FavoriteEntry>> session_favorites(FavoriteSession session);

// Stars a note or folder at the end of the list. Nothing is written when a listed favorite's path
// has the same name key; the path need not exist. The vault root is refused.
WorkspaceResult<void> record_favorite_added(FavoriteSession session, const VaultPath& path, FavoriteKind kind,
                                            std::string_view device);

// Removes the listed favorite `id`, and the favorites of the same path hidden behind it (the same
// item starred on another device), so that none of them takes its place.
WorkspaceResult<void> record_favorite_removed(FavoriteSession session, std::string_view id, std::string_view device);

// Places the listed favorite `id` before `before`, or at the end when `before` is none or not
// listed. The favorites of the same path hidden behind it are removed: with their old ranks one
// of them would show in its place instead.
WorkspaceResult<void> record_favorite_moved(FavoriteSession session, std::string_view id,
                                            const std::optional<std::string>& before, std::string_view device);

// After `old_path` was renamed or moved to `new_path`: every favorite with its name key and every
// one inside it follows with a "changed" event, hidden duplicates of a listed one included, so
// that none of them stays behind as a dead entry. Failures are not reported.
void retarget_favorites(FavoriteSession session, const VaultPath& old_path, std::string_view new_path);

}  // namespace mf
