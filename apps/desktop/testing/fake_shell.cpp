/*
 * Stands in for the desktop shell in tests by keeping windows in a map and writing each request
 * into a list. One mutex guards the map, the lists and the task queue, because code under test
 * calls in from its own threads while the test reads. Posted tasks stay queued until run_posted()
 * runs them on the caller's thread, and the readers hand out copies. The fail_ fields make a call
 * answer an error; they are set by the test directly, outside the mutex.
 */
#include "apps/desktop/testing/fake_shell.h"

#include <cstdlib>
#include <fstream>
#include <random>

#include "core/log/log.h"

namespace mf::testing {

bool FakeShell::has_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

std::expected<void, std::string> FakeShell::post_to_main(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  // A refused task is dropped, not queued, so posted_count() does not change.
  if (fail_post) return std::unexpected(*fail_post);
  posted_.push_back(std::move(task));
  return {};
}

// A failed build leaves no trace in either list. Building a label twice replaces the window
// record, but built_ keeps both specs.
std::expected<void, std::string> FakeShell::build_window(const WindowSpec& spec) {
  std::lock_guard lock(mutex_);
  if (fail_build) return std::unexpected(*fail_build);
  built_.push_back(spec);
  windows_[spec.label] = Window{.spec = spec, .visible = spec.visible, .title = spec.title};
  return {};
}

std::expected<void, std::string> FakeShell::unminimize(std::string_view label) {
  std::lock_guard lock(mutex_);
  // Written down before the lookup, so a call for a window that does not exist still shows up in
  // operations().
  operations_.push_back("unminimize " + std::string(label));
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(std::string("no window"));
  it->second.minimized = false;
  return {};
}

std::expected<void, std::string> FakeShell::show(std::string_view label) {
  std::lock_guard lock(mutex_);
  operations_.push_back("show " + std::string(label));
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(std::string("no window"));
  it->second.visible = true;
  return {};
}

std::expected<void, std::string> FakeShell::set_focus(std::string_view label) {
  std::lock_guard lock(mutex_);
  operations_.push_back("focus " + std::string(label));
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(std::string("no window"));
  ++it->second.focus_count;
  return {};
}

// Not written to operations_, so tests can compare the exact list of changes without the queries
// in between.
std::expected<bool, std::string> FakeShell::is_visible(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(std::string("no window"));
  return it->second.visible;
}

std::expected<void, std::string> FakeShell::set_title(std::string_view label, std::string_view title) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(std::string("no window"));
  it->second.title = std::string(title);
  return {};
}

// The label is not looked up: an event for a window that does not exist is recorded and succeeds.
// With fail_emit set, nothing is recorded.
std::expected<void, std::string> FakeShell::emit_to(std::string_view label, std::string_view event,
                                                   const nlohmann::json& payload) {
  std::lock_guard lock(mutex_);
  if (fail_emit) return std::unexpected(*fail_emit);
  events_.push_back(Event{std::string(label), std::string(event), payload});
  return {};
}

std::expected<void, std::string> FakeShell::emit_to_all(std::string_view event, const nlohmann::json& payload) {
  std::lock_guard lock(mutex_);
  if (fail_emit) return std::unexpected(*fail_emit);
  events_.push_back(Event{"*", std::string(event), payload});
  return {};
}

void FakeShell::message_dialog(std::string_view title, std::string_view text) {
  std::lock_guard lock(mutex_);
  dialogs_.push_back(Dialog{std::string(title), std::string(text)});
}

std::expected<void, std::string> FakeShell::open_file(const std::string& path) {
  std::lock_guard lock(mutex_);
  // Recorded before the failure is answered, so a test can see the attempt even when it fails.
  file_calls_.push_back("open " + path);
  if (fail_open) return std::unexpected(*fail_open);
  return {};
}

std::expected<void, std::string> FakeShell::reveal_file(const std::string& path) {
  std::lock_guard lock(mutex_);
  file_calls_.push_back("reveal " + path);
  if (fail_reveal) return std::unexpected(*fail_reveal);
  return {};
}

std::expected<void, ClipboardError> FakeShell::copy_file_to_clipboard(const std::string& path) {
  std::lock_guard lock(mutex_);
  file_calls_.push_back("clipboard " + path);
  if (fail_clipboard) return std::unexpected(*fail_clipboard);
  return {};
}

// Tasks that running tasks post are picked up in the same call, so a task that keeps posting
// itself would never let it return.
int FakeShell::run_posted() {
  int ran = 0;
  while (true) {
    std::function<void()> task;
    {
      // The lock covers only taking the task out. The task usually calls the shell again, and the
      // mutex is not recursive, so holding it during task() would deadlock.
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return ran;
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    task();
    ++ran;
  }
}

std::size_t FakeShell::posted_count() {
  std::lock_guard lock(mutex_);
  return posted_.size();
}

// Puts a window in place without touching built_, so built() still lists only what the code under
// test built.
void FakeShell::add_window(const WindowSpec& spec, bool visible) {
  std::lock_guard lock(mutex_);
  windows_[spec.label] = Window{.spec = spec, .visible = visible, .title = spec.title};
}

void FakeShell::remove_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
}

// Answers a copy, so the result does not follow later changes; ask again after run_posted().
std::optional<FakeShell::Window> FakeShell::window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::vector<WindowSpec> FakeShell::built() {
  std::lock_guard lock(mutex_);
  return built_;
}

std::vector<FakeShell::Event> FakeShell::events() {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<FakeShell::Dialog> FakeShell::dialogs() {
  std::lock_guard lock(mutex_);
  return dialogs_;
}

std::vector<std::string> FakeShell::operations() {
  std::lock_guard lock(mutex_);
  return operations_;
}

std::vector<std::string> FakeShell::file_calls() {
  std::lock_guard lock(mutex_);
  return file_calls_;
}

std::filesystem::path make_temp_folder(std::string_view prefix) {
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  while (true) {
    auto folder = base / (std::string(prefix) + "-" + std::to_string(random()));
    // create_directory answers false when the folder already exists, and then another number is
    // tried; so the folder returned is new. Other errors throw.
    if (std::filesystem::create_directory(folder)) return folder;
  }
}

void ensure_test_log() {
  // A static initialiser runs once even when several threads arrive together, and a log that is
  // already set is left as it is.
  static const bool installed = [] {
    if (global_log() == nullptr) set_global_log(make_temp_folder("mf-app-log") / "logs");
    return true;
  }();
  (void)installed;
}

}  // namespace mf::testing
