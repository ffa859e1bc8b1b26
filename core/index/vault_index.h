#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/index/index_store.h"
#include "core/platform/watcher.h"
#include "core/text/decode.h"
#include "core/workspace/scan.h"
#include "core/workspace/storage.h"

namespace mf {

// The in-memory index of the open vault. Every user holds the index's lock for its whole run
// and first brings it up to date with refresh_index over a fresh listing.
struct IndexState {
    std::optional<std::string> store_error;  // the last store failure not yet logged
    std::unordered_map<std::string, IndexedNote> notes;
    std::unique_ptr<IndexStore> store;  // none: indexed in memory only
    std::optional<std::string> search_failure_logged;  // the store's last search failure, as logged
    // The folder watch's cursor, taken before the listing of the last refresh, when it could vouch
    // for the whole vault. Every refresh_index clears it; see refresh_index_unless_unchanged.
    std::optional<WatchCursor> listed_at;
    // That refresh's listing, when its caller kept it (refresh_index_keeping_listing): while the
    // watch still stands at listed_at, the vault lists as this. Cleared with listed_at.
    std::shared_ptr<const VaultScan> listed;
};

// Notes are read in chunks of this many files, so that one chunk of bytes is held at a time.
inline constexpr std::size_t kIndexReadChunk = 200;

// The stored notes, or an empty index that keeps the store and records the load failure.
IndexState load_index_state(std::unique_ptr<IndexStore> store);

// Reads the index's records back from its store in place of those in memory, which must be what
// the store holds (right after a refresh that stored its batch). After a first build the records
// lie among the holes the notes' texts left when they were written, and keep most of those pages
// resident; read back, they lie together. Nothing changes without a store, with a store failure
// pending, or when the store cannot be read.
void reload_from_store(IndexState& index);

// Drops the notes the listing no longer has, re-reads those whose length or modification time
// changed (and those without a time) and writes the changes to the store in one batch. Never
// fails: a store failure drops the store and is kept in store_error for log_index_failure.
void refresh_index(IndexState& index, const VaultStorage& storage, const VaultScan& listing);

// refresh_index over the listing update_scan made, from what that update found: only the notes it
// listed anew or again are looked at, and the ones it no longer lists are dropped. The index must
// be as refresh_index over the listing before the update left it.
void refresh_index_notes(IndexState& index, const VaultStorage& storage, const ScanChanges& changes);

// The paths below the root the folder watch saw change between two of its cursors (the first
// the index's listed_at), or none when it cannot say.
using WatchChanges =
    std::function<std::optional<std::vector<std::string>>(const WatchCursor& from, const WatchCursor& to)>;

// Brings the index up to date, unless the folder watch vouches that nothing has changed since the
// last refresh: `cursor` (the watch's, taken before any listing of this job) is complete and
// equal to the one that refresh recorded, so a walk would find the vault as that refresh left
// it. Otherwise `listing` is taken (it may hand out one taken before), the index refreshed, and
// a complete cursor recorded. Answers whether a refresh ran, or the listing's failure.
std::expected<bool, StorageError> refresh_index_unless_unchanged(
    IndexState& index, const VaultStorage& storage, const std::optional<WatchCursor>& cursor,
    const std::function<StorageResult<VaultScan>()>& listing, const WatchChanges& changes = {});

// The same for work that also needs the listing the index is up to date with: the kept one when
// the watch vouches that nothing changed since the refresh that kept it (no walk, no refresh);
// when it vouches for the whole vault and knows which paths changed since (`changes`), the kept
// one brought up to date from those paths alone (update_scan, refresh_index_notes); else
// `listing`'s, taken now, refreshed from and kept with a complete cursor.
std::expected<std::shared_ptr<const VaultScan>, StorageError> refresh_index_keeping_listing(
    IndexState& index, const VaultStorage& storage, const std::optional<WatchCursor>& cursor,
    const std::function<StorageResult<VaultScan>()>& listing, const WatchChanges& changes = {});

void store_index_batch(IndexState& index, const std::vector<std::string>& changed,
                       const std::vector<std::string>& removed);

// Logs and clears the pending store failure ("index_store_failed"); each failure once.
void log_index_failure(IndexState& index);

// The file name without its trailing ".md"s, followed by the aliases of the front matter.
std::string search_title(std::string_view path, std::string_view text);

// The most frequent line ending among the listed notes that the index holds with one; the
// first seen wins a tie.
std::optional<LineEnding> vault_majority_line_ending(const IndexState& index, const VaultScan& listing);

}  // namespace mf
