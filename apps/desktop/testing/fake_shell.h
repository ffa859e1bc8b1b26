#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/shell_services.h"
#include "core/log/testing/log_lines.h"  // log_lines_with

namespace mf::testing {

// A shell without a display: windows are records, the main thread is whoever calls
// run_posted(), and everything the code asked for is written down.
class FakeShell final : public ShellServices {
 public:
  struct Window {
    WindowSpec spec;
    bool visible = false;
    bool minimized = false;
    int focus_count = 0;
    std::string title;
  };
  struct Event {
    std::string target;  // "*" for all windows
    std::string name;
    nlohmann::json payload;
  };
  struct Dialog {
    std::string title;
    std::string text;
  };

  bool has_window(std::string_view label) override;
  std::expected<void, std::string> post_to_main(std::function<void()> task) override;
  std::expected<void, std::string> build_window(const WindowSpec& spec) override;
  std::expected<void, std::string> unminimize(std::string_view label) override;
  std::expected<void, std::string> show(std::string_view label) override;
  std::expected<void, std::string> set_focus(std::string_view label) override;
  std::expected<bool, std::string> is_visible(std::string_view label) override;
  std::expected<void, std::string> set_title(std::string_view label, std::string_view title) override;
  std::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                          const nlohmann::json& payload) override;
  std::expected<void, std::string> emit_to_all(std::string_view event, const nlohmann::json& payload) override;
  void message_dialog(std::string_view title, std::string_view text) override;
  std::expected<void, std::string> open_file(const std::string& path) override;
  std::expected<void, std::string> reveal_file(const std::string& path) override;
  std::expected<void, ClipboardError> copy_file_to_clipboard(const std::string& path) override;

  // Runs the posted tasks in order (also those they post); answers how many ran.
  int run_posted();
  std::size_t posted_count();

  void add_window(const WindowSpec& spec, bool visible);
  // The window is gone, as after the user closed it.
  void remove_window(std::string_view label);
  std::optional<Window> window(std::string_view label);
  std::vector<WindowSpec> built();
  std::vector<Event> events();
  std::vector<Dialog> dialogs();
  // Calls of the window operations, in order: "unminimize main", "show main", "focus main".
  std::vector<std::string> operations();
  // Calls of the file services, in order: "open /abs/x.pdf", "reveal ...", "clipboard ...".
  std::vector<std::string> file_calls();

  std::optional<std::string> fail_build;  // the build error to answer
  std::optional<std::string> fail_post;   // the post error to answer
  std::optional<std::string> fail_emit;   // the event error to answer
  std::optional<std::string> fail_open;   // the file-opening error to answer
  std::optional<std::string> fail_reveal;  // the reveal error to answer
  std::optional<ClipboardError> fail_clipboard;

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  std::map<std::string, Window, std::less<>> windows_;
  std::vector<WindowSpec> built_;
  std::vector<Event> events_;
  std::vector<Dialog> dialogs_;
  std::vector<std::string> operations_;
  std::vector<std::string> file_calls_;
};

// The process's daily log for tests: set once, in a temporary folder, unless something set it
// before (start-up sets it to its own logs folder).
void ensure_test_log();


// A fresh empty folder below the system's temporary folder.
std::filesystem::path make_temp_folder(std::string_view prefix);

}  // namespace mf::testing
