/*
 * Runs the program's GTK windows, each holding a WebKit view that shows one of the app's pages.
 * GTK and WebKit signals land in free functions that get the ShellWindow record, or the shell
 * itself, as user data and answer on the spot or pass the matter to GtkShell. The window map
 * belongs to the main thread, so work from other threads is posted to the main loop, while a label
 * set behind a mutex answers has_window anywhere. Events reach a page through deliver, at once or
 * after waiting in the window's queue until events_ready. attach must come before the first window
 * is built.
 */
#include "apps/desktop/shell/gtk_shell.h"

#include <future>

#include <fmt/format.h>

#include "apps/desktop/shell/bridge.h"
#include "apps/desktop/shell/clipboard.h"
#include "apps/desktop/shell/dev_server.h"
#include "apps/desktop/shell/file_services.h"
#include "core/log/log.h"

namespace mf {

namespace {

gboolean run_posted_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // Removing the source makes the task run once; keeping it would run the same task again on each
  // turn of the loop.
  return G_SOURCE_REMOVE;
}

// GLib calls this when the idle source goes away, whether or not the task has run, so the function
// object is freed either way.
void delete_posted_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

std::string missing_window_text(std::string_view label) {
  return fmt::format("window not found: {}", label);
}

// TRUE tells WebKit that the decision was made here; FALSE leaves it to WebKit's default handling.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      // A request without an address is treated like a foreign one and refused.
      const char* uri = webkit_uri_request_get_uri(request);
      // The web view never leaves the application's own page.
      if (uri != nullptr && is_app_page_uri(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    // Asking for a new window fails whatever the address is, even for one of the application's own
    // pages.
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    // Decisions about responses end up here and keep WebKit's default behaviour.
    default:
      return FALSE;
  }
}

// Denies whatever the page asks for; TRUE keeps WebKit's default handler from deciding again.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// Null tells WebKit that no view was made, so a script's window.open opens nothing.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The web view's own menu keeps editing and spelling, not opening or saving what a link names.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  // The loop walks a copy because webkit_context_menu_remove changes the menu's own list, which
  // would pull the current node from under it.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* item = items; item != nullptr; item = item->next) {
    auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
    switch (webkit_context_menu_item_get_stock_action(entry)) {
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
        webkit_context_menu_remove(menu, entry);
        break;
      // Entries not listed above, such as copy and paste, stay in the menu.
      default:
        break;
    }
  }
  // Frees only the copied list nodes; the entries belong to the menu.
  g_list_free(items);
  // FALSE lets WebKit show what is left of the menu; TRUE would suppress it.
  return FALSE;
}

// The program never downloads anything.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

// Only the start of a load matters here. The new document has no event dispatcher yet, so the
// window counts as not ready until that page calls events_ready.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) window->shell->page_load_started(*window);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  // With the page gone, emitted events go to the queue instead of a dead process, and
  // on_delete_event closes the window without asking the page.
  window->page_ready = false;
  write_log(LogLevel::Error, "web_process_terminated",
            fmt::format("window={} reason={}", window->label,
                        reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "other"));
}

// The page itself asked to close (window.close(), or the automation driver closing its window).
void on_view_close(WebKitWebView*, gpointer data) {
  gtk_widget_destroy(GTK_WIDGET(static_cast<ShellWindow*>(data)->window));
}

// TRUE keeps the window open while the page decides what to do with window-close-requested; FALSE
// lets GTK destroy it at once.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  // A page that is not there, or hangs, cannot decide: the window closes.
  if (!window->page_ready || !webkit_web_view_get_is_web_process_responsive(window->view)) return FALSE;
  window->shell->close_request(*window);
  return TRUE;
}

// window_destroyed frees the record, so nothing may use `window` after that call.
void on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  window->shell->window_destroyed(window);
}

