#pragma once

// The index's side of the vault window: the refresh that follows open_vault, and the index job,
// the one way every command that uses the index runs its work.

#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "apps/desktop/app_state.h"
#include "apps/desktop/dispatcher.h"
#include "core/index/vault_index.h"
#include "core/workspace/scan.h"
#include "core/workspace/storage.h"

namespace mf {

// Body of the index-pool task open_vault starts once the new index is in place: refreshes the index from
// a fresh scan, then stores the vault's prevailing line ending in the session "main" when that
// session still belongs to `vault_key`. The index lock and the registry lock are never held
// together. A failed scan or a poisoned index ends it silently.
void start_index_refresh(VaultStorage storage, std::shared_ptr<VaultIndex> index, std::shared_ptr<AppState> state,
                         std::string vault_key);

// What an index job works from: the calling window's session handle and the listing taken
// before the index was locked.
struct IndexJob {
  SessionHandle session;
  VaultScan listing;
};

// The command's core operation over the refreshed index.
using IndexCore = std::function<Answer(IndexState& index, const IndexJob& job)>;

// Runs an index command: takes the window's session handle and listing, then under the index's
// lock refreshes it, runs `core` and logs a store failure. The shared index is never refreshed
// from what is not its own vault: a file window's session, or a session of another vault than
// the one the index was built for (open_vault may have replaced it meanwhile), gets
// `empty_answer` and leaves the index alone. A core that throws poisons the index's lock and is
// answered with the failure's description. Its command rows are registered with RunMode::IndexJob:
// the whole job then runs on the index pool, never on a command thread.
Answer run_index_job(AppState& state, std::string_view window, const nlohmann::json& empty_answer,
                     const IndexCore& core, std::source_location site = std::source_location::current());

}  // namespace mf
