#pragma once

// Opening, listing and closing the vault of the vault window, and the vault's settings.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/dispatcher.h"

namespace mf {

struct App;
class AppState;

inline constexpr std::string_view kOpenVaultElsewhereText = "서재는 서재 창에서만 연다";
inline constexpr std::string_view kCloseVaultElsewhereText = "서재는 서재 창에서만 닫는다";

// This computer's name: COMPUTERNAME when it is set, valid UTF-8 and not empty, else the host
// name under the same conditions, else none.
std::optional<std::string> pick_device_name(const char* computer_name, std::string_view host_name);
std::optional<std::string> this_device_name();

// Builds the vault's session under "main" with the vault's index, folder watcher and a first
// index refresh; answers the first listing. Only the vault window may open a vault.
Answer open_vault(App& app, std::string_view window, const std::string& root);
// Runs the refresh that follows open_vault. What it throws (memory running out during the first
// build of a big vault) is logged as index_refresh_failed and goes no further: it would end the
// program from the pool's thread. A throw inside the index's lock leaves that index poisoned.
void run_index_refresh_guarded(const std::function<void()>& refresh);
// Drops the session under "main", stops the watcher and installs an empty index.
Answer close_vault(AppState& state, std::string_view window);
// True exactly when the folder is known to be gone.
bool vault_folder_missing(std::string_view root);
Answer list_files(AppState& state, std::string_view window);

}  // namespace mf
