/*
 * Opens single files as tabs of labelled windows and answers which tab a window has selected. The
 * shared state is a registry of tab lists, selected indexes and ready marks, looked up by window
 * label; the public functions that use it take its lock, while the helpers select_tab and
 * selected_tab expect it to be held. Opening a file makes its path absolute, resolves links and
 * looks for a tab of the same file; only when there is none does it load a session and reuse or
 * build a window. The lock is not held while the file is loaded or while opening calls the shell.
 */
#include "apps/desktop/file_windows.h"

#include <climits>
#include <cstdlib>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "apps/desktop/startup.h"
#include "core/base/utf8.h"
#include "core/platform/fs.h"
#include "core/session/session.h"
#include "core/storage/recovery.h"
#include "core/vault/chars.h"
#include "core/vault/path.h"
#include "core/workspace/storage.h"

namespace mf {

namespace {

// A path with what same_file_path compares: the file's identity when it can be examined, else
// the absolute text.
struct PathIdentity {
  std::string text;
  // Empty when the file cannot be examined, and for an empty path; the text is then all there is
  // to compare.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> device_inode;
};

PathIdentity identify(std::string_view path) {
  PathIdentity identity;
  auto absolute = absolute_file_path(path);
  const std::string text = absolute ? std::move(*absolute) : std::string(path);
  if (!path.empty()) {
    // The file is examined by the text before replacement, because the form with U+FFFD would name
    // another file.
    if (auto st = default_fs().stat(text)) identity.device_inode = std::pair{st->dev, st->ino};
  }
  // As the page has the texts: it knows a path that is not UTF-8 only with U+FFFD in it.
  identity.text = chars::lossy(text);
  return identity;
}

bool same_file(const PathIdentity& a, const PathIdentity& b) {
  // The inode matches a hard link under another name. When either side cannot be examined the
  // texts decide, so the tab of a deleted file can still be found by its path.
  if (a.device_inode && b.device_inode) return *a.device_inode == *b.device_inode;
  return a.text == b.text;
}

std::string_view file_name_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<OpenedDocument> document_of(const WindowSession& session) {
  if (!session.document) return std::nullopt;
  // The answer is used after the registry lock is released, so it is a clone and not a reference
  // into the session.
  return clone_document(*session.document);
}

// Finds the label as a string_view and erases by iterator, so no std::string has to be made. It
// serves the maps and the ready set alike, and an absent label is no error.
template <class Map>
void erase_label(Map& map, std::string_view label) {
  if (auto it = map.find(label); it != map.end()) map.erase(it);
}

// The index of the first tab that is the same file as `path`.
std::optional<std::size_t> find_tab(const std::vector<FileTab>& tabs, const PathIdentity& path) {
  // Each tab is identified afresh, so a file replaced since its tab was opened is compared by its
  // present inode.
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    if (same_file(identify(tabs[i].path), path)) return i;
  }
  return std::nullopt;
}

// The tab the window's selection names, if there is one.
const FileTab* selected_tab(const WindowRegistry& registry, std::string_view window) {
  auto active = registry.active_tabs.find(window);
  auto tabs = registry.tab_lists.find(window);
  // An index past the end counts as no selection, which keeps the pointer below inside the vector.
  // Callers must use that pointer before they release the lock.
  if (active == registry.active_tabs.end() || tabs == registry.tab_lists.end() ||
      active->second >= tabs->second.size()) {
    return nullptr;
  }
  return &tabs->second[active->second];
}

// Selects the window's tab, posts the window's new title to the main thread and answers the
// tab's document. Runs under the registry lock; the selection stays when posting fails.
std::expected<std::optional<OpenedDocument>, std::string> select_tab(App& app, WindowRegistry& registry,
                                                                     std::string_view window, std::size_t index) {
  // The index must lie within the window's list: activate_file_tab gets it from find_tab, and
  // close_file_tab clamps it.
  registry.active_tabs[std::string(window)] = index;
  const FileTab& tab = registry.tab_lists.find(window)->second[index];
  ShellServices& shell = app.shell;
  // The task may run after the tab is gone, so it owns the label and the title; only the shell is
  // held by reference.
  auto posted = shell.post_to_main([&shell, label = std::string(window), title = file_window_title(tab.path)] {
    (void)shell.set_title(label, title);
  });
  if (!posted) return std::unexpected(std::move(posted.error()));
  return document_of(tab.session);
}

}  // namespace

