/*
 * Turns a scan of the vault folder into the listing the explorer shows, and that listing into
 * JSON. list_vault runs three steps: begin_listing takes what is needed out of the session,
 * build_listing works from that alone, and finish_listing hands caches back after comparing the
 * numbers noted at the start. A scan kept in the session is spent by the first listing; with none
 * kept, the vault is walked. A file session gets a scan of one note without a walk, and neither
 * favorites, conflict copies nor image keys.
 */
#include "core/session/listing.h"

#include <utility>

#include "core/markdown/wikilink.h"
#include "core/workspace/identity.h"

namespace mf {

namespace {

// A missing time becomes an explicit null, so the key stays present in the entry.
nlohmann::ordered_json optional_ms(const std::optional<std::int64_t>& ms) {
  return ms ? nlohmann::ordered_json(*ms) : nlohmann::ordered_json(nullptr);
}

std::vector<std::string> path_texts(const std::vector<VaultPath>& paths) {
  std::vector<std::string> texts;
  texts.reserve(paths.size());
  for (const VaultPath& path : paths) texts.push_back(path.str());
  return texts;
}

// The paths conflict copies are looked for among: notes, images and attachments.
std::vector<std::string> all_file_paths(const VaultScan& scan) {
  std::vector<std::string> paths;
  paths.reserve(scan.notes.size() + scan.images.size() + scan.attachments.size());
  for (const ScannedNote& note : scan.notes) paths.push_back(note.path.str());
  for (const VaultPath& image : scan.images) paths.push_back(image.str());
  for (const VaultPath& attachment : scan.attachments) paths.push_back(attachment.str());
  return paths;
}

}  // namespace

nlohmann::ordered_json file_entry_to_json(const FileEntry& entry) {
  using Json = nlohmann::ordered_json;
  Json json(Json::value_t::object);
  // Three distinct keys, appended as they are: a listing holds one of these per note.
  auto& members = static_cast<Json::object_t::Container&>(json.get_ref<Json::object_t&>());
  // An ordered_json object is a vector of pairs whose own insertion searches for an equal key
  // first. Appending through the vector skips that search, so a repeated key here would be stored
  // twice.
  members.reserve(3);
  members.emplace_back("path", entry.path);
  members.emplace_back("modifiedMs", optional_ms(entry.modified_ms));
  members.emplace_back("createdMs", optional_ms(entry.created_ms));
  return json;
}

nlohmann::ordered_json vault_listing_to_json(const VaultListing& listing) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  auto& file_items = files.get_ref<nlohmann::ordered_json::array_t&>();
  file_items.reserve(listing.files.size());
  for (const FileEntry& entry : listing.files) file_items.push_back(file_entry_to_json(entry));
  nlohmann::ordered_json favorites = nlohmann::ordered_json::array();
  for (const FavoriteEntry& entry : listing.favorites) favorites.push_back(favorite_entry_to_json(entry));
  nlohmann::ordered_json copies = nlohmann::ordered_json::array();
  for (const ConflictCopy& copy : listing.conflict_copies) copies.push_back(conflict_copy_to_json(copy));
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  // The order of these assignments is the order of the keys in the output, which the tests compare
  // as text.
  json["files"] = std::move(files);
  json["folders"] = listing.folders;
  json["attachments"] = listing.attachments;
  json["favorites"] = std::move(favorites);
  json["orphaned"] = listing.orphaned;
  json["conflictCopies"] = std::move(copies);
  return json;
}

StorageResult<VaultScan> session_file_listing(const VaultStorage& storage, const std::optional<VaultPath>& file) {
  if (!file) return scan_vault(storage);
  VaultScan scan;
  // The file is not checked for existence here; the empty stat makes build_listing ask for its
  // metadata.
  scan.notes.push_back(ScannedNote{*file, std::nullopt});
  return scan;
}

ListingStart begin_listing(WindowSession& session) {
  // A plain move would leave the session's optional engaged with a moved-from scan, which the next
  // listing would take for a real one; the exchange leaves it empty.
  return ListingStart{.storage = session.storage,
                      .file = session.file,
                      .kept = std::exchange(session.listing_cache, std::nullopt),
                      .session_serial = session.serial,
                      .favorites_version = session.favorites_version,
                      .listing_number = ++session.listings_begun};
}

StorageResult<BuiltListing> build_listing(ListingStart& start, const TempSweepReport& report) {
  std::optional<VaultScan> cached = std::move(start.kept);
  // Emptied for the same reason: a second build from this start scans afresh.
  start.kept.reset();
  if (!cached) {
    auto scanned = session_file_listing(start.storage, start.file);
    if (!scanned) return std::unexpected(std::move(scanned.error()));
    cached = std::move(*scanned);
  }
  const VaultScan& scan = *cached;

  BuiltListing built;
  VaultListing& listing = built.listing;
  listing.folders = path_texts(scan.folders);
  if (!start.file) {
    // No favorites: the name keys of every note are left to the first favorites operation,
    // which lists the vault afresh (the session's cache is emptied).
    if (!scan.favorite_files.empty()) {
      FavoriteInputs inputs = collect_favorite_inputs(start.storage, scan);
      listing.favorites = current_favorites(inputs);
      // Moved only after current_favorites has read the inputs. With no favorite files the cache
      // stays empty.
      built.favorite_events = std::move(inputs);
    }
    const std::vector<std::string> devices = list_device_records(start.storage);
    listing.conflict_copies = find_conflict_copies(all_file_paths(scan), devices);
    built.image_keys = group_paths_by_name_key(scan.images);
  }
  listing.attachments = path_texts(scan.attachments);
  listing.files.reserve(scan.notes.size());
  for (const ScannedNote& note : scan.notes) {
    FileEntry entry{note.path.str(), std::nullopt, std::nullopt};
    std::optional<FileStat> stat = note.stat;
    if (!stat) {
      // A failed read is not an error of the listing: the note keeps its entry and both times stay
      // empty.
      if (auto read = start.storage.vault_file_metadata(note.path)) stat = *read;
    }
    if (stat) {
      entry.modified_ms = stat->modified_ms;
      entry.created_ms = stat->created_ms;
    }
    listing.files.push_back(std::move(entry));
  }
  listing.orphaned = path_texts(report.orphaned);
  return built;
}

void finish_listing(WindowSession& session, const ListingStart& start, BuiltListing& built) {
  if (session.serial != start.session_serial || session.is_file_session()) return;
  // An unchanged version also lets an empty result through, which clears the session's cache when
  // the vault has no favorites.
  if (session.favorites_version == start.favorites_version) session.favorite_events = std::move(built.favorite_events);
  // If listing 5 finishes before listing 4, the session records 5, and 4 > 5 fails, so the older
  // image keys are dropped.
  if (start.listing_number > session.image_keys_listing) {
    session.image_keys = std::move(built.image_keys);
    session.image_keys_listing = start.listing_number;
  }
}

StorageResult<VaultListing> list_vault(WindowSession& session, const TempSweepReport& report) {
  ListingStart start = begin_listing(session);
  auto built = build_listing(start, report);
  // The caches stay as they were on failure, but a kept scan is already out of the session.
  if (!built) return std::unexpected(std::move(built.error()));
  finish_listing(session, start, *built);
  return std::move(built->listing);
}

}  // namespace mf
