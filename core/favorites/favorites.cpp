#include "core/favorites/favorites.h"

#include "core/base/name_key.h"
#include "core/base/ulid.h"

namespace mf {

namespace {

const VaultPath& favorites_folder() {
  static const VaultPath path = parse_vault_path(kFavoritesFolderPath).value();
  return path;
}

// The listing a session works on: the whole vault, or a file window's one file.
StorageResult<VaultScan> session_listing(const FavoriteSession& session) {
  if (session.single_file) {
    VaultScan scan;
    scan.notes.push_back({*session.single_file, std::nullopt});
    return scan;
  }
  return scan_vault(session.storage);
}

}  // namespace

nlohmann::ordered_json favorite_entry_to_json(const FavoriteEntry& entry) {
  nlohmann::ordered_json j;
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
  for (const ScannedNote& note : scan.notes) inputs.file_keys.insert(name_key_of(note.path.str()));
  for (const VaultPath& folder : scan.folders) inputs.folder_keys.insert(name_key_of(folder.str()));
  return inputs;
}

WorkspaceResult<FavoriteInputs*> load_favorite_events(FavoriteSession session) {
  if (!session.cache) {
    auto listing = session_listing(session);
    if (!listing) return std::unexpected(WorkspaceError::from_storage(std::move(listing.error())));
    session.cache = collect_favorite_inputs(session.storage, *listing);
  }
  return &*session.cache;
}

WorkspaceResult<void> write_favorite_event(FavoriteSession session, const FavoriteEvent& event) {
  if (auto folder = ensure_folder(session.storage, favorites_folder()); !folder) return folder;
  auto path = join_vault_path(favorites_folder(), favorite_event_file_name(event.event_id));
  if (!path) return std::unexpected(WorkspaceError::from_path(path.error()));
  if (auto created = session.storage.create_vault_file(*path, favorite_event_to_json(event)); !created) {
    return std::unexpected(map_storage_error(created.error(), path->str()));
  }
  if (session.held_listing) session.held_listing->reset();
  if (session.cache) session.cache->events.push_back(event);
  return {};
}

FavoriteEntry to_favorite_entry(const Favorite& favorite, const FavoriteInputs& inputs) {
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

const Favorite* take_favorite_by_id(std::span<const Favorite> favorites, std::string_view id) {
  for (const Favorite& favorite : favorites) {
    if (favorite.id == id) return &favorite;
  }
  return nullptr;
}

void retarget_favorites(FavoriteSession session, const VaultPath& old_path, std::string_view new_path) {
  // Renaming the vault root is refused long before this; every path would lie inside it.
  if (old_path.is_root()) return;
  auto inputs = load_favorite_events(session);
  if (!inputs) return;
  std::vector<Favorite> favorites = fold_favorite_events((*inputs)->events);
  const std::string old_key = name_key_of(old_path.str());

  for (const Favorite& favorite : favorites) {
    std::string target;
    if (name_key_of(favorite.path) == old_key) {
      target = std::string(new_path);
    } else if (auto parsed = parse_vault_path(favorite.path); parsed && is_in_folder(*parsed, old_path)) {
      target = std::string(new_path) + favorite.path.substr(old_path.str().size());
    } else {
      continue;
    }
    FavoriteEvent event;
    event.event_id = new_ulid();
    event.favorite_id = favorite.id;
    event.based_on = favorite.heads;
    event.device = std::string(kDesktopDevice);
    event.path = std::move(target);
    event.created_at = session.clock->now_ms();
    event.rank = favorite.rank;
    event.kind = favorite.kind;
    (void)write_favorite_event(session, event);
  }
}

}  // namespace mf
