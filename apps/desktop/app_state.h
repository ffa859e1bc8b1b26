#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/desktop/locked.h"
#include "apps/desktop/shared_runs.h"
#include "apps/desktop/worker_pool.h"
#include "core/base/clock.h"
#include "core/index/vault_index.h"
#include "core/session/session_handle.h"
#include "core/session/window_session.h"
#include "core/vault/path.h"
#include "core/workspace/vault_watcher.h"
#include "core/workspace/storage.h"

namespace mf {

inline constexpr std::string_view kNoVaultText = "열린 서재가 없다";
inline constexpr std::string_view kNoActiveTabText = "선택된 파일 탭이 없다";
inline constexpr std::string_view kNoFileTabText = "파일 탭이 없다";

// One tab of a file window.
struct FileTab {
  WindowSession session;
  std::string path;  // absolute, as it was opened
};

// The window-to-session maps, keyed by window label. Ordered maps, so "the first file window"
// is the same one every time.
struct WindowRegistry {
  std::map<std::string, WindowSession, std::less<>> vault_sessions;
  std::map<std::string, std::vector<FileTab>, std::less<>> tab_lists;
  std::map<std::string, std::size_t, std::less<>> active_tabs;
  std::set<std::string, std::less<>> ready_file_windows;
};

// The open vault's in-memory index and the key of the vault it was built for ("" for the empty
// index that belongs to no vault). Work on the index holds its lock for the whole run.
struct VaultIndex {
  explicit VaultIndex(std::string key = {}, IndexState index = {})
      : vault_key(std::move(key)), state(std::move(index)) {}
  // The stored index, read by whoever takes the lock first (so never seen half-loaded).
  VaultIndex(std::string key, std::function<IndexState()> load)
      : vault_key(std::move(key)), pending_load_(std::move(load)) {}

  // Runs `action` (IndexState&) under the index lock, with the stored index loaded.
  template <class Action>
  auto with_loaded(Action&& action) {
    return state.with([&](IndexState& indexed) {
      if (pending_load_) indexed = std::exchange(pending_load_, nullptr)();
      struct Publish {
        VaultIndex& index;
        const IndexState& indexed;
        int exceptions = std::uncaught_exceptions();
        ~Publish() {
          if (std::uncaught_exceptions() == exceptions) index.publish_kept(indexed);
        }
      } publish{*this, indexed};
      return action(indexed);
    });
  }

  // The listing the index keeps and the watch's cursor it is good at (IndexState::listed and
  // listed_at), as the last run under the index lock left them: read without that lock, by
  // commands that need a listing while an index job may hold it for long.
  struct KeptListing {
    std::shared_ptr<const VaultScan> scan;
    std::optional<WatchCursor> at;
  };
  KeptListing kept_listing() const {
    std::lock_guard lock(kept_mutex_);
    return kept_;
  }

  const std::string vault_key;
  Locked<IndexState> state;

 private:
  void publish_kept(const IndexState& indexed) {
    KeptListing kept{indexed.listed, indexed.listed ? indexed.listed_at : std::nullopt};
    std::lock_guard lock(kept_mutex_);
    kept_ = std::move(kept);
  }

  std::function<IndexState()> pending_load_;  // guarded by the lock of `state`
  mutable std::mutex kept_mutex_;
  KeptListing kept_;
};

// Labels that begin with "file-" (exactly, letter case as written) are file windows.
bool is_file_window_label(std::string_view label);

class AppState;

// Holds the registry lock. When an exception leaves the holder's scope, the lock is marked
// poisoned for the rest of the process.
class RegistryGuard {
 public:
  RegistryGuard(RegistryGuard&& other) noexcept;
  RegistryGuard(const RegistryGuard&) = delete;
  RegistryGuard& operator=(const RegistryGuard&) = delete;
  RegistryGuard& operator=(RegistryGuard&&) = delete;
  ~RegistryGuard();

  WindowRegistry& operator*() const;
  WindowRegistry* operator->() const;

 private:
  friend class AppState;
  RegistryGuard(AppState& state, std::unique_lock<std::mutex> lock);

  AppState* state_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_entry_;
};

// The process-wide state: created once by start-up, reached by every command.
class AppState {
 public:
  AppState(std::filesystem::path recovery_dir, std::filesystem::path index_dir,
           const Clock& clock = system_clock());

  const std::filesystem::path& recovery_dir() const { return recovery_dir_; }
  const std::filesystem::path& index_dir() const { return index_dir_; }
  const Clock& clock() const { return *clock_; }

  // Takes the registry lock; a poisoned lock is released again and answers the poison text.
  std::expected<RegistryGuard, std::string> lock_registry();
  bool registry_poisoned() const { return poisoned_.load(); }