// Keeps the latest state bits in the record, where the window_state host operation reads its
// fullscreen and minimized flags.
gboolean on_window_state_event(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<ShellWindow*>(data)->state = event->new_window_state;
  return FALSE;
}

// One signal reports both moves and resizes, so the last geometry tells them apart. A window of
// 800x600 going from (10, 20) to (50, 20) sends only window-moved. The first event counts as both,
// because the record starts at INT_MIN and -1.
gboolean on_configure_event(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  const bool moved = event->x != window->last_x || event->y != window->last_y;
  const bool resized = event->width != window->last_width || event->height != window->last_height;
  window->last_x = event->x;
  window->last_y = event->y;
  window->last_width = event->width;
  window->last_height = event->height;
  // The payload is null: the event says that something changed, and the new numbers have to be
  // asked for.
  if (moved) window->shell->send_window_event(*window, "window-moved", nullptr);
  if (resized) window->shell->send_window_event(*window, "window-resized", nullptr);
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  window->shell->send_window_event(*window, "window-focus-changed", {{"focused", true}});
  // FALSE lets GTK's own handler run next, which it needs to pass the keyboard focus on inside the
  // window.
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  window->shell->send_window_event(*window, "window-focus-changed", {{"focused", false}});
  return FALSE;
}

// The signal comes from the web context and not from a window, so `data` is the shell here.
void on_automation_started_signal(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  static_cast<GtkShell*>(data)->on_automation_started(session);
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<GtkShell*>(data)->automation_web_view();
}

// Finishing the call hands over its value or its error, and both must be released here. Sending an
// event is one-way, so neither goes back to the sender.
void on_dispatch_finished(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);
}

}  // namespace

// Tests ownership of the default main context, not the identity of a thread, so it is false
// everywhere until some thread holds or runs that loop. build_window and copy_file_to_clipboard
// ask it first, because the loop's own thread would wait forever for a task it posted to itself.
bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

// Does no GTK or WebKit work yet. The configuration is kept by reference and the application as a
// plain pointer, so both must outlive the shell.
GtkShell::GtkShell(GtkApplication* application, const HostingConfiguration& config, ShellOptions options)
    : application_(application), config_(config), options_(std::move(options)) {}

// The context is still null if no window was ever built.
GtkShell::~GtkShell() {
  if (context_ != nullptr) g_object_unref(context_);
}

// Keeps plain pointers and takes no ownership. ensure_web_context reads the data folder from the
// application, and window_destroyed reads its state.
void GtkShell::attach(App& app, Dispatcher& dispatcher) {
  app_ = &app;
  dispatcher_ = &dispatcher;
}

// Makes the one web context that the windows share, on the first build; later calls return at
// once.
void GtkShell::ensure_web_context() {
  if (context_ != nullptr) return;
  // GTK writes a gboolean, which is an int, so the value passes through a local; written straight
  // into the bool member it would run past its end.
  gboolean prefers_dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefers_dark, nullptr);
  // Read before any window exists, so no page has been able to change the setting through
  // set_theme yet.
  system_prefers_dark_ = prefers_dark;

  // The page's local storage and caches live in the local data folder, like everything else.
  const std::filesystem::path base = app_->local_data / "webview";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", (base / "data").c_str(), "base-cache-directory", (base / "cache").c_str(),
      nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  // The context holds its own reference to the manager, so this one can go.
  g_object_unref(manager);
  // A configured development server changes who answers app: requests, while the pages keep the
  // same addresses. The handlers get the shell as user data.
  webkit_web_context_register_uri_scheme(
      context_, "app", config_.development_server.empty() ? handle_app_scheme_request : handle_dev_scheme_request,
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // Has WebKit rank app: with https, so that its resources do not count as mixed content.
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  g_signal_connect(context_, "download-started", G_CALLBACK(on_download_started), nullptr);
  // Without this permission on the context, a driver's request for a session is not accepted.
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started_signal), this);
  }
}

