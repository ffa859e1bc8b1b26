#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/desktop/app.h"
#include "apps/desktop/commands/commands.h"
#include "apps/desktop/index_jobs.h"
#include "core/index/search.h"
#include "core/index/vault_index.h"
#include "core/session/listing.h"

namespace mf {

namespace {

constexpr std::string_view kSearchWindow = "main";
constexpr std::size_t kScopedHits = 500;    // the page filters them by note space itself
constexpr std::size_t kUnscopedHits = 50;

nlohmann::ordered_json hits_json(const std::vector<SearchHit>& hits) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const SearchHit& hit : hits) list.push_back(hit);
  return list;
}

// An index job whose refresh is skipped when the folder watch vouches that nothing changed since
// the last one. Runs on the index pool (RunMode::IndexJob).
Answer search_notes(AppState& state, std::string_view window, std::string_view query, bool scoped) {
  if (window != kSearchWindow) return nlohmann::ordered_json::array();
  const std::size_t limit = scoped ? kScopedHits : kUnscopedHits;
  const std::vector<std::string> terms = parse_search_query(query);

  auto handle = clone_window_session(state, window);
  if (!handle) return std::unexpected(std::move(handle.error()));
  // A file window's one-file listing would drop every other note of the shared index.
  if (handle->file) return nlohmann::ordered_json::array();
  // Before any listing of this job: a listing taken after it holds every change it does not count.
  const std::optional<WatchCursor> cursor = settled_cursor_of(state, handle->storage);
  // Without the watch's word for it, the listing is taken before the index is locked; with it,
  // only when the index turns out to need it.
  std::optional<StorageResult<VaultScan>> listing;
  if (terms.empty() || !(cursor && cursor->complete)) {
    listing.emplace(session_file_listing(*handle));
    if (!*listing) return std::unexpected(error_text(listing->error()));
  }
  auto index = state.current_index();
  if (!index) return std::unexpected(std::move(index.error()));
  if ((*index)->vault_key != handle->vault_key) return nlohmann::ordered_json::array();

  Answer answer = nlohmann::ordered_json::array();
  auto done = run_guarded(**index, [&](IndexState& indexed) {
    if (!terms.empty()) {
      auto refreshed = refresh_index_unless_unchanged(
          indexed, handle->storage, cursor,
          [&] {
            if (!listing) listing.emplace(session_file_listing(*handle));
            return std::move(*listing);
          },
          watch_changes_of(state, handle->storage));
      if (!refreshed) {
        answer = std::unexpected(error_text(refreshed.error()));
        return;
      }
      answer = hits_json(search_refreshed_index(indexed, terms, limit));
    }
    log_index_failure(indexed);
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return answer;
}

}  // namespace

void add_search_commands(CommandTable& table) {
  table.add({.name = "search_notes", .mode = RunMode::IndexJob, .run = [](CommandContext& ctx) -> Answer {
               const JsonArgs args = ctx.json_args();
               auto query = args.required<std::string>("query");
               if (!query) return std::unexpected(std::move(query.error()));
               auto scoped = args.required<bool>("scoped");
               if (!scoped) return std::unexpected(std::move(scoped.error()));
               return search_notes(*ctx.app.state, ctx.call.window, *query, *scoped);
             }});
}

}  // namespace mf
