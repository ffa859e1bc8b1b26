#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "apps/desktop/app.h"
#include "apps/desktop/dispatcher.h"
#include "apps/desktop/hosting.h"
#include "apps/desktop/shell_services.h"

namespace mf {

struct ShellOptions {
  bool automation = false;        // WebDriver may drive the program
  bool console_to_stdout = false;  // MIREFOLIO_CONSOLE=1
  bool developer_extras = false;
  std::string chooser_answers;     // MIREFOLIO_TEST_CHOOSER, automation mode only
  std::string print_answers;       // MIREFOLIO_TEST_PRINT, automation mode only
  std::string call_trace;          // MIREFOLIO_TEST_CALL_TRACE, automation mode only: a line per call
};

// One window of the program and what the shell keeps about it. Main thread only.
class GtkShell;

struct ShellWindow {
  GtkShell* shell = nullptr;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  GtkCssProvider* background = nullptr;
  bool page_ready = false;  // the page called events_ready since its last load began
  std::vector<std::pair<std::string, std::string>> queued_events;  // name, payload JSON
  GdkWindowState state = GdkWindowState(0);
  int last_x = INT_MIN, last_y = INT_MIN, last_width = -1, last_height = -1;
  bool given_to_automation = false;
};

// The GTK 3 + WebKitGTK implementation of the shell's services.
class GtkShell final : public ShellServices {
 public:
  GtkShell(GtkApplication* application, const HostingConfiguration& config, ShellOptions options);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // The application handle and the dispatcher exist after the shell; both outlive it.
  void attach(App& app, Dispatcher& dispatcher);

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
  std::expected<void, std::string> emit_to_all(std::string_view event,
                                              const nlohmann::json& payload) override;
  void message_dialog(std::string_view title, std::string_view text) override;
  std::expected<void, std::string> open_file(const std::string& path) override;
  std::expected<void, std::string> reveal_file(const std::string& path) override;
  std::expected<void, ClipboardError> copy_file_to_clipboard(const std::string& path) override;

  // Main thread.
  ShellWindow* find(std::string_view label);
  ShellWindow* window_for_view(WebKitWebView* view);
  void events_ready(ShellWindow& window);
  // Window events are dropped while the page is not ready.
  void send_window_event(ShellWindow& window, std::string_view event, const nlohmann::json& payload);
  void close_request(ShellWindow& window);
  void window_destroyed(ShellWindow* window);
  void page_load_started(ShellWindow& window);
  void on_automation_started(WebKitAutomationSession* session);
  WebKitWebView* automation_web_view();

  App& app() { return *app_; }
  Dispatcher& dispatcher() { return *dispatcher_; }
  const HostingConfiguration& config() const { return config_; }
  const ShellOptions& options() const { return options_; }
  WebKitWebContext* web_context() { return context_; }

  // The theme GTK had at start-up, for set_theme(null).
  bool system_prefers_dark() const { return system_prefers_dark_; }

 private:
  // Runs `op` on the window with the label, or answers that it is gone.
  template <class Op>
  auto on_window(std::string_view label, Op&& op)
      -> std::expected<std::invoke_result_t<Op&, ShellWindow&>, std::string>;
  std::expected<void, std::string> build_now(const WindowSpec& spec);
  void ensure_web_context();
  void deliver(ShellWindow& window, std::string_view event, std::string_view payload_json);

  GtkApplication* application_;
  const HostingConfiguration& config_;
  ShellOptions options_;
  App* app_ = nullptr;
  Dispatcher* dispatcher_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  bool system_prefers_dark_ = false;

  std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> windows_;  // main thread
  std::mutex labels_mutex_;
  std::set<std::string, std::less<>> labels_;  // any thread
};

// True on the thread that runs the event loop.
bool on_main_thread();

}  // namespace mf