// Labels enter the set after the window map and leave it after the map, so the two can differ for
// a moment during a build or a close.
bool GtkShell::has_window(std::string_view label) {
  std::lock_guard lock(labels_mutex_);
  return labels_.contains(label);
}

// Queues the task and returns without waiting, even on the main thread, so the task never runs
// inside this call. Tasks of equal priority run in the order they were posted, which keeps events
// emitted one after another in order.
std::expected<void, std::string> GtkShell::post_to_main(std::function<void()> task) {
  // GLib's usual idle priority is lower than this one and would let a busy loop hold the tasks
  // back.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted_task, new std::function<void()>(std::move(task)),
                  delete_posted_task);
  return {};
}

// On the main thread the window is built directly. On another thread the caller blocks until the
// main loop has built it; the lambda can take `spec` and `built` by reference because this frame
// stays alive while it waits.
std::expected<void, std::string> GtkShell::build_window(const WindowSpec& spec) {
  if (on_main_thread()) return build_now(spec);
  std::promise<std::expected<void, std::string>> built;
  auto future = built.get_future();
  post_to_main([this, &spec, &built] { built.set_value(build_now(spec)); });
  return future.get();
}

// Main thread only. A label already in use is refused before anything is created or changed.
std::expected<void, std::string> GtkShell::build_now(const WindowSpec& spec) {
  if (windows_.contains(spec.label)) {
    return std::unexpected(fmt::format("a window labelled `{}` already exists", spec.label));
  }
  ensure_web_context();

  // Each window has its own content manager, because the script added to it carries that window's
  // label.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Doubled braces are fmt's way to write one brace. Passing the label through JSON quotes and
  // escapes it, so a label a"b turns into the valid script string "a\"b". The frozen, read-only
  // property keeps the page from changing its label later.
  const std::string label_script = fmt::format(
      "Object.defineProperty(window, '__mirefolioWindow', "
      "{{value: Object.freeze({{label: {}}}), writable: false, configurable: false}});",
      nlohmann::json(spec.label).dump());
  // Injecting at document start makes the label available before the page's own scripts run;
  // frames inside the page do not get it.
  WebKitUserScript* script = webkit_user_script_new(label_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                    nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", options_.developer_extras, "enable-write-console-messages-to-stdout",
      options_.console_to_stdout, "javascript-can-open-windows-automatically", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, nullptr);
  // The context, the content manager and the automation flag can be set only while the view is
  // constructed, hence g_object_new.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                            "user-content-manager", content, "settings", settings,
                                            "is-controlled-by-automation", options_.automation, nullptr));
  // The view keeps its own references to both objects.
  g_object_unref(content);
  g_object_unref(settings);

  GtkWidget* window = gtk_application_window_new(application_);
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
  GdkGeometry hints{};
  hints.min_width = spec.min_width;
  hints.min_height = spec.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  // Adding the view sinks its floating reference, so the window owns it and destroying the window
  // releases it.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  auto record = std::make_unique<ShellWindow>();
  record->shell = this;
  record->label = spec.label;
  record->window = GTK_WINDOW(window);
  record->view = view;
  // This address is the user data of the handlers connected below. The map owns the record, so the
  // address holds until window_destroyed erases it.
  ShellWindow* data = record.get();
  windows_.emplace(spec.label, std::move(record));
  {
    std::lock_guard lock(labels_mutex_);
    labels_.insert(spec.label);
  }

  // Passing the same pointer to each handler lets window_destroyed disconnect them by that pointer
  // alone.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), data);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), data);
  g_signal_connect(view, "create", G_CALLBACK(on_create), data);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), data);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), data);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), data);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), data);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), data);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), data);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state_event), data);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure_event), data);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), data);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), data);

  // The load starts after the handlers are connected, so the policy and load handlers see the
  // first page as well.
  webkit_web_view_load_uri(view, fmt::format("{}/{}", kAppOrigin, spec.page).c_str());
  if (spec.visible) {
    gtk_widget_show(window);
  } else {
    // A window that starts hidden gets its native window and the web view's drawing surface
    // now, while the page loads, so that the page's show costs only the map.
    gtk_widget_realize(window);
  }
  return {};
}

