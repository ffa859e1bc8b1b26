/*
 * Carries out what a page asks of its window: geometry, colours, theme, file choosers, opening
 * addresses and printing. run_host_operation checks the window and the configured list, then
 * answers through the HostReply at once, or hands it to a dialog, launch or print whose callback
 * answers later and frees it. Pages count in device pixels and GTK in logical ones, so numbers are
 * multiplied by the window's scale on the way out and divided on the way in. With an answers file
 * configured, choosers and prints take their result from its next line instead of a dialog.
 */
#include "apps/desktop/shell/host_ops.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include <fmt/format.h>

#include "apps/desktop/args.h"
#include "apps/desktop/hosting.h"
#include "apps/desktop/shell/gtk_shell.h"

namespace mf {

namespace {

// For a bad `kind` the text begins: invalid args `kind` for host operation `set_size`.
std::string host_invalid_args(std::string_view key, std::string_view op, std::string_view reason) {
  return fmt::format("invalid args `{}` for host operation `{}`: {}", key, op, reason);
}

// Reads a required argument as a T. Arguments that are not an object and a missing key give the
// same error, while a value that does not convert gives the converter's own reason.
template <class T>
std::expected<T, std::string> host_arg(const nlohmann::json& args, std::string_view op, std::string_view key) {
  auto it = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || it == args.end()) {
    return std::unexpected(host_invalid_args(key, op, fmt::format("host operation {} missing required key {}", op, key)));
  }
  auto value = json_to<T>(*it);
  if (!value) return std::unexpected(host_invalid_args(key, op, value.error()));
  return value;
}

// Divides as a double and rounds to the nearest pixel, halves away from zero: 1501 at scale 2 is
// 750.5 and gives 751, where integer division would give 750.
int to_logical(double device, int scale) { return static_cast<int>(std::lround(device / scale)); }

// At scale 2 a logical rectangle of 1280x720 is reported as 2560x1440.
nlohmann::json rect_json(const GdkRectangle& r, int scale) {
  return {{"x", r.x * scale}, {"y", r.y * scale}, {"width", r.width * scale}, {"height", r.height * scale}};
}

// The rectangles use the asking window's scale, so they can be compared with the positions in
// window_state and passed to set_position. The reported "scale" is the monitor's own and may
// differ from it.
nlohmann::json monitor_json(GdkMonitor* monitor, int scale) {
  GdkRectangle geometry{};
  GdkRectangle work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  nlohmann::json out = rect_json(geometry, scale);
  // GDK may not know the model; the page then gets an empty name, not null.
  out["name"] = model != nullptr ? model : "";
  out["scale"] = gdk_monitor_get_scale_factor(monitor);
  out["workArea"] = rect_json(work, scale);
  return out;
}

// The frame the window manager adds around the window, in logical pixels (0 before it is shown).
void frame_size(GtkWindow* window, int& extra_width, int& extra_height) {
  extra_width = 0;
  extra_height = 0;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // A realized but unmapped window already has a GDK window, but no frame around it yet, so both
  // sizes stay 0.
  if (gdk == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window))) return;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  // A frame of 816x639 around a window of 800x600 gives 16 and 39. The floor at 0 covers a frame
  // reported smaller than the window.
  extra_width = std::max(0, frame.width - width);
  extra_height = std::max(0, frame.height - height);
}

