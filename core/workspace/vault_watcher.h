#pragma once

// The watch over the open vault: changes made by other programs reach the vault window's page as
// `vault-changed` with the vault paths that changed, or as `vault-rescan` when the watching
// failed. The watcher only reports; it touches no session, cache or index.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/platform/watcher.h"
#include "core/vault/path.h"
#include "core/workspace/storage.h"

namespace mf {

inline constexpr std::string_view kVaultChangedEvent = "vault-changed";
inline constexpr std::string_view kVaultRescanEvent = "vault-rescan";

// Sends one event to the vault window (the shell: to the window "main"); a failure to send is
// the sink's to ignore. Called on the watcher's thread: it must take no lock of the application
// state.
using VaultEventSink = std::function<void(std::string_view event, const nlohmann::json& payload)>;

// The vault path of a changed absolute path below the root; none for the root itself, a path
// outside it, a component that is not a plain UTF-8 name, or a hidden component other than an
// event file directly in .mirefolio/favorites or .mirefolio/annotations.
std::optional<VaultPath> classify_changed_path(std::string_view root, std::string_view changed);

// None sends `vault-rescan` with null; a list sends `vault-changed` with the paths' texts.
void emit_vault_event(const VaultEventSink& sink, const std::optional<std::vector<VaultPath>>& paths);

// The handler of one batch: a failure gives `vault-rescan`; a list of paths gives one
// `vault-changed` with the reportable ones sorted by their bytes and distinct, or nothing when
// none is reportable.
void on_vault_changes(std::string_view root, const VaultEventSink& sink, const WatchBatch& batch);

// The running watcher of the open vault. Dropping it ends the watch and joins its thread; no
// event is sent for the vault afterwards.
class VaultWatcher {
 public:
  explicit VaultWatcher(std::unique_ptr<FolderWatcher> watcher) : watcher_(std::move(watcher)) {}

  const std::string& root() const { return watcher_->root(); }
  FolderWatcher& folder_watcher() { return *watcher_; }
  // Where the watch stands: equal complete cursors mean nothing below the root changed between
  // them (see FolderWatcher::cursor).
  WatchCursor cursor() const { return watcher_->cursor(); }
  // The cursor once the watch has read what it was told, waiting up to `wait` (see
  // FolderWatcher::settled_cursor).
  WatchCursor settled_cursor(std::chrono::milliseconds wait) const { return watcher_->settled_cursor(wait); }
  // The paths (relative to the root) changed between two complete cursors, when the watch knows
  // them (see FolderWatcher::changes_between).
  std::optional<std::vector<std::string>> changes_between(const WatchCursor& from, const WatchCursor& to) const {
    return watcher_->changes_between(from, to);
  }

 private:
  std::unique_ptr<FolderWatcher> watcher_;
};

// Folders below the root whose changes can never be reported (hidden ones, except the event
// folders and .mirefolio that holds them) are not watched at all.
bool vault_watch_skips_folder(std::string_view relative);

// Watches the storage's root. Fails with "폴더 감시를 시작하지 못했다: {}" holding the watcher's own
// description. `options` (the debounce policy, test seams) gets the vault's folder filter. A
// folder below the root that cannot be watched is logged as watch_failed with the watcher's
// description, and `vault-rescan` is sent again at each recheck while it stays unwatched: the
// page then lists the vault and checks its note again, which sees the changes made there.
std::expected<VaultWatcher, std::string> start_vault_watcher(const VaultStorage& storage, VaultEventSink sink,
                                                             WatchOptions options = {});

}  // namespace mf
