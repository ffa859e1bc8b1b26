#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/app.h"

namespace mf {

inline constexpr std::string_view kNoMainWindowEntryText = "서재 창 설정이 없다";
inline constexpr std::string_view kOpenFailedDialogTitle = "orvane";

// $XDG_DATA_HOME (when absolute) or ~/.local/share, joined with the identifier.
std::expected<std::filesystem::path, std::string> local_data_folder(std::string_view identifier);

// The Markdown files a command line names, in order: every argument after the program name that
// does not begin with "-", joined onto `cwd`, whose extension is md or markdown in any case.
std::vector<std::string> startup_paths(const std::vector<std::string>& args, std::string_view cwd);

// The start-up hook: folders, the daily log, the retention pass, AppState, then the windows of
// the command line. An error stops start-up before any window opens.
std::expected<void, std::string> setup_app(App& app, const std::vector<std::string>& args,
                                           std::string_view cwd);

// Opens the command line's Markdown files, or else brings up the vault window `main`. Every
// failure is reported by itself.
void open_startup_windows(App& app, const std::vector<std::string>& args, std::string_view cwd);

// Posts un-minimise, show and focus of the window to the main thread.
std::expected<void, std::string> focus_window(App& app, const std::string& label);

// Body of the thread started after `main` was built: shows it after the delay when still hidden.
void reveal_window_later(App& app, const std::string& label);

// A second start's command line: handled on a new thread like a first start; returns at once.
void on_second_instance(App& app, std::vector<std::string> args, std::string cwd);

}  // namespace mf