// GTK gives the inner size, and the outer one is that plus the frame. With 800x600 inside, a frame
// of 16 and 39 and scale 2, the inner size is 1600x1200 and the outer 1632x1278. The fullscreen
// and minimized flags come from the state bits that the shell stored at the last state event.
nlohmann::json window_state(ShellWindow& w) {
  GtkWindow* window = w.window;
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int extra_width = 0;
  int extra_height = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &width, &height);
  frame_size(window, extra_width, extra_height);
  return {{"label", w.label},
          {"x", x * scale},
          {"y", y * scale},
          {"outerWidth", (width + extra_width) * scale},
          {"outerHeight", (height + extra_height) * scale},
          {"innerWidth", width * scale},
          {"innerHeight", height * scale},
          {"scale", scale},
          {"maximized", static_cast<bool>(gtk_window_is_maximized(window))},
          {"fullscreen", (w.state & GDK_WINDOW_STATE_FULLSCREEN) != 0},
          {"minimized", (w.state & GDK_WINDOW_STATE_ICONIFIED) != 0},
          {"focused", static_cast<bool>(gtk_window_is_active(window))},
          {"visible", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window)))}};
}

nlohmann::json monitors(ShellWindow& w) {
  GtkWidget* widget = GTK_WIDGET(w.window);
  const int scale = gtk_widget_get_scale_factor(widget);
  GdkDisplay* display = gtk_widget_get_display(widget);
  nlohmann::json all = nlohmann::json::array();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    all.push_back(monitor_json(gdk_display_get_monitor(display, i), scale));
  }
  GdkMonitor* current = nullptr;
  // A mapped window can be located by GDK itself. Before that, the position GTK keeps for the
  // window picks the monitor; both sides of that lookup are in logical pixels.
  if (GdkWindow* gdk = gtk_widget_get_window(widget); gdk != nullptr && gtk_widget_get_mapped(widget)) {
    current = gdk_display_get_monitor_at_window(display, gdk);
  } else {
    int x = 0;
    int y = 0;
    gtk_window_get_position(w.window, &x, &y);
    current = gdk_display_get_monitor_at_point(display, x, y);
  }
  // The page gets null as "current" when no monitor was found.
  return {{"current", current != nullptr ? monitor_json(current, scale) : nlohmann::json(nullptr)}, {"all", all}};
}

// Takes each part as 0 to 255 and turns it into GDK's 0 to 1: 51 becomes 0.2, and 300 is clamped
// to 255 and becomes 1. Alpha stays 1. The first part that is missing or not a number ends the
// reading with its error.
std::expected<GdkRGBA, std::string> read_colour(const nlohmann::json& args, std::string_view op) {
  GdkRGBA colour{0, 0, 0, 1};
  double* parts[] = {&colour.red, &colour.green, &colour.blue};
  const char* keys[] = {"r", "g", "b"};
  for (int i = 0; i < 3; ++i) {
    auto value = host_arg<double>(args, op, keys[i]);
    if (!value) return std::unexpected(value.error());
    *parts[i] = std::clamp(*value, 0.0, 255.0) / 255.0;
  }
  return colour;
}

// Colours both layers, the view's own background and the window behind it, so that the window does
// not show another colour where the view has not painted.
void set_background(ShellWindow& w, const GdkRGBA& colour) {
  webkit_web_view_set_background_color(w.view, &colour);
  // The provider is made and attached once per window; later calls load new CSS into it, which
  // replaces the old rule instead of stacking another. The record keeps the reference until
  // window_destroyed drops it.
  if (w.background == nullptr) {
    w.background = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(w.window)),
                                   GTK_STYLE_PROVIDER(w.background), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  // Goes back to whole numbers for CSS; rounding keeps 0.2 * 255 at 51 even if the product falls
  // slightly short.
  const std::string css = fmt::format("window {{ background-color: rgb({},{},{}); }}",
                                      std::lround(colour.red * 255), std::lround(colour.green * 255),
                                      std::lround(colour.blue * 255));
  gtk_css_provider_load_from_data(w.background, css.c_str(), -1, nullptr);
}

// "*.[mM][dD]": GTK's patterns are case-sensitive.
std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    // The character functions accept only unsigned char values, and a plain char can be negative.
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Inside brackets a wildcard stands for itself, so the extension a* becomes *.[aA][*] and
      // matches a real asterisk.
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      // Digits and other characters stay as they are: mp3 becomes *.[mM][pP]3.
      pattern += c;
    }
  }
  return pattern;
}

