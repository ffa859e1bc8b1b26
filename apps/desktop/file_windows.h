#pragma once

// File windows: windows labelled "file-{n}" that work on single Markdown files outside any vault,
// each file in a tab of its own. A new file goes to the file window that exists; a second file
// window is built only when there is none. A window whose page has asked for its document
// (single_file_doc) is "ready": from then on the page itself switches tabs when told of a file
// by the event file-tab-requested; before that the core selects the tab for it.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/app.h"
#include "apps/desktop/app_state.h"
#include "core/save/document.h"

namespace mf {

inline constexpr std::string_view kFileTabRequestedEvent = "file-tab-requested";
inline constexpr std::string_view kFileWindowGoneText = "파일 창을 찾을 수 없다";

// "file-" and the next number of the state's counter (1 for the first); a number is never reused.
std::string file_window_label(AppState& state);

// Two paths name the same file when both can be examined and have the same device and inode
// (links followed); otherwise when their absolute texts are equal (ill-formed UTF-8 read as
// U+FFFD, as the page has them).
bool same_file_path(std::string_view a, std::string_view b);

// The tabs' paths as texts (ill-formed UTF-8 replaced by U+FFFD), in tab order.
std::vector<std::string> file_tab_paths(const std::vector<FileTab>& tabs);

// "{} - orvane" with the path's file name; "orvane" stands in for a name that is not valid UTF-8.
std::string file_window_title(std::string_view path);

// The path made absolute against the working folder without touching the disk: "." components
// and repeated "/" go, ".." stays for the system to resolve. Fails for an empty path.
std::expected<std::string, std::string> absolute_file_path(std::string_view path);

// The file an absolute path names, as the system resolves it: every symbolic link and "." or
// ".." component resolved (realpath). A file that does not exist keeps its name after its
// resolved folder; a path whose folder cannot be resolved either is answered unchanged.
std::string resolve_file_path(const std::string& absolute);

// Opens the file as a tab of the existing file window, or in a new one; a file that already has a
// tab is shown instead. Answers the shell's focus result.
std::expected<void, std::string> open_file_window(App& app, const std::string& path);

// The calling window's selected document; marks the window ready, whatever window calls.
std::expected<std::optional<OpenedDocument>, std::string> single_file_doc(AppState& state, std::string_view window);

std::expected<std::vector<std::string>, std::string> file_tabs(AppState& state, std::string_view window);

std::expected<std::optional<std::string>, std::string> active_file_tab(AppState& state, std::string_view window);

// Selects the tab of `path` (taken as given) and retitles the window.
std::expected<std::optional<OpenedDocument>, std::string> activate_file_tab(App& app, std::string_view window,
                                                                             std::string_view path);

// Closes the tab of `path` and answers the document of the tab selected afterwards. Closing the
// last tab leaves the window open (the page decides) and keeps its ready mark.
std::expected<std::optional<OpenedDocument>, std::string> close_file_tab(App& app, std::string_view window,
                                                                          std::string_view path);

}  // namespace mf
