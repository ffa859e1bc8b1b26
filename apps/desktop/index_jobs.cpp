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
  auto eol = index->with_loaded([&](IndexState& indexed) {
    refresh_index(indexed, storage, *scan);
    if (cursor && cursor->complete) indexed.listed_at = *cursor;
    log_index_failure(indexed);
    return vault_majority_line_ending(indexed, *scan);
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

std::expected<IndexJob, std::string> take_index_job(AppState& state, std::string_view window,
                                                    std::source_location site) {
  auto handle = clone_window_session(state, window, site);
  if (!handle) return std::unexpected(std::move(handle.error()));
  auto watched = state.watch_cursor(handle->storage.root());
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
  auto watched = state.watch_cursor(handle->storage.root());
  auto listing = session_file_listing(*handle);
  if (!listing) return std::unexpected(error_text(listing.error()));
  const IndexJob job{std::move(*handle), std::move(*listing), watched};
  std::optional<Answer> answer;
  auto owner = run_on_index(state, job, [&](IndexState& index, const IndexJob& own) { answer = core(index, own); });
  if (!owner) return std::unexpected(std::move(owner.error()));
  if (*owner == IndexOwner::OtherVault) return empty_answer;
  return std::move(*answer);
}

}  // namespace mf