// Keeps the reply alive on the heap while the dialog is open; on_chooser_response deletes it.
struct ChooserRequest {
  HostReply reply;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<ChooserRequest*>(data);
  // Null is the answer for a cancelled or closed dialog; it is not reported as an error.
  nlohmann::json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)); file != nullptr) {
      answer = file;
      g_free(file);
    }
  }
  request->reply(std::move(answer));
  delete request;
  // Drops the reference that choose got when it created the dialog.
  g_object_unref(dialog);
}

// The arguments are read in full before any dialog appears, and the first bad one ends the call
// with its error. `filters` counts only for files and `start` only for folders; the other
// operation ignores them.
void choose(GtkShell& shell, ShellWindow& w, const std::string& op, const nlohmann::json& args, HostReply reply) {
  const bool folder = op == "choose_folder";
  auto title = host_arg<std::string>(args, op, "title");
  if (!title) return reply(std::unexpected(title.error()));
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;
  // Reading the title has already failed for arguments that are not an object, so looking up keys
  // directly works from here on. A null list means the same as none.
  if (!folder && args.contains("filters") && !args["filters"].is_null()) {
    const nlohmann::json& list = args["filters"];
    if (!list.is_array()) return reply(std::unexpected(host_invalid_args("filters", op, "expected a sequence")));
    for (const auto& filter : list) {
      auto name = host_arg<std::string>(filter, op, "name");
      if (!name) return reply(std::unexpected(name.error()));
      auto extensions = host_arg<std::vector<std::string>>(filter, op, "extensions");
      if (!extensions) return reply(std::unexpected(extensions.error()));
      filters.emplace_back(std::move(*name), std::move(*extensions));
    }
  }
  // Stays empty when the key is absent or null, which also puts null into the recorded test
  // request.
  std::optional<std::string> start;
  if (folder && args.contains("start") && !args["start"].is_null()) {
    auto given = host_arg<std::string>(args, op, "start");
    if (!given) return reply(std::unexpected(given.error()));
    start = std::move(*given);
  }
  // The request is written down before the answer is read, so the record shows what was asked
  // whatever the answer is.
  if (!shell.options().chooser_answers.empty()) {
    record_test_request(shell.options().chooser_answers,
                        {{"op", op}, {"title", *title}, {"start", start ? nlohmann::json(*start) : nullptr}});
    return reply(next_test_chooser_answer(shell.options().chooser_answers));
  }
  // A native chooser is not a widget that GTK owns; the reference created here lasts until
  // on_chooser_response releases it.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title->c_str(), w.window, folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Only local files can be picked, so an accepted choice has a file name to report.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  // A folder that no longer exists leaves the chooser at the system's choice.
  if (start && !start->empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start->c_str());
  for (const auto& [name, extensions] : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    for (const std::string& ext : extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);  // takes the reference
  }
  // From here the request owns the reply, and this function returns without waiting for the user.
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), new ChooserRequest{std::move(reply)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// The address must pass opener_allows before anything is launched. The answer comes when the
// launch has ended, and a failure carries the system's message.
void open_url(const std::string& op, const nlohmann::json& args, HostReply reply) {
  auto url = host_arg<std::string>(args, op, "url");
  if (!url) return reply(std::unexpected(url.error()));
  if (!opener_allows(*url)) return reply(std::unexpected(fmt::format("열 수 없는 주소입니다: {}", *url)));
  // The system's default handler for the scheme; never a command line.
  g_app_info_launch_default_for_uri_async(
      url->c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        // The reply was moved to the heap because open_url has returned by now; this callback owns
        // it and deletes it after answering.
        auto* pending = static_cast<HostReply*>(data);
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          (*pending)(nullptr);
        } else {
          (*pending)(std::unexpected(std::string(error != nullptr ? error->message : "cannot open the address")));
          if (error != nullptr) g_error_free(error);
        }
        delete pending;
      },
      new HostReply(std::move(reply)));
}

