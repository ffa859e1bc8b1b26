#pragma once

// A listing of the vault made before a command takes the registry lock, which the command takes
// under the lock for what a walk there and then would find, as long as the folder watch vouches
// that nothing changed since it was made, or names what did (it is then brought up to date from
// those paths alone). When the watch cannot say, the command walks under the lock as it would
// without one. Anything this process changes in the vault goes through the file system, so the
// watch sees it as it sees another program's changes.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/platform/watcher.h"
#include "core/vault/path.h"
#include "core/workspace/scan.h"
#include "core/workspace/storage.h"

namespace mf {

// The listed notes by name key, so that a name is checked against a big vault at once.
class NoteNames {
 public:
  NoteNames() = default;
  explicit NoteNames(std::span<const ScannedNote> notes);

  // Whether a listed note other than `except` has the path's name key.
  bool taken(const VaultPath& path, const VaultPath* except = nullptr) const;
  // The name keys of all listed notes, each once.
  std::vector<std::string> keys() const;
  // After update_scan: the notes it no longer lists go, those it listed anew or again are in.
  void apply(const ScanChanges& changes);

 private:
  std::unordered_multimap<std::string, std::string> by_key_;  // name key -> path
};

// What the folder watch over the vault can tell.
struct WatchWord {
  // Where it stands once it has read what it was told (it may wait a little for that); none
  // without a watch over the vault.
  std::function<std::optional<WatchCursor>()> cursor;
  // The paths below the root changed between two complete cursors; none when it cannot say.
  std::function<std::optional<std::vector<std::string>>(const WatchCursor& from, const WatchCursor& to)> changes;
};

class VouchedListing {
 public:
  // Vouches for nothing: every listing asked of it is a walk then.
  VouchedListing() = default;

  // A listing of the vault now (without any lock): `kept`, a listing the same watch vouched for
  // at `kept_at` (the index's), brought up to date when the watch names what changed since, else
  // a walk between looks at the watch. Without a watch that covers the whole vault nothing is
  // walked: the walk is left to the command.
  // Without `keyed` no name keys are worked out (the names of now() are null then).
  static VouchedListing take(const VaultStorage& storage, WatchWord watch,
                             const std::shared_ptr<const VaultScan>& kept = nullptr,
                             const std::optional<WatchCursor>& kept_at = std::nullopt, bool keyed = true);

  // Whether the listing came from the kept one (for tests).
  bool from_kept() const { return from_kept_; }

  struct Listed {
    const VaultScan* scan;
    const NoteNames* names;  // null for a listing taken without keys
  };
  // The listing as a walk of the storage's vault would find it now, and its notes by name key;
  // a walk when the watch cannot vouch for the one held (or it is of another vault). The failure
  // of the walk made by take, the first time. Valid until the next call.
  StorageResult<Listed> now(const VaultStorage& storage);

  // Whether the last answer came without a walk.
  bool vouched_last() const { return vouched_last_; }
  // The watch's cursor the listing is good at, when it is vouched for.
  const std::optional<WatchCursor>& at() const { return at_; }

 private:
  // Brings the listing up to `now`, where the watch stands; false when it cannot (the listing
  // is then dropped).
  bool bring_up_to(const VaultStorage& storage, const std::optional<WatchCursor>& now);

  std::string root_;
  WatchWord watch_;
  std::optional<VaultScan> scan_;
  std::optional<NoteNames> names_;
  std::optional<WatchCursor> at_;  // complete, taken before the listing's walk
  bool vouched_last_ = false;
  bool from_kept_ = false;
  bool keyed_ = true;
  std::optional<StorageError> failure_;  // of take's walk, not yet answered
};

}  // namespace mf