std::string file_window_label(AppState& state) {
  return fmt::format("file-{}", state.take_file_window_number());
}

bool same_file_path(std::string_view a, std::string_view b) { return same_file(identify(a), identify(b)); }

std::vector<std::string> file_tab_paths(const std::vector<FileTab>& tabs) {
  std::vector<std::string> paths;
  paths.reserve(tabs.size());
  for (const FileTab& tab : tabs) paths.push_back(chars::lossy(tab.path));
  return paths;
}

std::string file_window_title(std::string_view path) {
  const std::string_view name = file_name_of(path);
  // A path that ends in a slash has an empty name; like an ill-formed one it gives the product
  // name on both sides of the dash.
  return fmt::format("{} - {}", !name.empty() && is_valid_utf8(name) ? name : kProductName, kProductName);
}

std::expected<std::string, std::string> absolute_file_path(std::string_view path) {
  if (path.empty()) return std::unexpected(std::string("cannot make an empty path absolute"));
  std::string joined;
  if (path.front() != '/') {
    auto cwd = default_fs().current_dir();
    if (!cwd) return std::unexpected(cwd.error().message());
    joined = *cwd + "/";
  }
  joined += path;

  std::string out;
  std::size_t pos = 0;
  // Rebuilds the path part by part with one slash before each: /a//b/./c.md splits into a,
  // nothing, b, a dot and c.md, and comes out as /a/b/c.md. The last part ends at the size, so pos
  // then passes it and the loop stops.
  while (pos < joined.size()) {
    std::size_t end = joined.find('/', pos);
    if (end == std::string::npos) end = joined.size();
    const std::string_view part = std::string_view(joined).substr(pos, end - pos);
    if (!part.empty() && part != ".") {
      out += '/';
      out += part;
    }
    pos = end + 1;
  }
  // A path that ends in a separator names a folder: keep the mark so it has no file name.
  if (out.empty() || joined.ends_with('/')) out += '/';
  // Only the last character decides about the mark: /a/c.md/ keeps its slash, while /a/c.md/. ends
  // in a dot and becomes /a/c.md.
  return out;
}

std::string resolve_file_path(const std::string& absolute) {
  auto real = [](const std::string& path) -> std::optional<std::string> {
    // realpath may write up to PATH_MAX bytes into a buffer the caller supplies, so it must not be
    // smaller.
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
    return std::string(buffer);
  };
  if (auto whole = real(absolute)) return std::move(*whole);
  const std::size_t slash = absolute.rfind('/');
  if (slash == std::string::npos || slash + 1 == absolute.size()) return absolute;
  // realpath fails when the file itself is missing, so the folder is tried alone. For a file right
  // under the root the substring would be empty, hence the explicit "/".
  auto folder = real(slash == 0 ? std::string("/") : absolute.substr(0, slash));
  if (!folder) return absolute;
  if (*folder != "/") *folder += '/';
  return *folder + absolute.substr(slash + 1);
}