// Finds the window and wraps the result of `op`. A void `op` has no value to return, so it gets a
// branch of its own that answers an empty success. The lookup takes no lock and does not change
// threads, so callers must be on the main thread.
template <class Op>
auto GtkShell::on_window(std::string_view label, Op&& op) -> std::expected<std::invoke_result_t<Op&, ShellWindow&>, std::string> {
  ShellWindow* window = find(label);
  if (window == nullptr) return std::unexpected(missing_window_text(label));
  if constexpr (std::is_void_v<std::invoke_result_t<Op&, ShellWindow&>>) {
    op(*window);
    return {};
  } else {
    return op(*window);
  }
}

std::expected<void, std::string> GtkShell::unminimize(std::string_view label) {
  return on_window(label, [](ShellWindow& w) { gtk_window_deiconify(w.window); });
}

std::expected<void, std::string> GtkShell::show(std::string_view label) {
  return on_window(label, [](ShellWindow& w) { gtk_widget_show(GTK_WIDGET(w.window)); });
}

// Presenting also shows a hidden window and restores a minimized one.
std::expected<void, std::string> GtkShell::set_focus(std::string_view label) {
  return on_window(label, [](ShellWindow& w) { gtk_window_present(w.window); });
}

// Reports GTK's visible flag, which stays true while the window is minimized.
std::expected<bool, std::string> GtkShell::is_visible(std::string_view label) {
  return on_window(label, [](ShellWindow& w) { return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w.window))); });
}

std::expected<void, std::string> GtkShell::set_title(std::string_view label, std::string_view title) {
  // The copy supplies the terminating null that GTK needs and a string_view need not have.
  return on_window(label, [&](ShellWindow& w) { gtk_window_set_title(w.window, std::string(title).c_str()); });
}

// The task outlives this call, so the strings are copied and the payload is turned into text on
// the caller's side. Success means posted, not delivered: if the window is gone when the task
// runs, the event is dropped.
std::expected<void, std::string> GtkShell::emit_to(std::string_view label, std::string_view event,
                                                  const nlohmann::json& payload) {
  return post_to_main([this, label = std::string(label), event = std::string(event),
                       payload = payload.dump()] {
    ShellWindow* window = find(label);
    if (window == nullptr) return;
    if (window->page_ready) {
      deliver(*window, event, payload);
    } else {
      // events_ready sends these in the order they were queued.
      window->queued_events.emplace_back(event, payload);
    }
  });
}

// The map is read inside the task, so the event goes to the windows that exist when the task runs,
// which may differ from those at the time of the call.
std::expected<void, std::string> GtkShell::emit_to_all(std::string_view event, const nlohmann::json& payload) {
  return post_to_main([this, event = std::string(event), payload = payload.dump()] {
    for (auto& [label, window] : windows_) {
      if (window->page_ready) {
        deliver(*window, event, payload);
      } else {
        window->queued_events.emplace_back(event, payload);
      }
    }
  });
}

void GtkShell::message_dialog(std::string_view title, std::string_view text) {
  post_to_main([this, title = std::string(title), text = std::string(text)] {
    // The text goes in through "%s", so a percent sign in it is not read as a format.
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // While the dialog is open it counts as one of the application's windows and keeps the program
    // running.
    gtk_window_set_application(GTK_WINDOW(dialog), application_);
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
  });
}

std::expected<void, std::string> GtkShell::open_file(const std::string& path) {
  return open_with_default_program(path);
}

std::expected<void, std::string> GtkShell::reveal_file(const std::string& path) {
  return reveal_in_file_manager(path);
}

