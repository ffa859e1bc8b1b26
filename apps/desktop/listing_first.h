#pragma once

// The commands whose work under the registry lock needs the vault's listing (creating,
// duplicating and copying in notes, renames and moves, the favorites' first load, following a
// moved note) walk the vault before they take the lock, and take that walk under it for what a
// walk there would find while the folder watch vouches for it (VouchedListing): a save never
// waits for their walk.

#include <functional>
#include <source_location>
#include <string_view>
#include <type_traits>
#include <utility>

#include "apps/desktop/app_state.h"
#include "core/workspace/vouched_listing.h"

namespace mf {

// The folder watch's word on the storage's vault, as the listing made before the lock uses it.
WatchWord watch_word_of(AppState& state, const VaultStorage& storage);

// A listing of the vault made now, without the registry lock: the index's kept listing when it
// is this vault's and the watch names what changed since, else a walk; its notes keyed by name
// unless `keyed` is false.
VouchedListing take_listing(AppState& state, const VaultStorage& storage, std::string_view vault_key,
                            bool keyed = true);

// A listing of the calling window's vault made now, without the registry lock, when `needs`
// (WindowSession& -> bool, asked under the lock) says the command will need one; else (or for a
// file window, or when no session is found) one that vouches for nothing.
template <class Needs>
VouchedListing listing_before_lock(AppState& state, std::string_view window, Needs needs,
                                   const std::source_location site = std::source_location::current()) {
  std::optional<VaultStorage> storage;
  std::string vault_key;
  (void)with_window_session(
      state, window,
      [&](WindowSession& session) -> std::expected<void, std::string> {
        if (session.is_file_session() || !needs(session)) return {};
        storage.emplace(session.storage);
        vault_key = session.vault_key;
        return {};
      },
      site);
  if (!storage) return VouchedListing();
  return take_listing(state, *storage, vault_key);
}

// Runs `action` (WindowSession& -> std::expected<T, std::string>) on the calling window's session
// under the registry lock, with `listing` as the session's listing source meanwhile.
template <class Action>
auto with_listing_source(AppState& state, std::string_view window, VouchedListing& listing, Action&& action,
                         const std::source_location site = std::source_location::current())
    -> std::invoke_result_t<Action&, WindowSession&> {
  return with_window_session(
      state, window,
      [&](WindowSession& session) {
        struct Lent {
          WindowSession& session;
          ~Lent() { session.listing_source = nullptr; }
        } lent{session};
        session.listing_source = &listing;
        return action(session);
      },
      site);
}

// Both: the listing when `needs` says so, then the action with it.
template <class Needs, class Action>
auto with_listing_first(AppState& state, std::string_view window, Needs needs, Action&& action,
                        const std::source_location site = std::source_location::current())
    -> std::invoke_result_t<Action&, WindowSession&> {
  VouchedListing listing = listing_before_lock(state, window, needs, site);
  return with_listing_source(state, window, listing, action, site);
}

// When `needs` (const WindowSession& -> bool, asked under the registry lock) says the command
// will need the vault's prevailing line ending and nothing worked it out yet, works it out without
// the lock (it reads every note of the vault) and leaves it in the session.
void vault_eol_first(AppState& state, std::string_view window,
                     const std::function<bool(const WindowSession&)>& needs);

}  // namespace mf