// One print of a window's page; it lives until the operation reports that it finished.
struct PrintJob {
  HostReply reply;
  // Filled by on_print_failed and read by on_print_finished; empty means that the print succeeded.
  std::optional<std::string> error;
};

// Only notes the reason. Answering or freeing the job here would leave on_print_finished with a
// deleted job.
void on_print_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  static_cast<PrintJob*>(data)->error = error != nullptr ? error->message : "printing failed";
}

// Comes after "failed" too: the answer waits until the page has been printed, so the page
// keeps what it prints until then.
void on_print_finished(WebKitPrintOperation* operation, gpointer data) {
  auto* job = static_cast<PrintJob*>(data);
  // Cut before the job is deleted, so that no further signal can reach it.
  g_signal_handlers_disconnect_by_data(operation, job);
  if (job->error) {
    job->reply(std::unexpected(*job->error));
  } else {
    job->reply(true);
  }
  delete job;
  g_object_unref(operation);
}

// Connects the handlers but starts nothing. Once the caller starts the print, on_print_finished
// frees both the job and the operation; a cancelled dialog is the exception, which print_page
// cleans up itself.
std::pair<WebKitPrintOperation*, PrintJob*> new_print_operation(WebKitWebView* view, HostReply reply) {
  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  auto* job = new PrintJob{std::move(reply), std::nullopt};
  g_signal_connect(operation, "failed", G_CALLBACK(on_print_failed), job);
  g_signal_connect(operation, "finished", G_CALLBACK(on_print_finished), job);
  return {operation, job};
}

// The print seam: each request is recorded with the page's title; when the next answer is
// "print", the page as it is goes to `<answers>.html` and is printed, without a dialog, to
// `<answers>.pdf`; any other answer cancels. The page is read from the web process itself,
// where its title is already the one it set.
void print_for_test(GtkShell& shell, ShellWindow& w, HostReply reply) {
  struct Capture {
    std::string answers;
    HostReply reply;
  };
  // The script packs title and HTML into one JSON string, so a single result brings both back from
  // the same moment.
  webkit_web_view_evaluate_javascript(
      w.view, "JSON.stringify({ title: document.title, html: document.documentElement.outerHTML })", -1,
      nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Owns the capture from the first line, so each of the returns below frees it.
        std::unique_ptr<Capture> capture(static_cast<Capture*>(data));
        auto* view = WEBKIT_WEB_VIEW(source);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(view, result, &error);
        if (value == nullptr) {
          capture->reply(std::unexpected(std::string(error != nullptr ? error->message : "cannot read the page")));
          if (error != nullptr) g_error_free(error);
          return;
        }
        char* text = jsc_value_to_string(value);
        // With exceptions turned off, text that does not parse gives a value that is not an
        // object, and title and HTML then fall back to empty strings.
        const nlohmann::json page = nlohmann::json::parse(text, nullptr, false);
        g_free(text);
        g_object_unref(value);
        const std::string title = page.is_object() ? page.value("title", "") : "";
        record_test_request(capture->answers, {{"op", "print"}, {"title", title}});
        // An empty line or a used-up file gives null, which is not "print" either and therefore
        // cancels.
        if (next_test_print_answer(capture->answers) != "print") return capture->reply(false);
        // The temporary stream closes at the end of this statement, so the HTML file is written
        // before printing starts.
        std::ofstream(capture->answers + ".html", std::ios::trunc) << (page.is_object() ? page.value("html", "") : "");
        // The reply moves into the job here, so from now on on_print_finished gives the answer.
        auto [operation, job] = new_print_operation(view, std::move(capture->reply));
        GtkPrintSettings* settings = gtk_print_settings_new();
        gtk_print_settings_set_printer(settings, "Print to File");
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        // GTK takes the output place as a URI, not as a path.
        gchar* uri = g_filename_to_uri((capture->answers + ".pdf").c_str(), nullptr, nullptr);
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
        g_free(uri);
        webkit_print_operation_set_print_settings(operation, settings);
        g_object_unref(settings);
        // Shows no dialog; the settings above already name the printer and the output file.
        webkit_print_operation_print(operation);
      },
      new Capture{shell.options().print_answers, std::move(reply)});
}

