#pragma once

// The vault listing the page's explorer shows: notes with their times, folders, attachments,
// favorites, orphaned temporary files and the conflict copies of file-syncing programs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/favorites/favorites.h"
#include "core/session/session.h"
#include "core/session/window_session.h"
#include "core/workspace/conflict_copies.h"
#include "core/workspace/scan.h"
#include "core/workspace/storage.h"

namespace mf {

struct FileEntry {
  std::string path;
  std::optional<std::int64_t> modified_ms;
  std::optional<std::int64_t> created_ms;

  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

struct VaultListing {
  std::vector<FileEntry> files;
  std::vector<std::string> folders;
  std::vector<std::string> attachments;  // images excluded
  std::vector<FavoriteEntry> favorites;  // empty for a file window
  std::vector<std::string> orphaned;     // found while opening the vault only
  std::vector<ConflictCopy> conflict_copies;  // empty for a file window

  friend bool operator==(const VaultListing&, const VaultListing&) = default;
};

// {"path", "modifiedMs", "createdMs"}.
nlohmann::ordered_json file_entry_to_json(const FileEntry& entry);
// {"files", "folders", "attachments", "favorites", "orphaned", "conflictCopies"}.
nlohmann::ordered_json vault_listing_to_json(const VaultListing& listing);

// A vault session's scan; for a file session the one file (without file facts) and nothing else.
StorageResult<VaultScan> session_file_listing(const VaultStorage& storage, const std::optional<VaultPath>& file);

// Uses the scan kept from opening once, else scans again. A vault session's favorite cache and
// image keys are renewed from the scan; orphaned comes from the report the caller gives.
StorageResult<VaultListing> list_vault(WindowSession& session, const TempSweepReport& report);

// list_vault in three steps, so that the walk and the answer are made without the session (and
// the registry lock that guards it): what the listing needs is taken from the session, the
// listing is built from that alone, and the caches it renews are handed back to the session.
struct ListingStart {
  VaultStorage storage;
  std::optional<VaultPath> file;
  std::optional<VaultScan> kept;  // the scan kept from opening, taken out of the session
  std::uint64_t session_serial = 0;
  std::uint64_t favorites_version = 0;
  std::uint64_t listing_number = 0;
};

struct BuiltListing {
  VaultListing listing;
  // For a vault session: the caches of this listing's scan.
  std::optional<FavoriteInputs> favorite_events;
  NameKeyGroups image_keys;
};

// Takes the kept scan out of the session.
ListingStart begin_listing(WindowSession& session);
StorageResult<BuiltListing> build_listing(ListingStart& start, const TempSweepReport& report);
// Renews the session's caches from the listing unless they moved on meanwhile: the favorite
// events when nothing touched them since the listing began, the image keys when no later listing
// gave its own. A session other than the one the listing began on is left alone.
void finish_listing(WindowSession& session, const ListingStart& start, BuiltListing& built);

}  // namespace mf
