/*
 * Prepares the app's data folders, log and state, then opens a window for each Markdown file on
 * the command line, or the main window when no file opened. The first start comes through
 * setup_app and later ones through on_second_instance, and both meet in open_startup_windows.
 * Showing and focusing are queued on the main thread through ShellServices, so those steps can run
 * after the function that asked for them has returned.
 */
#include "apps/desktop/startup.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "core/base/clock.h"
#include "core/base/utf8.h"
#include "core/log/log.h"

namespace mf {

namespace {

// A non-empty HOME wins over the password database. An empty result means neither had a folder,
// which local_data_folder turns into an error.
std::string home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no size to suggest; 16384 bytes are used then.
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, so `found` must be checked too. `pw_dir`
  // points into `buffer`; the return copies it before the buffer goes.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return found->pw_dir;
  }
  return {};
}

// The final component as path rules see it: trailing "/" and "." components do not count.
std::string_view final_component(std::string_view path) {
  // Repeats because removing one ending can expose the other: "/a/b.md/./" becomes "/a/b.md/.",
  // then "/a/b.md".
  while (true) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    if (path.ends_with("/.")) {
      path.remove_suffix(2);
      continue;
    }
    break;
  }
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "." || name == ".." || name == "/") return {};
  return name;
}

// Looks at the text after the last dot, ignoring ASCII case: "notes.v2.MD" matches through "MD".
// The file itself is not consulted, so a folder with such a name matches as well.
bool has_markdown_extension(std::string_view path) {
  const std::string_view name = final_component(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;  // ".md" alone has no extension
  const std::string_view ext = name.substr(dot + 1);
  if (!is_valid_utf8(ext)) return false;
  std::string lower(ext);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "md" || lower == "markdown";
}

// An absolute `arg` replaces the base; otherwise one "/" is put between them if needed. ".."
// components are kept as they are.
std::string join_path(std::string_view base, std::string_view arg) {
  if (arg.starts_with('/') || base.empty()) return std::string(arg);
  std::string joined(base);
  if (!joined.ends_with('/')) joined.push_back('/');
  joined += arg;
  return joined;
}

}  // namespace

std::expected<std::filesystem::path, std::string> local_data_folder(std::string_view identifier) {
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask, and the home folder
  // is used.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const std::string home = home_folder();
    if (home.empty()) return std::unexpected(std::string("the local data folder cannot be resolved: no home folder"));
    base = std::filesystem::path(home) / ".local" / "share";
  }
  return base / std::string(identifier);
}

// With cwd "/home/u", the arguments "prog --automation notes.md pic.png" give just
// "/home/u/notes.md". A leading "-" marks an option, so a file called "-a.md" has to be passed as
// "./-a.md".
std::vector<std::string> startup_paths(const std::vector<std::string>& args, std::string_view cwd) {
  std::vector<std::string> paths;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!arg.empty() && arg.front() == '-') continue;
    std::string joined = join_path(cwd, arg);
    if (has_markdown_extension(joined)) paths.push_back(std::move(joined));
  }
  return paths;
}

// Fails only when the data folder cannot be resolved, before anything is changed. Window failures
// are reported by open_startup_windows itself and do not reach the caller.
std::expected<void, std::string> setup_app(App& app, const std::vector<std::string>& args,
                                           std::string_view cwd) {
  auto local = local_data_folder(app.config.identifier);
  if (!local) return std::unexpected(std::move(local.error()));
  app.local_data = *local;
  const std::filesystem::path recovery = *local / "recovery";
  const std::filesystem::path index = *local / "index";
  const std::filesystem::path logs = *local / "logs";

  // Set before the steps below so that what they log has somewhere to go.
  set_global_log(logs);
  write_log(LogLevel::Info, "app_start", fmt::format("version={}", app.config.version));

  // The retention pass runs before AppState is created over the same recovery folder.
  if (app.recovery_retention_pass) app.recovery_retention_pass(recovery);

  app.state = std::make_shared<AppState>(recovery, index);
  open_startup_windows(app, args, cwd);
  return {};
}

// A file that fails gets its own dialog and the loop goes on. One success is enough to skip the
// main window; if all fail, the main window still comes up.
void open_startup_windows(App& app, const std::vector<std::string>& args, std::string_view cwd) {
  bool opened_file = false;
  if (app.open_file_window) {
    for (const std::string& path : startup_paths(args, cwd)) {
      auto opened = app.open_file_window(app, path);
      if (opened) {
        opened_file = true;
      } else {
        app.shell.message_dialog(kOpenFailedDialogTitle,
                                 fmt::format("파일을 열지 못했습니다.\n{}\n\n{}", path, opened.error()));
      }
    }
  }
  if (opened_file) return;

  std::expected<void, std::string> result;
  // Typical of a second start without files: the existing main window is brought forward, not
  // built again.
  if (app.shell.has_window("main")) {
    result = focus_window(app, "main");
  } else if (const WindowEntry* entry = find_window_entry(app.config, "main"); entry == nullptr) {
    result = std::unexpected(std::string(kNoMainWindowEntryText));
  } else {
    const Instant start = instant_now();
    result = app.shell.build_window(entry->spec);
    if (result) {
      write_log(LogLevel::Info, "main_window_built", fmt::format("{}ms", elapsed_ms(start)));
      // The thread outlives this call, so it owns a copy of the label, while `app` is held by
      // reference and must live on.
      std::thread([&app, label = entry->spec.label] { reveal_window_later(app, label); }).detach();
    }
  }
  if (!result) report_error("window_open_failed", result.error());
}

// Success means only that the task was queued. The label is copied because the task runs later,
// and errors from a window closed meanwhile are dropped.
std::expected<void, std::string> focus_window(App& app, const std::string& label) {
  ShellServices& shell = app.shell;
  return shell.post_to_main([&shell, label] {
    (void)shell.unminimize(label);
    (void)shell.show(label);
    (void)shell.set_focus(label);
  });
}

// Sleeps on the calling thread, hence the thread made for it. A window that is already visible is
// left alone, so it does not take the focus again.
void reveal_window_later(App& app, const std::string& label) {
  std::this_thread::sleep_for(app.reveal_delay);
  ShellServices& shell = app.shell;
  (void)shell.post_to_main([&shell, label] {
    auto visible = shell.is_visible(label);
    if (visible && !*visible) {
      (void)shell.show(label);
      (void)shell.set_focus(label);
    }
  });
}

// Called from the command-line handler on the main thread; the detached thread lets the event loop
// go on while windows are opened. The arguments are moved in because the handler returns at once.
void on_second_instance(App& app, std::vector<std::string> args, std::string cwd) {
  std::thread([&app, args = std::move(args), cwd = std::move(cwd)] {
    open_startup_windows(app, args, cwd);
  }).detach();
}

}  // namespace mf
