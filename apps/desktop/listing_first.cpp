/*
 * Does the slow work over a vault outside the registry lock: listing it, with the index's kept
 * listing as a shortcut, and working out its line ending. The line ending takes two short locks,
 * one to copy what is needed and one to store the result.
 */
#include "apps/desktop/listing_first.h"

#include "apps/desktop/index_jobs.h"
#include "core/save/line_ending.h"

namespace mf {

WatchWord watch_word_of(AppState& state, const VaultStorage& storage) {
  return WatchWord{.cursor = [&state, storage] { return settled_cursor_of(state, storage); },
                   .changes = watch_changes_of(state, storage)};
}

VouchedListing take_listing(AppState& state, const VaultStorage& storage, std::string_view vault_key,
                            bool keyed) {
  VaultIndex::KeptListing kept;
  // With no index, or one of another vault, `kept` stays empty and offers no shortcut.
  if (auto index = state.current_index(); index && (*index)->vault_key == vault_key) kept = (*index)->kept_listing();
  return VouchedListing::take(storage, watch_word_of(state, storage), kept.scan, kept.at, keyed);
}

void vault_eol_first(AppState& state, std::string_view window,
                     const std::function<bool(const WindowSession&)>& needs) {
  struct Needed {
    VaultStorage storage;
    std::optional<VaultPath> file;
    std::uint64_t serial = 0;
  };
  auto needed = with_window_session(state, window, [&](WindowSession& session) -> std::expected<std::optional<Needed>, std::string> {
    if (session.vault_eol != kVaultEolNotComputed || !needs(session)) return std::nullopt;
    return Needed{session.storage, session.file, session.serial};
  });
  if (!needed || !*needed) return;
  const std::uint8_t eol = compute_vault_eol((*needed)->storage, (*needed)->file);
  (void)with_window_session(state, window, [&](WindowSession& session) -> std::expected<void, std::string> {
    // The session may have changed while unlocked: the serial must still match, and a value stored
    // meanwhile stands.
    if (session.serial == (*needed)->serial && session.vault_eol == kVaultEolNotComputed) session.vault_eol = eol;
    return {};
  });
}

}  // namespace mf