  // The number of the next file window, counted from 1 (one fetch-and-add per label).
  std::uint32_t take_file_window_number() { return next_file_window_.fetch_add(1); }

  // The open vault's index; its lock is held only while the handle is copied or replaced.
  std::expected<std::shared_ptr<VaultIndex>, std::string> current_index();
  std::expected<void, std::string> replace_index(std::shared_ptr<VaultIndex> index);
  // The open vault's folder watcher. The one it replaces is stopped after the lock is released.
  std::expected<void, std::string> replace_watcher(std::optional<VaultWatcher> watcher);
  bool has_watcher();
  // Where the watch over the folder `root` stands; none when no watcher runs over that folder.
  std::optional<WatchCursor> watch_cursor(std::string_view root);
  // The same once the watch has read what it was told, waiting up to `wait` for that; the
  // watcher's lock is held meanwhile (nothing that holds it waits for another lock).
  std::optional<WatchCursor> settled_watch_cursor(std::string_view root, std::chrono::milliseconds wait);
  // The paths below `root` the watch saw change between two of its cursors; none when no watcher
  // runs over that folder or it cannot say. Takes only the watcher's lock (the index's may be held).
  std::optional<std::vector<std::string>> watch_changes(std::string_view root, const WatchCursor& from,
                                                        const WatchCursor& to);

  // Where vault-wide work runs (the refresh after open_vault, the index commands): threads of its
  // own, so that the command threads stay free for saves however many index jobs there are. By
  // default a pool that lives until the process ends; tests put their own runner in.
  TaskRunner& index_runner();
  void set_index_runner(TaskRunner& runner) { index_runner_ = &runner; }

  // Starts the index refresh that follows open_vault on the index runner; tests run it in place.
  std::function<void(std::function<void()>)> start_index_refresh_thread = [this](std::function<void()> refresh) {
    index_runner().spawn(std::move(refresh));
  };

  // The vault listings of each window: one is made at a time, and those asked for meanwhile
  // share the next one (list_files).
  SharedRuns<std::expected<nlohmann::ordered_json, std::string>>& listing_runs() { return listing_runs_; }

  // For tests of what follows a failed holder.
  Locked<std::shared_ptr<VaultIndex>>& index_slot() { return vault_index_; }
  Locked<std::optional<VaultWatcher>>& watcher_slot() { return vault_watcher_; }

 private:
  friend class RegistryGuard;

  std::filesystem::path recovery_dir_;
  std::filesystem::path index_dir_;
  const Clock* clock_;
  std::mutex registry_mutex_;
  WindowRegistry registry_;
  std::atomic<bool> poisoned_{false};
  std::atomic<std::uint32_t> next_file_window_{1};
  Locked<std::shared_ptr<VaultIndex>> vault_index_{std::make_shared<VaultIndex>()};
  Locked<std::optional<VaultWatcher>> vault_watcher_;
  std::atomic<TaskRunner*> index_runner_{nullptr};
  SharedRuns<std::expected<nlohmann::ordered_json, std::string>> listing_runs_;
};

namespace detail {
// Looks the calling window's session up under the registry lock and runs `action` on it; logs
// lock_slow when the whole call took 2 s or more.
std::expected<void, std::string> with_session(AppState& state, std::string_view window,
                                              const std::source_location& site,
                                              const std::function<void(WindowSession&)>& action);

// "apps/desktop/commands/x.cpp" from the compiler's full file name.
std::string call_site_file(const char* file_name);
}  // namespace detail

// Runs `action` (WindowSession& -> std::expected<T, std::string>) on the calling window's session
// while holding the registry lock.
template <class Action>
auto with_window_session(AppState& state, std::string_view window, Action&& action,
                         const std::source_location site = std::source_location::current())
    -> std::invoke_result_t<Action&, WindowSession&> {
  using Result = std::invoke_result_t<Action&, WindowSession&>;
  std::optional<Result> result;
  auto looked_up = detail::with_session(
      state, window, site, [&](WindowSession& session) { result.emplace(action(session)); });
  if (!looked_up) return std::unexpected(std::move(looked_up.error()));
  return std::move(*result);
}

std::expected<SessionHandle, std::string> clone_window_session(
    AppState& state, std::string_view window,
    const std::source_location site = std::source_location::current());

// Removes the label from the four maps; a poisoned registry is left as it is.
void forget_window(AppState& state, std::string_view label);

// Runs forget_window on a detached thread of its own and returns at once.
void release_window(const std::shared_ptr<AppState>& state, std::string label);

}  // namespace mf
