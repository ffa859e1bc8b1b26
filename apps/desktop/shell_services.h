#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/attachments/files.h"

namespace mf {

// A window to build: the page it shows and its sizes in logical pixels.
struct WindowSpec {
  std::string label;
  std::string page = "index.html";
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool visible = false;
};

// What start-up and the commands need of the desktop shell. The GTK shell implements it; tests
// use a fake, so nothing here may assume a display.
class ShellServices {
 public:
  virtual ~ShellServices() = default;

  // Any thread.
  virtual bool has_window(std::string_view label) = 0;

  // Queues the task on the main thread; fails with the shell's text when it cannot be queued.
  virtual std::expected<void, std::string> post_to_main(std::function<void()> task) = 0;

  // Any thread: the window is built on the main thread and this returns once it exists.
  virtual std::expected<void, std::string> build_window(const WindowSpec& spec) = 0;

  // Main thread only, inside posted tasks. A window that is gone is an error.
  virtual std::expected<void, std::string> unminimize(std::string_view label) = 0;
  virtual std::expected<void, std::string> show(std::string_view label) = 0;
  virtual std::expected<void, std::string> set_focus(std::string_view label) = 0;
  virtual std::expected<bool, std::string> is_visible(std::string_view label) = 0;
  virtual std::expected<void, std::string> set_title(std::string_view label, std::string_view title) = 0;

  // Any thread. The payload reaches the page as JSON; events wait until the page is ready.
  virtual std::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                                  const nlohmann::json& payload) = 0;
  virtual std::expected<void, std::string> emit_to_all(std::string_view event,
                                                      const nlohmann::json& payload) = 0;

  // Any thread; shown without waiting for the user (informational, one OK button).
  virtual void message_dialog(std::string_view title, std::string_view text) = 0;

  // Any thread. Files handed to the desktop by absolute path, checked by the caller first (the URL
  // opener of the page is another service and keeps its own narrow scope).
  // Opens the file with the default program for its type; never runs it as a command.
  virtual std::expected<void, std::string> open_file(const std::string& path) = 0;
  // Shows the file selected in its folder in the file manager, else opens the folder.
  virtual std::expected<void, std::string> reveal_file(const std::string& path) = 0;
  // Replaces what the clipboard holds with the file, to be pasted as a file elsewhere.
  virtual std::expected<void, ClipboardError> copy_file_to_clipboard(const std::string& path) = 0;
};

}  // namespace mf
