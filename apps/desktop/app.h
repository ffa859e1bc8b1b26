#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "apps/desktop/app_state.h"
#include "apps/desktop/hosting.h"
#include "apps/desktop/shell_services.h"

namespace mf {

// The application handle: the shell, the hosting configuration and, once start-up has run, the
// local data folder and the state. It lives until the process ends.
struct App {
  App(ShellServices& shell_services, const HostingConfiguration& hosting)
      : shell(shell_services), config(hosting) {}

  ShellServices& shell;
  const HostingConfiguration& config;
  std::filesystem::path local_data;
  std::shared_ptr<AppState> state;

  // Prunes the recovery store once at start-up; not set while the store does not exist.
  std::function<void(const std::filesystem::path& recovery_dir)> recovery_retention_pass;

  // Opens a Markdown file in a file window; not set while file windows do not exist.
  std::function<std::expected<void, std::string>(App& app, const std::string& path)> open_file_window;

  // How long after building the vault window it is shown if the page has not shown it.
  std::chrono::milliseconds reveal_delay{5000};
};

}  // namespace mf
