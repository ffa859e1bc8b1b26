#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "apps/desktop/app.h"
#include "apps/desktop/assets.h"
#include "apps/desktop/dispatcher.h"
#include "apps/desktop/hosting.h"
#include "apps/desktop/testing/fake_shell.h"

namespace mf::testing {

// Runs each command task at once, on the calling thread.
class InlineRunner final : public TaskRunner {
 public:
  void spawn(std::function<void()> task) override { task(); }
};

// The program's command table and dispatcher over a fake shell, with a state of its own whose
// recovery and index folders lie in a fresh local data folder (removed at the end).
class CommandHarness {
 public:
  CommandHarness();
  ~CommandHarness();
  CommandHarness(const CommandHarness&) = delete;
  CommandHarness& operator=(const CommandHarness&) = delete;

  // Calls the command as the page of `window` would and answers what the page would receive.
  Answer call(const std::string& name, nlohmann::json args = nlohmann::json::object(),
              const std::string& window = "main");

  AppState& state() { return *app.state; }

  std::filesystem::path local_data;
  AssetTable assets;
  HostingConfiguration config;
  FakeShell shell;
  App app;
  CommandTable table;
  InlineRunner runner;
  Dispatcher dispatcher;
};

// Makes the registry lock poisoned, as a holder that failed inside would.
void poison_registry(AppState& state);

}  // namespace mf::testing
