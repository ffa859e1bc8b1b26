/*
 * Puts the real command table and dispatcher over a fake shell, so a test can call a command by
 * name and get back the answer its page would receive. Tasks run in place through the inline
 * runner, and the state lives in a temporary folder that goes away with the harness.
 */
#include "apps/desktop/testing/command_harness.h"

#include <future>
#include <memory>
#include <optional>
#include <stdexcept>

#include "apps/desktop/commands/commands.h"
#include "apps/desktop/file_windows.h"

namespace mf::testing {

CommandHarness::CommandHarness()
    : local_data(make_temp_folder("mf-commands")),
      config(build_hosting_configuration(assets).value()),
      app(shell, config),
      table(build_command_table()),
      dispatcher(app, table, runner) {
  ensure_test_log();
  app.local_data = local_data;
  app.state = std::make_shared<AppState>(local_data / "recovery", local_data / "index");
  app.state->set_index_runner(runner);  // index jobs run in place too
  app.open_file_window = open_file_window;
}

CommandHarness::~CommandHarness() {
  std::error_code ec;
  // The error_code form does not throw when removal fails, which matters in a destructor.
  std::filesystem::remove_all(local_data, ec);
}

Answer CommandHarness::call(const std::string& name, nlohmann::json args, const std::string& window) {
  // A state put in by the caller may run index jobs on a pool: the answer is waited for.
  auto answer = std::make_shared<std::promise<Answer>>();
  std::future<Answer> answered = answer->get_future();
  const bool handled = dispatcher.invoke_handler(Call{name, std::move(args), window},
                                                 [answer](Answer a) { answer->set_value(std::move(a)); });
  // An unknown command becomes its error text here, without waiting on the future.
  if (!handled) return std::unexpected(command_not_found_text(name));
  return answered.get();
}

// The throw unwinds the guard while an exception is in flight, which marks the lock as poisoned;
// the catch keeps the exception from the caller.
void poison_registry(AppState& state) {
  try {
    auto guard = state.lock_registry();
    throw std::runtime_error("a holder failed inside");
  } catch (const std::runtime_error&) {
  }
}

}  // namespace mf::testing