// The system print dialog for the page; the answer is true once printed, false when cancelled.
void print_page(GtkShell& shell, ShellWindow& w, HostReply reply) {
  if (!shell.options().print_answers.empty()) return print_for_test(shell, w, std::move(reply));
  auto [operation, job] = new_print_operation(w.view, std::move(reply));
  // The dialog runs a loop of its own; `w` may be gone when it returns.
  if (webkit_print_operation_run_dialog(operation, w.window) == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
    // Nothing is printed after a cancel, so the job is answered and freed here, with its handlers
    // cut first. For any other response the job is left alone, because on_print_finished may
    // already have deleted it.
    g_signal_handlers_disconnect_by_data(operation, job);
    job->reply(false);
    delete job;
    g_object_unref(operation);
  }
}

}  // namespace

// Appends one line per request to `<answers>.asked`. The JSON text escapes line breaks inside
// strings, so a request never spreads over two lines: {"op":"print","title":"Notes"}.
void record_test_request(const std::string& answers_file, const nlohmann::json& request) {
  std::ofstream(answers_file + ".asked", std::ios::app) << request.dump() << '\n';
}

namespace {

nlohmann::json next_test_answer(const std::string& answers_file, std::atomic<std::size_t>& next_line) {
  // Each call takes the next number, even when the file is missing or too short, so a request past
  // the end still uses one up.
  const std::size_t wanted = next_line++;
  std::ifstream in(answers_file);
  std::string line;
  for (std::size_t i = 0; std::getline(in, line); ++i) {
    if (i != wanted) continue;
    // Accepts files with Windows line ends; without this an empty line would hold a carriage
    // return and not count as empty.
    if (line.ends_with('\r')) line.pop_back();
    // Null is also what a cancelled dialog answers, so an empty line plays a cancel.
    if (line.empty()) return nullptr;
    return line;
  }
  return nullptr;
}

}  // namespace

// The counter lives as long as the process and starts at the first line. It does not depend on the
// file name, so a different file would continue at the same number.
nlohmann::json next_test_chooser_answer(const std::string& answers_file) {
  static std::atomic<std::size_t> next_line{0};
  return next_test_answer(answers_file, next_line);
}

// Has its own counter, so prints and choosers do not use up each other's lines.
nlohmann::json next_test_print_answer(const std::string& answers_file) {
  static std::atomic<std::size_t> next_line{0};
  return next_test_answer(answers_file, next_line);
}