std::expected<void, std::string> open_file_window(App& app, const std::string& path) {
  AppState& state = *app.state;
  auto absolute = absolute_file_path(path);
  if (!absolute) return std::unexpected(std::move(absolute.error()));
  auto split = [](const std::string& file_path) {
    const std::size_t slash = file_path.rfind('/');
    return std::pair{slash == 0 ? std::string("/") : file_path.substr(0, slash), file_path.substr(slash + 1)};
  };
  auto usable_name = [](const std::string& name) { return !name.empty() && name != ".." && is_valid_utf8(name); };
  // Checked before resolving, because realpath drops a trailing slash and turns a final ".." into
  // a folder's own name, which would then pass for a file name.
  if (!usable_name(split(*absolute).second)) {
    return std::unexpected(fmt::format("파일 경로가 아니다: {}", chars::lossy(*absolute)));
  }
  // One resolution serves the tab, its identity, what is shown and where saves go: a link's
  // target is opened (a save would otherwise put a plain file in the link's place), and ".."
  // after a link means what the system makes of it.
  const std::string file_path = resolve_file_path(*absolute);
  const auto [parent, name] = split(file_path);
  // Checked again, because a link's target can have a name the link itself does not show, one that
  // is not valid UTF-8 for instance.
  if (!usable_name(name)) return std::unexpected(fmt::format("파일 경로가 아니다: {}", chars::lossy(file_path)));
  const PathIdentity wanted = identify(file_path);

  // A file that already has a tab is shown, not opened again.
  struct Match {
    // Copies, because they are used after the lock is released.
    std::string label;
    std::string tab_path;
    bool ready = false;
  };
  std::optional<Match> match;
  {
    auto guard = state.lock_registry();
    if (!guard) return std::unexpected(std::move(guard.error()));
    WindowRegistry& registry = **guard;
    for (const auto& [label, tabs] : registry.tab_lists) {
      const auto index = find_tab(tabs, wanted);
      if (!index) continue;
      const bool ready = registry.ready_file_windows.contains(label);
      // A page that is not ready gets this tab when it calls single_file_doc, so it needs no
      // event.
      if (!ready) registry.active_tabs[label] = *index;
      match = Match{label, tabs[*index].path, ready};
      break;
    }
  }
  if (match) {
    if (app.shell.has_window(match->label)) {
      if (match->ready) {
        // The tab's own path, so the page can select it among the paths of file_tabs.
        auto sent = app.shell.emit_to(match->label, kFileTabRequestedEvent, chars::lossy(match->tab_path));
        if (!sent) return sent;
      }
      return focus_window(app, match->label);
    }
    // The window is on its way out: forget it now and open the file afresh.
    if (auto guard = state.lock_registry()) {
      WindowRegistry& registry = **guard;
      // The tab list has to go before a label is chosen further down, or the new tab could join
      // this window again.
      erase_label(registry.tab_lists, match->label);
      erase_label(registry.active_tabs, match->label);
      erase_label(registry.ready_file_windows, match->label);
    }
  }

  // Nothing from here to open_file_session touches the registry, so a missing folder, a failing
  // recovery store or an unreadable file leaves no tab behind.
  auto storage = check_vault_folder(parent);
  if (!storage) return std::unexpected(error_text(storage.error()));
  auto store = open_recovery_store(state.recovery_dir().string());
  if (!store) return std::unexpected(error_text(store.error()));
  // Only the name is parsed as a vault path: the file's folder takes the vault's place for this
  // session.
  auto file = parse_vault_path(name);
  if (!file) return std::unexpected(error_text(file.error()));
  auto opened = open_file_session(
      std::move(*storage), std::move(*store), state.clock().now(), parent, std::move(*file),
      [](WindowSession& session, const VaultPath& note) { return load_document(session, note); }, state.clock());
  if (!opened) return std::unexpected(error_text(opened.error()));

  std::string label;
  bool existing_window = false;
  {
    auto guard = state.lock_registry();
    if (!guard) return std::unexpected(std::move(guard.error()));
    WindowRegistry& registry = **guard;
    label = registry.tab_lists.empty() ? file_window_label(state) : registry.tab_lists.begin()->first;
    // A fresh label gets an empty list here. close_file_tab removes a list that runs empty, so an
    // empty one means that the window is still to be built.
    std::vector<FileTab>& tabs = registry.tab_lists[label];
    existing_window = !tabs.empty();
    // Registered before the window is built, so that its page finds the tab when it asks for its
    // document.
    tabs.push_back(FileTab{std::move(opened->first), file_path});
    if (!existing_window) {
      registry.active_tabs[label] = 0;
    } else if (!registry.ready_file_windows.contains(label)) {
      registry.active_tabs[label] = tabs.size() - 1;
    }
  }

  if (existing_window) {
    // The tab was added above and stays in the list when this check or the event fails.
    if (!app.shell.has_window(label)) return std::unexpected(std::string(kFileWindowGoneText));
    auto sent = app.shell.emit_to(label, kFileTabRequestedEvent, chars::lossy(file_path));
    if (!sent) return sent;
    return focus_window(app, label);
  }

  const WindowSpec spec{.label = label,
                        .page = "index.html",
                        .title = file_window_title(file_path),
                        .width = 900,
                        .height = 820,
                        .min_width = 480,
                        .min_height = 360,
                        .visible = false};
  auto built = app.shell.build_window(spec);
  if (!built) {
    // The label was registered before the build, so a failed build must release it. Its number
    // stays spent: after file-1 fails, the next window is file-2.
    release_window(app.state, label);
    return built;
  }
  return focus_window(app, label);
}

