/*
 * Turns a vault's favorite event files into the current list of favorites, and records each change
 * as a new event file. Queries and changes both start from load_favorite_events, which fills the
 * session's cache once, and then fold the cached events. A change builds an event on the
 * favorite's heads and passes it to write_favorite_event, which creates the file and then extends
 * the cache. FavoriteSession goes by value but holds references, so a cache filled in one call is
 * there for the next. Nothing here edits or deletes an event: a removal is one more event.
 */
#include "core/favorites/favorites.h"

#include "core/base/name_key.h"
#include "core/base/ulid.h"

namespace mf {

namespace {

const VaultPath& favorites_folder() {
  // Parsed on the first call and kept. value() throws on a failed parse, so the constant has to be
  // a valid vault path.
  static const VaultPath path = parse_vault_path(kFavoritesFolderPath).value();
  return path;
}

// The listing a session works on: the whole vault, or a file window's one file.
StorageResult<VaultScan> session_listing(const FavoriteSession& session) {
  if (session.single_file) {
    VaultScan scan;
    // The other lists of the scan stay empty, so inputs collected from it hold one file key, no
    // folder keys and no events.
    scan.notes.push_back({*session.single_file, std::nullopt});
    return scan;
  }
  return scan_vault(session.storage);
}

}  // namespace

nlohmann::ordered_json favorite_entry_to_json(const FavoriteEntry& entry) {
  nlohmann::ordered_json j;
  // ordered_json keeps insertion order, so these lines fix the order of the output; plain json
  // would sort the keys.
  j["id"] = entry.id;
  j["path"] = entry.path;
  j["kind"] = favorite_kind_name(entry.kind);
  j["exists"] = entry.exists;
  return j;
}

std::vector<FavoriteEvent> read_favorite_events(const VaultStorage& storage, std::span<const VaultPath> paths) {
  std::vector<FavoriteEvent> events;
  for (const VaultPath& path : paths) {
    if (auto event = read_favorite_event_file(storage.read_vault_file(path))) events.push_back(std::move(*event));
  }
  return events;
}

FavoriteInputs collect_favorite_inputs(const VaultStorage& storage, const VaultScan& scan) {
  FavoriteInputs inputs;
  inputs.events = read_favorite_events(storage, scan.favorite_files);
  // Notes and folders go into separate sets, so a note favorite does not count as existing because
  // a folder has its name.
  for (const ScannedNote& note : scan.notes) inputs.file_keys.insert(name_key_of(note.path.str()));
  for (const VaultPath& folder : scan.folders) inputs.folder_keys.insert(name_key_of(folder.str()));
  return inputs;
}

WorkspaceResult<FavoriteInputs*> load_favorite_events(FavoriteSession session) {
  // A file window skips this block even with a listing at hand, and gets its one-file scan below.
  if (!session.cache && session.listing && !session.single_file) {
    auto listed = session.listing->now(session.storage);
    // Returning before the cache is set leaves it empty, so the next call tries again.
    if (!listed) return std::unexpected(WorkspaceError::from_storage(std::move(listed.error())));
    if (!listed->names) {
      session.cache = collect_favorite_inputs(session.storage, *listed->scan);
      return &*session.cache;
    }
    // The notes' name keys were worked out with the listing, before the registry lock was taken.
    FavoriteInputs inputs;
    inputs.events = read_favorite_events(session.storage, listed->scan->favorite_files);
    std::vector<std::string> keys = listed->names->keys();
    inputs.file_keys.reserve(keys.size());
    // `keys` is a local copy, so its strings can be moved out without emptying the listing's own.
    for (std::string& key : keys) inputs.file_keys.insert(std::move(key));
    for (const VaultPath& folder : listed->scan->folders) inputs.folder_keys.insert(name_key_of(folder.str()));
    session.cache = std::move(inputs);
  }
  if (!session.cache) {
    auto listing = session_listing(session);
    if (!listing) return std::unexpected(WorkspaceError::from_storage(std::move(listing.error())));
    session.cache = collect_favorite_inputs(session.storage, *listing);
  }
  // Points into the session's own optional: resetting the cache ends its life, and a written event
  // grows the vector behind it.
  return &*session.cache;
}

WorkspaceResult<void> write_favorite_event(FavoriteSession session, const FavoriteEvent& event) {
  if (auto folder = ensure_folder(session.storage, favorites_folder()); !folder) return folder;
  auto path = join_vault_path(favorites_folder(), favorite_event_file_name(event.event_id));
  // The event id is part of the file name, so an id such as "a:b" fails here, after the folder was
  // ensured.
  if (!path) return std::unexpected(WorkspaceError::from_path(path.error()));
  if (auto created = session.storage.create_vault_file(*path, favorite_event_to_json(event)); !created) {
    return std::unexpected(map_storage_error(created.error(), path->str()));
  }
  // Reached only once the file exists, so a failed write leaves both as they were. An empty cache
  // stays empty: holding just this event, it would pass for a complete one.
  if (session.held_listing) session.held_listing->reset();
  if (session.cache) session.cache->events.push_back(event);
  return {};
}

FavoriteEntry to_favorite_entry(const Favorite& favorite, const FavoriteInputs& inputs) {
  // The kind picks the set: a note favorite "archive" does not exist when only a folder has that
  // name.
  const auto& keys = favorite.kind == FavoriteKind::Folder ? inputs.folder_keys : inputs.file_keys;
  return {favorite.id, favorite.path, favorite.kind, keys.contains(name_key_of(favorite.path))};
}

std::vector<FavoriteEntry> current_favorites(const FavoriteInputs& inputs) {
  std::vector<FavoriteEntry> entries;
  for (const Favorite& favorite : fold_favorite_events(inputs.events)) {
    entries.push_back(to_favorite_entry(favorite, inputs));
  }
  return entries;
}

// Ids are compared byte by byte. The result points into the caller's span and lives no longer than
// its elements.
const Favorite* take_favorite_by_id(std::span<const Favorite> favorites, std::string_view id) {
  for (const Favorite& favorite : favorites) {
    if (favorite.id == id) return &favorite;
  }
  return nullptr;
}

namespace {

// A new event of this computer for an existing favorite, based on all its heads.
FavoriteEvent next_event(const FavoriteSession& session, const Favorite& favorite, std::string_view device) {
  // Path, rank and kind are carried over, so a caller sets only what its operation changes.
  FavoriteEvent event;
  event.event_id = new_ulid();
  event.favorite_id = favorite.id;
  event.based_on = favorite.heads;
  event.device = std::string(device);
  event.path = favorite.path;
  event.created_at = session.clock->now_ms();
  event.rank = favorite.rank;
  event.kind = favorite.kind;
  return event;
}

// The folded favorites that the listing leaves out behind `listed`: the same path name key.
std::vector<Favorite> hidden_behind(const Favorite& listed, std::span<const Favorite> all) {
  const std::string key = name_key_of(listed.path);
  std::vector<Favorite> hidden;
  for (const Favorite& favorite : all) {
    // With "a.md" (id A) listed, "A.md" (id B) has the same key and another id, so B is returned.
    if (favorite.id != listed.id && name_key_of(favorite.path) == key) hidden.push_back(favorite);
  }
  return hidden;
}

// Stops at the first failed write; the removals already written stay.
WorkspaceResult<void> remove_all(FavoriteSession session, std::span<const Favorite> favorites,
                                 std::string_view device) {
  for (const Favorite& favorite : favorites) {
    FavoriteEvent event = next_event(session, favorite, device);
    event.removed = true;
    if (auto written = write_favorite_event(session, event); !written) return written;
  }
  return {};
}

// The session's events, or the refusal of a file window or the failure to load them.
WorkspaceResult<FavoriteInputs*> vault_favorite_events(FavoriteSession session) {
  // Refused before loading, so a file window's cache is not filled.
  if (session.single_file) return std::unexpected(WorkspaceError::outside_vault());
  return load_favorite_events(session);
}

// A listed favorite, the list it is in, and the favorites the list hides behind it.
struct FoundFavorite {
  std::vector<Favorite> listed;
  Favorite favorite;
  std::vector<Favorite> hidden;
};

WorkspaceResult<FoundFavorite> find_listed_favorite(FavoriteSession session, std::string_view id) {
  auto inputs = vault_favorite_events(session);
  if (!inputs) return std::unexpected(std::move(inputs.error()));
  FoundFavorite found;
  found.listed = fold_favorite_events((*inputs)->events);
  // Only the listed favorites are searched, so the id of a hidden one is not found.
  const Favorite* favorite = take_favorite_by_id(found.listed, id);
  if (!favorite) return std::unexpected(WorkspaceError::not_found(std::string(id)));
  // Copied, because the pointer leads into `found.listed` and must not outlive this function.
  found.favorite = *favorite;
  found.hidden = hidden_behind(found.favorite, fold_all_favorites((*inputs)->events));
  return found;
}

}  // namespace

WorkspaceResult<std::vector<FavoriteEntry>> session_favorites(FavoriteSession session) {
  auto inputs = vault_favorite_events(session);
  if (!inputs) return std::unexpected(std::move(inputs.error()));
  return current_favorites(**inputs);
}

WorkspaceResult<void> record_favorite_added(FavoriteSession session, const VaultPath& path, FavoriteKind kind,
                                            std::string_view device) {
  if (session.single_file) return std::unexpected(WorkspaceError::outside_vault());
  if (path.is_root()) return std::unexpected(WorkspaceError::not_found(""));
  auto inputs = load_favorite_events(session);
  if (!inputs) return std::unexpected(std::move(inputs.error()));
  std::vector<Favorite> favorites = fold_favorite_events((*inputs)->events);
  const std::string key = name_key_of(path.str());
  for (const Favorite& favorite : favorites) {
    // The kind is not compared: with the note "Notes/Plan.md" listed, adding a folder
    // "notes/plan.md" succeeds without a write.
    if (name_key_of(favorite.path) == key) return {};
  }
  FavoriteEvent event;
  event.event_id = new_ulid();
  // The first event's id doubles as the favorite's id, and `based_on` stays empty as there is no
  // earlier event.
  event.favorite_id = event.event_id;
  event.device = std::string(device);
  event.path = path.str();
  event.created_at = session.clock->now_ms();
  event.rank = rank_before(favorites, event.favorite_id, std::nullopt);
  event.kind = kind;
  return write_favorite_event(session, event);
}

WorkspaceResult<void> record_favorite_removed(FavoriteSession session, std::string_view id, std::string_view device) {
  auto found = find_listed_favorite(session, id);
  if (!found) return std::unexpected(std::move(found.error()));
  if (auto removed = remove_all(session, std::span(&found->favorite, 1), device); !removed) return removed;
  return remove_all(session, found->hidden, device);
}

WorkspaceResult<void> record_favorite_moved(FavoriteSession session, std::string_view id,
                                            const std::optional<std::string>& before, std::string_view device) {
  auto found = find_listed_favorite(session, id);
  if (!found) return std::unexpected(std::move(found.error()));
  // Checked after the lookup, so an unknown id is an error even when `before` equals it.
  if (before && *before == id) return {};
  FavoriteEvent event = next_event(session, found->favorite, device);
  // Ranked among the listed favorites: between neighbours at 0 and 1 the new rank is 0.5, so no
  // other favorite needs an event.
  event.rank = rank_before(found->listed, id, before);
  if (auto moved = write_favorite_event(session, event); !moved) return moved;
  return remove_all(session, found->hidden, device);
}

void retarget_favorites(FavoriteSession session, const VaultPath& old_path, std::string_view new_path) {
  // Renaming the vault root is refused long before this; every path would lie inside it.
  if (old_path.is_root()) return;
  // A file window needs no refusal here: its scan names no event files, so the loop finds nothing
  // to do.
  auto inputs = load_favorite_events(session);
  if (!inputs) return;
  // All of them, before the listing drops duplicates: a duplicate left at the old path would come
  // back as a dead entry once the listed one has moved away.
  std::vector<Favorite> favorites = fold_all_favorites((*inputs)->events);
  const std::string old_key = name_key_of(old_path.str());

  for (const Favorite& favorite : favorites) {
    std::string target;
    if (name_key_of(favorite.path) == old_key) {
      target = std::string(new_path);
    } else if (auto parsed = parse_vault_path(favorite.path); parsed && is_in_folder(*parsed, old_path)) {
      // For "dir" moved to "moved", "dir/x.md" loses its first 3 bytes and "/x.md" is appended,
      // giving "moved/x.md". Cutting by length relies on is_in_folder matching the prefix exactly.
      target = std::string(new_path) + favorite.path.substr(old_path.str().size());
    } else {
      continue;
    }
    FavoriteEvent event = next_event(session, favorite, kDesktopDevice);
    event.path = std::move(target);
    (void)write_favorite_event(session, event);
  }
}

}  // namespace mf