// Waits for the main loop in the same way as build_window, which keeps `path` and `put` alive for
// the task.
std::expected<void, ClipboardError> GtkShell::copy_file_to_clipboard(const std::string& path) {
  if (on_main_thread()) return put_file_on_gtk_clipboard(path);
  std::promise<std::expected<void, ClipboardError>> put;
  auto future = put.get_future();
  post_to_main([&path, &put] { put.set_value(put_file_on_gtk_clipboard(path)); });
  return future.get();
}

// The pointer is good only until the window is destroyed, so code that returns to the main loop
// should keep the label and look it up again.
ShellWindow* GtkShell::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

// Compares pointers only, and gives null for a view that has no record, such as one whose window
// is already gone.
ShellWindow* GtkShell::window_for_view(WebKitWebView* view) {
  for (auto& [label, window] : windows_) {
    if (window->view == view) return window.get();
  }
  return nullptr;
}

// The name and the payload go in as arguments of the script function, so they need no escaping.
// The payload reaches the page as JSON text, not as an object.
void GtkShell::deliver(ShellWindow& window, std::string_view event, std::string_view payload_json) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "name", "s", std::string(event).c_str());
  g_variant_dict_insert(&arguments, "payload", "s", std::string(payload_json).c_str());
  webkit_web_view_call_async_javascript_function(window.view, "window.__mirefolio.dispatch(name, payload);", -1,
                                                 g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
                                                 on_dispatch_finished, nullptr);
}

// Needs the main thread, like the tasks that fill the queue; that way no event can slip in between
// the flag and the queued ones.
void GtkShell::events_ready(ShellWindow& window) {
  window.page_ready = true;
  auto queued = std::move(window.queued_events);
  // A moved-from vector may still hold something, so it is emptied explicitly.
  window.queued_events.clear();
  for (const auto& [event, payload] : queued) deliver(window, event, payload);
}

// Sends at once instead of posting a task, and unlike emit_to it never queues.
void GtkShell::send_window_event(ShellWindow& window, std::string_view event, const nlohmann::json& payload) {
  if (window.page_ready) deliver(window, event, payload.dump());
}

// Only asks. The window stays open until something destroys it, for example the page's `destroy`
// host operation.
void GtkShell::close_request(ShellWindow& window) {
  send_window_event(window, "window-close-requested", nullptr);
}

void GtkShell::page_load_started(ShellWindow& window) { window.page_ready = false; }

void GtkShell::window_destroyed(ShellWindow* window) {
  // The erase below frees the record and its label, and the later steps still need the name.
  const std::string label = window->label;
  // The handlers go first: signals sent while the widgets are torn down would otherwise reach a
  // freed record.
  g_signal_handlers_disconnect_by_data(window->view, window);
  g_signal_handlers_disconnect_by_data(window->window, window);
  // The provider exists only if the page ever set a background.
  if (window->background != nullptr) g_object_unref(window->background);
  windows_.erase(label);
  {
    std::lock_guard lock(labels_mutex_);
    labels_.erase(label);
  }
  // Comes last, when the map and the label set no longer know the label; skipped while there is no
  // application state.
  if (app_->state) release_window(app_->state, label);
}

void GtkShell::on_automation_started(WebKitAutomationSession* session) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "mirefolio");
  webkit_application_info_set_version(info, 0, 2, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session asks for its view through this signal, and automation_web_view supplies it.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), this);
}

// The driver's browsing context is the vault window; it is built when it does not exist.
WebKitWebView* GtkShell::automation_web_view() {
  if (find("main") == nullptr) {
    const WindowEntry* entry = find_window_entry(config_, "main");
    // Null tells the session that there is no view, either because no such window is configured or
    // because building it failed.
    if (entry == nullptr || !build_now(entry->spec)) return nullptr;
  }
  // Not null here: the window was found above or has just been built.
  ShellWindow* main = find("main");
  main->given_to_automation = true;
  return main->view;
}

}  // namespace mf
