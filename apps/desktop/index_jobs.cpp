#include "apps/desktop/index_jobs.h"

#include <exception>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/session/listing.h"

namespace mf {

void start_index_refresh(VaultStorage storage, std::shared_ptr<VaultIndex> index, std::shared_ptr<AppState> state,
                         std::string vault_key) {
  // Taken before the walk, so that a search can tell whether anything changed since (see
  // refresh_index_unless_unchanged).
  const std::optional<WatchCursor> cursor = state->watch_cursor(storage.root());
  auto scan = scan_vault(storage);
  if (!scan) return;
  auto eol = index->with_loaded([&](IndexState& indexed) -> std::optional<LineEnding> {
    const bool first_build = indexed.notes.empty();
    // Kept for the jobs that follow while the watch vouches that nothing changed.
    auto listed = refresh_index_keeping_listing(indexed, storage, cursor, [&] { return std::move(scan); });
    // Held all the texts of the vault until they were stored: the records it keeps are read back
    // into memory of their own.
    if (first_build) reload_from_store(indexed);
    log_index_failure(indexed);
    return listed ? vault_majority_line_ending(indexed, **listed) : std::nullopt;
  });
  if (!eol) return;
  const std::uint8_t code = *eol ? static_cast<std::uint8_t>(**eol) : kVaultEolNone;
  auto guard = state->lock_registry();
  if (!guard) return;
  auto found = (*guard)->vault_sessions.find(std::string_view("main"));
  if (found != (*guard)->vault_sessions.end() && found->second.vault_key == vault_key) {
    found->second.vault_eol = code;
  }
}

WatchChanges watch_changes_of(AppState& state, const VaultStorage& storage) {
  return [&state, root = storage.root()](const WatchCursor& from, const WatchCursor& to) {
    return state.watch_changes(root, from, to);
  };
}

std::optional<WatchCursor> settled_cursor_of(AppState& state, const VaultStorage& storage) {
  return state.settled_watch_cursor(storage.root(), kWatchSettleWait);
}

std::expected<IndexJob, std::string> take_index_job(AppState& state, std::string_view window,
                                                    std::source_location site) {
  auto handle = clone_window_session(state, window, site);
  if (!handle) return std::unexpected(std::move(handle.error()));
  auto watched = settled_cursor_of(state, handle->storage);
  auto listing = session_file_listing(*handle);
  if (!listing) return std::unexpected(error_text(listing.error()));
  return IndexJob{std::move(*handle), std::move(*listing), watched};
}

std::expected<void, std::string> run_guarded(VaultIndex& index, const std::function<void(IndexState&)>& work) {
  try {
    return index.with_loaded(work);
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("index job failed: {}", e.what()));
  } catch (...) {
    return std::unexpected(std::string("index job failed"));
  }
}

std::expected<IndexOwner, std::string> run_on_index(AppState& state, const IndexJob& job,
                                                    const std::function<void(IndexState&, const IndexJob&)>& work) {
  auto index = state.current_index();
  if (!index) return std::unexpected(std::move(index.error()));
  if ((*index)->vault_key != job.session.vault_key) return IndexOwner::OtherVault;
  auto done = run_guarded(**index, [&](IndexState& indexed) {
    refresh_index(indexed, job.session.storage, job.listing);
    if (job.watched && job.watched->complete) indexed.listed_at = *job.watched;
    work(indexed, job);
    log_index_failure(indexed);
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return IndexOwner::ThisVault;
}

Answer run_index_job(AppState& state, std::string_view window, const nlohmann::json& empty_answer,
                     const IndexCore& core, std::source_location site) {
  auto handle = clone_window_session(state, window, site);
  if (!handle) return std::unexpected(std::move(handle.error()));
  if (handle->file) return empty_answer;
  // Before any listing of this job: a listing taken after it holds every change it does not count.
  const std::optional<WatchCursor> cursor = settled_cursor_of(state, handle->storage);
  // Without the watch's word for it, the listing is taken before the index is locked; with it,
  // only when the index turns out not to have one that is still good.
  std::optional<StorageResult<VaultScan>> listing;
  if (!(cursor && cursor->complete)) {
    listing.emplace(session_file_listing(*handle));
    if (!*listing) return std::unexpected(error_text(listing->error()));
  }
  auto index = state.current_index();
  if (!index) return std::unexpected(std::move(index.error()));
  if ((*index)->vault_key != handle->vault_key) return empty_answer;
  std::optional<Answer> answer;
  auto done = run_guarded(**index, [&](IndexState& indexed) {
    auto listed = refresh_index_keeping_listing(
        indexed, handle->storage, cursor,
        [&] {
          if (!listing) listing.emplace(session_file_listing(*handle));
          return std::move(*listing);
        },
        watch_changes_of(state, handle->storage));
    answer = listed ? core(indexed, *handle, **listed) : Answer(std::unexpected(error_text(listed.error())));
    log_index_failure(indexed);
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return std::move(*answer);
}

}  // namespace mf
