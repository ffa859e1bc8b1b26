/*
 * Takes the process from its arguments to the end of the GTK event loop. The hosting configuration
 * is built on a thread of its own and joined first; only then come the display, the options and
 * the long-lived shell, app and dispatcher. The event loop hands command lines to on_command_line,
 * which sets the app up once and passes later starts on. A setup error travels back through
 * RunState, since the signal handler can only return a status.
 */
#include "apps/desktop/shell/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "apps/desktop/assets.h"
#include "apps/desktop/commands/commands.h"
#include "apps/desktop/file_windows.h"
#include "apps/desktop/memory.h"
#include "apps/desktop/startup.h"
#include "apps/desktop/shell/gtk_shell.h"
#include "apps/desktop/shell/window_identity.h"
#include "core/log/log.h"
#include "core/storage/retention.h"

namespace mf {

namespace {

// In bytes: 8 * 1024 * 1024, the 8MiB that the thread's failure message names.
constexpr std::size_t kConfigurationStack = 8388608;

// Shared by two threads without a lock: run_mirefolio reads the results only after pthread_join.
// An empty `config` means failure, with the reason in `error`.
struct ConfigurationJob {
  std::string_view blob;
  AssetTable assets;
  std::optional<HostingConfiguration> config;
  std::string error;
};

void* build_configuration(void* data) {
  auto* job = static_cast<ConfigurationJob*>(data);
  auto table = AssetTable::from_blob(job->blob);
  if (!table) {
    job->error = table.error();
    return nullptr;
  }
  // Moved into the job before use, so the configuration is built from a table that outlives this
  // thread's stack.
  job->assets = std::move(*table);
  auto config = build_hosting_configuration(job->assets);
  if (!config) {
    job->error = config.error();
    return nullptr;
  }
  job->config = std::move(*config);
  return nullptr;
}

struct RunState {
  App* app = nullptr;
  bool automation = false;
  bool started = false;
  std::optional<std::string> failure;
};

// The array returned by GLib belongs to the caller, so the strings are copied before it is freed.
// Element 0 is the program name, which startup_paths skips.
std::vector<std::string> command_line_arguments(GApplicationCommandLine* command_line) {
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  return args;
}

// Runs inside g_application_run, on the main thread. The value returned becomes the exit status of
// the process that was started: the second start's own for a remote command line, otherwise the
// status g_application_run gives back here.
int on_command_line(GApplication* application, GApplicationCommandLine* command_line, gpointer data) {
  auto* run = static_cast<RunState*>(data);
  std::vector<std::string> args = command_line_arguments(command_line);
  const gchar* cwd_text = g_application_command_line_get_cwd(command_line);
  std::string cwd = cwd_text != nullptr ? cwd_text : "";

  if (g_application_command_line_get_is_remote(command_line)) {
    // A second start: its command line is handled on a thread of its own; it ends at once.
    on_second_instance(*run->app, std::move(args), std::move(cwd));
    return 0;
  }
  // The flag is set before setup_app runs, so setup is attempted once even if it fails.
  if (run->started) return 0;
  run->started = true;
  auto setup = setup_app(*run->app, args, cwd);
  if (!setup) {
    run->failure = setup.error();
    g_application_quit(application);
    return 1;
  }
  // Automation asks for a non-unique application anyway, so a missing bus changes nothing there
  // and is not logged.
  if (!run->automation && g_application_get_dbus_connection(application) == nullptr) {
    write_log(LogLevel::Warn, "single_instance_unavailable",
              "no session bus: every start runs as an instance of its own");
  }
  return 0;
}

}  // namespace

// Answers 101 when the configuration thread or the configuration itself fails, 1 when the display
// or the event loop does, and 0 otherwise.
int run_mirefolio(int argc, char** argv, std::string_view page_blob) {
  limit_heap_arenas();
  bool automation = false;
  // Read by hand because the application flags and the test seams below depend on it before GTK
  // handles any command line.
  for (int i = 1; i < argc; ++i) automation = automation || std::string_view(argv[i]) == "--automation";

  ConfigurationJob job{.blob = page_blob, .assets = {}, .config = std::nullopt, .error = {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kConfigurationStack);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, build_configuration, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    return 101;
  }
  pthread_join(thread, nullptr);
  if (!job.config) {
    std::fprintf(stderr, "the generated hosting configuration failed during creation: %s\n", job.error.c_str());
    return 101;
  }
  // A reference into `job`, not a copy: `job` has to stay in this frame while the event loop runs.
  const HostingConfiguration& config = *job.config;

  name_program();
  // Unlike gtk_init, this returns false without a display instead of ending the process, so the
  // failure can be reported here.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("app_run_failed: cannot open the display\n", stderr);
    return 1;
  }
  set_window_identity();

  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  // Non-unique keeps an automation run from being forwarded to an instance that is already
  // running.
  if (automation) flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
  GtkApplication* application = gtk_application_new(config.identifier.c_str(), flags);

  ShellOptions options;
  options.automation = automation;
  const char* console = std::getenv("MIREFOLIO_CONSOLE");
  options.console_to_stdout = console != nullptr && std::string_view(console) == "1";
#ifndef NDEBUG
  options.developer_extras = true;
#endif
  // This variable and the two after it count only together with --automation; an ordinary start
  // ignores them.
  if (const char* chooser = std::getenv("MIREFOLIO_TEST_CHOOSER"); automation && chooser != nullptr) {
    options.chooser_answers = chooser;
  }
  if (const char* print = std::getenv("MIREFOLIO_TEST_PRINT"); automation && print != nullptr) {
    options.print_answers = print;
  }
  if (const char* trace = std::getenv("MIREFOLIO_TEST_CALL_TRACE"); automation && trace != nullptr) {
    options.call_trace = trace;
  }

  // These live until the process ends (main leaves without destructors).
  auto* shell = new GtkShell(application, config, options);
  auto* app = new App(*shell, config);
  app->recovery_retention_pass = [](const std::filesystem::path& recovery) {
    run_startup_retention(recovery.string());
  };
  app->open_file_window = open_file_window;
  auto* table = new CommandTable(build_command_table());
  auto* pool = new WorkerPool();
  auto* dispatcher = new Dispatcher(*app, *table, *pool);
  // Closes the circle: the app needs the shell and the dispatcher needs the app, so the shell
  // learns of both last, before the loop can deliver a command line.
  shell->attach(*app, *dispatcher);

  auto* run = new RunState{.app = app, .automation = automation, .started = false, .failure = std::nullopt};
  g_signal_connect(application, "command-line", G_CALLBACK(on_command_line), run);
  const int status = g_application_run(G_APPLICATION(application), argc, argv);

  std::optional<std::string> failure = run->failure;
  // The setup text wins over the bare status. If setup_app fails, the handler returns 1 but its
  // own message is reported; a status of 1 without a text gives "the event loop ended with status
  // 1".
  if (!failure && status != 0) failure = fmt::format("the event loop ended with status {}", status);
  if (failure) {
    report_error("app_run_failed", *failure);
    return 1;
  }
  return 0;
}

}  // namespace mf
