#pragma once

// The index's side of the vault window: the refresh that follows open_vault, and the index job,
// the one way every command that uses the index runs its work.

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "apps/desktop/app_state.h"
#include "apps/desktop/dispatcher.h"
#include "core/index/vault_index.h"
#include "core/session/session_handle.h"
#include "core/workspace/error.h"
#include "core/workspace/scan.h"
#include "core/workspace/storage.h"

namespace mf {

// Body of the index-pool task open_vault starts once the new index is in place: refreshes the index from
// a fresh scan, then stores the vault's prevailing line ending in the session "main" when that
// session still belongs to `vault_key`. The index lock and the registry lock are never held
// together. A failed scan or a poisoned index ends it silently.
void start_index_refresh(VaultStorage storage, std::shared_ptr<VaultIndex> index, std::shared_ptr<AppState> state,
                         std::string vault_key);

// What the watch over the storage's root saw change between two of its cursors.
WatchChanges watch_changes_of(AppState& state, const VaultStorage& storage);

// How long work over the vault waits for the folder watch to read the changes it was told of
// (another program just wrote) before it walks the vault instead: the watch reads them within a
// millisecond or two, a walk of a big vault takes hundreds.
inline constexpr std::chrono::milliseconds kWatchSettleWait{100};

// The watch's cursor for work over the storage's vault, once it has read what it was told
// (waiting up to kWatchSettleWait); none without a watch over that folder.
std::optional<WatchCursor> settled_cursor_of(AppState& state, const VaultStorage& storage);

// What an index job works from: the calling window's session handle and the listing taken
// before the index was locked.
struct IndexJob {
  SessionHandle session;
  VaultScan listing;
  // Where the folder watch stood before the listing was taken; kept with the refresh, so that a
  // later search can tell whether anything changed since (refresh_index_unless_unchanged).
  std::optional<WatchCursor> watched = std::nullopt;
};

// The calling window's session handle and a fresh listing of its vault.
std::expected<IndexJob, std::string> take_index_job(AppState& state, std::string_view window,
                                                    std::source_location site = std::source_location::current());

// A job whose index is not the job's vault's (open_vault or close_vault replaced it meanwhile).
inline constexpr std::string_view kIndexOfAnotherVaultText =
    "색인이 이 서재의 것이 아닙니다. 잠시 후 다시 해 보세요";

// The command's core operation over the index, once it is up to date with `listing`.
using IndexCore = std::function<Answer(IndexState& index, const SessionHandle& session, const VaultScan& listing)>;
template <class T>
using TypedIndexCore = std::function<std::expected<T, std::string>(IndexState& index, const IndexJob& job)>;

enum class IndexOwner { ThisVault, OtherVault };

// Runs `work` under the index's lock, with the stored index loaded. A `work` that throws poisons
// the lock and is answered with the failure's description.
std::expected<void, std::string> run_guarded(VaultIndex& index, const std::function<void(IndexState&)>& work);

// Under the index's lock: refreshes it from the job's listing, runs `work`, logs a store failure.
// The shared index is never refreshed from what is not its own vault: a session of another vault
// than the one the index was built for answers OtherVault and nothing runs. A `work` that throws
// poisons the index's lock and is answered with the failure's description.
std::expected<IndexOwner, std::string> run_on_index(AppState& state, const IndexJob& job,
                                                    const std::function<void(IndexState&, const IndexJob&)>& work);

// Runs an index command: takes the window's session handle and listing itself, then runs `core`
// on the refreshed index. While the folder watch vouches that nothing changed since the last
// refresh that kept its listing, neither walks the vault nor refreshes: `core` gets that listing.
// A file window's session, whose one-file listing would drop every other note of the shared
// index, and a session of another vault get `empty_answer`. Its command
// rows (and those of every command that runs an index job) are registered with RunMode::IndexJob:
// the whole command then runs on the index pool, never on a command thread.
Answer run_index_job(AppState& state, std::string_view window, const nlohmann::json& empty_answer,
                     const IndexCore& core, std::source_location site = std::source_location::current());

// The same over a job the caller made (its checks need the listing before the index is locked),
// with a typed answer. A file window's job is refused, and an index of another vault is an error:
// a caller looking for notes to change must not take "none" for an answer it never got.
template <class T>
std::expected<T, std::string> run_index_job(AppState& state, const IndexJob& job, const TypedIndexCore<T>& core) {
  if (job.session.file) return std::unexpected(error_text(WorkspaceError::outside_vault()));
  std::optional<std::expected<T, std::string>> answer;
  auto owner = run_on_index(state, job, [&](IndexState& index, const IndexJob& own) { answer = core(index, own); });
  if (!owner) return std::unexpected(std::move(owner.error()));
  if (*owner == IndexOwner::OtherVault) return std::unexpected(std::string(kIndexOfAnotherVaultText));
  return std::move(*answer);
}

}  // namespace mf