std::expected<std::optional<OpenedDocument>, std::string> single_file_doc(AppState& state, std::string_view window) {
  auto guard = state.lock_registry();
  if (!guard) return std::unexpected(std::move(guard.error()));
  (*guard)->ready_file_windows.emplace(window);
  // The ready mark and this lookup share one lock, so a file opened at the same moment is either
  // selected already or announced to the page by the event.
  const FileTab* tab = selected_tab(**guard, window);
  if (tab == nullptr) return std::nullopt;
  return document_of(tab->session);
}

std::expected<std::vector<std::string>, std::string> file_tabs(AppState& state, std::string_view window) {
  auto guard = state.lock_registry();
  if (!guard) return std::unexpected(std::move(guard.error()));
  auto tabs = (*guard)->tab_lists.find(window);
  if (tabs == (*guard)->tab_lists.end()) return std::vector<std::string>{};
  return file_tab_paths(tabs->second);
}

std::expected<std::optional<std::string>, std::string> active_file_tab(AppState& state, std::string_view window) {
  auto guard = state.lock_registry();
  if (!guard) return std::unexpected(std::move(guard.error()));
  const FileTab* tab = selected_tab(**guard, window);
  if (tab == nullptr) return std::nullopt;
  return chars::lossy(tab->path);
}

std::expected<std::optional<OpenedDocument>, std::string> activate_file_tab(App& app, std::string_view window,
                                                                             std::string_view path) {
  auto guard = app.state->lock_registry();
  if (!guard) return std::unexpected(std::move(guard.error()));
  WindowRegistry& registry = **guard;
  auto tabs = registry.tab_lists.find(window);
  if (tabs == registry.tab_lists.end()) return std::unexpected(std::string(kNoFileTabText));
  // A path the page knows with U+FFFD in it usually names nothing on disk; it is then matched by
  // its text.
  const auto index = find_tab(tabs->second, identify(path));
  if (!index) return std::unexpected(std::string(kNoFileTabText));
  return select_tab(app, registry, window, *index);
}

std::expected<std::optional<OpenedDocument>, std::string> close_file_tab(App& app, std::string_view window,
                                                                          std::string_view path) {
  auto guard = app.state->lock_registry();
  if (!guard) return std::unexpected(std::move(guard.error()));
  WindowRegistry& registry = **guard;
  const auto active_entry = registry.active_tabs.find(window);
  // Read before the tab is removed: active and closed are both positions in the old list.
  const std::size_t active = active_entry == registry.active_tabs.end() ? 0 : active_entry->second;
  auto tabs = registry.tab_lists.find(window);
  if (tabs == registry.tab_lists.end()) return std::unexpected(std::string(kNoFileTabText));
  const auto index = find_tab(tabs->second, identify(path));
  if (!index) return std::unexpected(std::string(kNoFileTabText));
  const std::size_t closed = *index;
  tabs->second.erase(tabs->second.begin() + static_cast<std::ptrdiff_t>(closed));
  const std::size_t left = tabs->second.size();
  if (left == 0) {
    // An empty list left behind would make open_file_window take this window for one to join.
    registry.tab_lists.erase(tabs);
    erase_label(registry.active_tabs, window);
    return std::nullopt;
  }
  // With a, b, c open and b selected at 1, closing b leaves a, c and selects c, now at 1; closing
  // a moves b to 0; closing c changes nothing. Closing c while it is selected at 2 gives min(2,
  // 1), which is b.
  std::size_t selected = active;
  if (closed == active) {
    selected = std::min(active, left - 1);
  } else if (closed < active) {
    // closed is below active here, so active is at least 1 and the subtraction cannot wrap.
    selected = active - 1;
  }
  // An index left past the end by earlier changes must not select a tab that is not there.
  return select_tab(app, registry, window, std::min(selected, left - 1));
}

}  // namespace mf