// Calls GTK directly, so it must run on the main thread. Each path answers the reply once, and the
// checks on the window and the operation come before any effect.
void run_host_operation(GtkShell& shell, ShellWindow& w, const std::string& op, const nlohmann::json& args,
                        HostReply reply) {
  if (!window_granted(w.label)) return reply(std::unexpected(std::string("허용되지 않은 창입니다")));
  const auto& granted = shell.config().host_operations;
  if (std::find(granted.begin(), granted.end(), op) == granted.end()) {
    return reply(std::unexpected(fmt::format("Host operation {} not found", op)));
  }
  GtkWindow* window = w.window;
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));

  if (op == "events_ready") {
    // The request is answered first, and the events that piled up during the load are sent after
    // it.
    reply(nullptr);
    shell.events_ready(w);
  } else if (op == "window_state") {
    reply(window_state(w));
  } else if (op == "monitors") {
    reply(monitors(w));
  } else if (op == "show") {
    // Showing alone would leave a minimized window minimized.
    gtk_window_deiconify(window);
    gtk_widget_show(GTK_WIDGET(window));
    reply(nullptr);
  } else if (op == "focus") {
    gtk_window_deiconify(window);
    // Raises the window as well as asking for the focus, and shows it if it was hidden.
    gtk_window_present(window);
    reply(nullptr);
  } else if (op == "maximize") {
    gtk_window_maximize(window);
    reply(nullptr);
  } else if (op == "set_size") {
    // All three arguments are checked before the resize, so a bad one leaves the size as it was.
    auto width = host_arg<double>(args, op, "width");
    if (!width) return reply(std::unexpected(width.error()));
    auto height = host_arg<double>(args, op, "height");
    if (!height) return reply(std::unexpected(height.error()));
    auto kind = host_arg<std::string>(args, op, "kind");
    if (!kind) return reply(std::unexpected(kind.error()));
    if (*kind != "inner" && *kind != "outer") {
      return reply(std::unexpected(host_invalid_args("kind", op, "expected \"inner\" or \"outer\"")));
    }
    int extra_width = 0;
    int extra_height = 0;
    // GTK resizes the inside, so an outer size loses the frame first: 1632 at scale 2 is 816, less
    // a frame of 16 gives 800. Before the window is mapped the frame is 0, and outer means the
    // same as inner. The floor of 1 is there because GTK accepts only positive sizes.
    if (*kind == "outer") frame_size(window, extra_width, extra_height);
    gtk_window_resize(window, std::max(1, to_logical(*width, scale) - extra_width),
                      std::max(1, to_logical(*height, scale) - extra_height));
    reply(nullptr);
  } else if (op == "set_position") {
    auto x = host_arg<double>(args, op, "x");
    if (!x) return reply(std::unexpected(x.error()));
    auto y = host_arg<double>(args, op, "y");
    if (!y) return reply(std::unexpected(y.error()));
    // Undoes the multiplication in window_state, so a position read there can be given back here.
    gtk_window_move(window, to_logical(*x, scale), to_logical(*y, scale));
    reply(nullptr);
  } else if (op == "set_background") {
    auto colour = read_colour(args, op);
    if (!colour) return reply(std::unexpected(colour.error()));
    set_background(w, *colour);
    reply(nullptr);
  } else if (op == "set_theme") {
    // A missing key counts as null, which returns to the theme found at start-up.
    const nlohmann::json theme = args.is_object() && args.contains("theme") ? args["theme"] : nlohmann::json();
    bool dark = shell.system_prefers_dark();
    if (theme == "dark") {
      dark = true;
    } else if (theme == "light") {
      dark = false;
    } else if (!theme.is_null()) {
      // Reached by any other text and by values that are not text at all, before the setting is
      // touched.
      return reply(std::unexpected(host_invalid_args("theme", op, "expected \"light\", \"dark\" or null")));
    }
    // The setting belongs to the whole program, so the other windows change with this one.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    reply(nullptr);
  } else if (op == "destroy") {
    // The request is answered first: destroying the web view ends its requests.
    reply(nullptr);
    // The task takes the label and not `w`: the window may be gone by the time it runs, and find
    // then gives null and nothing happens.
    const std::string label = w.label;
    (void)shell.post_to_main([&shell, label] {
      // Destroying the widget runs window_destroyed, which frees the record, so `gone` is not used
      // afterwards.
      if (ShellWindow* gone = shell.find(label)) gtk_widget_destroy(GTK_WIDGET(gone->window));
    });
  } else if (op == "choose_file" || op == "choose_folder") {
    choose(shell, w, op, args, std::move(reply));
  } else if (op == "open_url") {
    open_url(op, args, std::move(reply));
  } else if (op == "print") {
    print_page(shell, w, std::move(reply));
  } else {
    // Reached when the configuration grants a name that has no branch here; the page sees the same
    // text as for a name that is not granted.
    reply(std::unexpected(fmt::format("Host operation {} not found", op)));
  }
}

}  // namespace mf
