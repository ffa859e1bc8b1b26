/*
 * Holds the process-wide state behind separate locks for the window registry, the index handle and
 * the folder watcher. A command reaches its window's session through with_session, which takes the
 * registry guard, picks the session by the kind of label and runs the caller's action before the
 * guard goes. An exception that leaves a guard's scope poisons the registry, and later lock
 * attempts are then refused. A new index or watcher is swapped in under its own lock, so that the
 * old one is let go outside it.
 */
#include "apps/desktop/app_state.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "core/log/log.h"

namespace mf {

namespace {

// Compared with wait and hold together: 1500 ms of waiting and 600 ms of holding are logged,
// though neither part reaches the limit.
constexpr std::int64_t kLockSlowMs = 2000;

// Index jobs on one index run one at a time under its lock; the other threads serve a job still
// running on an index that open_vault replaced.
constexpr std::size_t kIndexThreads = 4;

// The cast cuts toward zero, so a fraction of a millisecond never lifts a time to the limit.
std::int64_t ms_between(Instant from, Instant to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

}  // namespace

bool is_file_window_label(std::string_view label) { return label.starts_with("file-"); }

// The count of exceptions in flight is kept so that a guard taken during an unwinding, say in a
// destructor, does not poison the registry when its own scope ends normally.
RegistryGuard::RegistryGuard(AppState& state, std::unique_lock<std::mutex> lock)
    : state_(&state), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

// Moving leaves the other guard's lock without the mutex, so its destructor neither poisons nor
// unlocks.
RegistryGuard::RegistryGuard(RegistryGuard&& other) noexcept
    : state_(other.state_),
      lock_(std::move(other.lock_)),
      exceptions_at_entry_(other.exceptions_at_entry_) {}

RegistryGuard::~RegistryGuard() {
  // Unwinding through a holder means the registry may be half-changed: nobody may trust it again.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) {
    // Set before lock_ is destroyed and gives the mutex back, so the next thread to get it already
    // sees the flag.
    state_->poisoned_.store(true);
  }
}

WindowRegistry& RegistryGuard::operator*() const { return state_->registry_; }
WindowRegistry* RegistryGuard::operator->() const { return &state_->registry_; }

AppState::AppState(std::filesystem::path recovery_dir, std::filesystem::path index_dir,
                   const Clock& clock)
    : recovery_dir_(std::move(recovery_dir)), index_dir_(std::move(index_dir)), clock_(&clock) {}

std::expected<RegistryGuard, std::string> AppState::lock_registry() {
  std::unique_lock lock(registry_mutex_);
  // Checked only once the mutex is held: a thread that was blocked while the holder failed must
  // see the flag too. Returning here unlocks again.
  if (poisoned_.load()) return std::unexpected(std::string(kPoisonedLockText));
  return RegistryGuard(*this, std::move(lock));
}

namespace detail {

std::string call_site_file(const char* file_name) {
  std::string_view file(file_name);
#ifdef MF_SOURCE_DIR
  constexpr std::string_view root = MF_SOURCE_DIR;
  // Cut off as plain text, so a root without a closing slash leaves one at the front of the
  // result.
  if (file.starts_with(root)) file.remove_prefix(root.size());
#endif
  // A compiler cache run with a base folder names sources relative to the build folder.
  while (file.starts_with("../")) file.remove_prefix(3);
  return std::string(file);
}

std::expected<void, std::string> with_session(AppState& state, std::string_view window,
                                              const std::source_location& site,
                                              const std::function<void(WindowSession&)>& action) {
  const Clock& clock = state.clock();
  // Read before the lock is asked for, so that the time spent waiting is part of the total.
  const Instant start = clock.now();
  std::expected<void, std::string> result;
  std::int64_t wait_ms = 0;
  {
    auto guard = state.lock_registry();
    // A poisoned registry answers at once and skips the slow-lock log.
    if (!guard) return std::unexpected(std::move(guard.error()));
    wait_ms = ms_between(start, clock.now());
    WindowRegistry& registry = **guard;
    WindowSession* session = nullptr;
    if (!is_file_window_label(window)) {
      auto found = registry.vault_sessions.find(window);
      if (found == registry.vault_sessions.end()) {
        // Failed lookups set the result instead of returning, so that they reach the timing below
        // as well.
        result = std::unexpected(std::string(kNoVaultText));
      } else {
        session = &found->second;
      }
    } else {
      auto active = registry.active_tabs.find(window);
      auto tabs = registry.tab_lists.find(window);
      if (active == registry.active_tabs.end()) {
        result = std::unexpected(std::string(kNoActiveTabText));
      } else if (tabs == registry.tab_lists.end() || active->second >= tabs->second.size()) {
        result = std::unexpected(std::string(kNoFileTabText));
      } else {
        session = &tabs->second[active->second].session;
      }
    }
    // The pointer leads into the registry's containers, so it may be used only while the guard
    // lives; the action must not keep it.
    if (session != nullptr) action(*session);
  }
  // The guard is gone by now, so writing the log line does not hold up other windows.
  const std::int64_t total_ms = ms_between(start, clock.now());
  if (total_ms >= kLockSlowMs) {
    // Kept at zero or above in case the clock stepped back between the readings.
    const std::int64_t hold_ms = std::max<std::int64_t>(0, total_ms - wait_ms);
    write_log(LogLevel::Warn, "lock_slow",
              fmt::format("{}:{} wait={}ms hold={}ms window={}", call_site_file(site.file_name()),
                          site.line(), wait_ms, hold_ms, window));
  }
  return result;
}

}  // namespace detail

TaskRunner& AppState::index_runner() {
  // A runner put in by set_index_runner wins, and the pool is then not created unless a call came
  // before it.
  if (TaskRunner* runner = index_runner_.load()) return *runner;
  // Never destroyed: a task may hold the last reference to a state, whose end must not wait for
  // the pool it runs on.
  static WorkerPool* const pool = new WorkerPool(kIndexThreads);
  return *pool;
}

// Hands out a copy of the shared pointer, so a job keeps its index alive even when replace_index
// puts in another one meanwhile.
std::expected<std::shared_ptr<VaultIndex>, std::string> AppState::current_index() {
  return vault_index_.with([](std::shared_ptr<VaultIndex>& index) { return index; });
}

std::expected<void, std::string> AppState::replace_index(std::shared_ptr<VaultIndex> index) {
  // The old index ends when its last job lets go of it.
  return vault_index_.with([&](std::shared_ptr<VaultIndex>& slot) { slot.swap(index); });
}

std::expected<void, std::string> AppState::replace_watcher(std::optional<VaultWatcher> watcher) {
  // Swapped out here and dropped (its thread joined) after the lock is released.
  return vault_watcher_.with([&](std::optional<VaultWatcher>& slot) { slot.swap(watcher); });
}

bool AppState::has_watcher() {
  // A slot whose lock cannot be had counts as having no watcher.
  return vault_watcher_.with([](std::optional<VaultWatcher>& slot) { return slot.has_value(); }).value_or(false);
}

std::optional<WatchCursor> AppState::watch_cursor(std::string_view root) {
  auto cursor = vault_watcher_.with([&](std::optional<VaultWatcher>& slot) -> std::optional<WatchCursor> {
    // The watcher may already belong to another vault; its cursor would mean nothing for this
    // root.
    if (!slot || slot->root() != root) return std::nullopt;
    return slot->cursor();
  });
  // The outer result fails with the lock and the inner one when no watcher fits; callers see none
  // for both.
  return cursor ? *cursor : std::nullopt;
}

std::optional<WatchCursor> AppState::settled_watch_cursor(std::string_view root, std::chrono::milliseconds wait) {
  auto cursor = vault_watcher_.with([&](std::optional<VaultWatcher>& slot) -> std::optional<WatchCursor> {
    if (!slot || slot->root() != root) return std::nullopt;
    // Waits inside the slot's lock, so replace_watcher and has_watcher can be held up for as long.
    return slot->settled_cursor(wait);
  });
  return cursor ? *cursor : std::nullopt;
}

std::optional<std::vector<std::string>> AppState::watch_changes(std::string_view root, const WatchCursor& from,
                                                                const WatchCursor& to) {
  auto changes = vault_watcher_.with([&](std::optional<VaultWatcher>& slot) -> std::optional<std::vector<std::string>> {
    if (!slot || slot->root() != root) return std::nullopt;
    return slot->changes_between(from, to);
  });
  return changes ? std::move(*changes) : std::nullopt;
}

// The handle is built under the registry lock and returned by value, so slow work can follow
// without the lock. The site is passed on so that a slow call is logged under the caller's line.
std::expected<SessionHandle, std::string> clone_window_session(AppState& state,
                                                               std::string_view window,
                                                               const std::source_location site) {
  return with_window_session(
      state, window,
      [](WindowSession& session) -> std::expected<SessionHandle, std::string> {
        return clone_session_handle(session);
      },
      site);
}

// All the entries go under one guard, so no other holder sees a tab list without its active index.
// A label that is in none of them changes nothing.
void forget_window(AppState& state, std::string_view label) {
  auto guard = state.lock_registry();
  if (!guard) return;
  WindowRegistry& registry = **guard;
  if (auto it = registry.vault_sessions.find(label); it != registry.vault_sessions.end()) {
    registry.vault_sessions.erase(it);
  }
  if (auto it = registry.tab_lists.find(label); it != registry.tab_lists.end()) {
    registry.tab_lists.erase(it);
  }
  if (auto it = registry.active_tabs.find(label); it != registry.active_tabs.end()) {
    registry.active_tabs.erase(it);
  }
  if (auto it = registry.ready_file_windows.find(label); it != registry.ready_file_windows.end()) {
    registry.ready_file_windows.erase(it);
  }
}

void release_window(const std::shared_ptr<AppState>& state, std::string label) {
  // The event loop must never wait for the registry lock.
  std::thread([state, label = std::move(label)] { forget_window(*state, label); }).detach();
}

}  // namespace mf
