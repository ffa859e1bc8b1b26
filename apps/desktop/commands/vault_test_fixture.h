#pragma once

// Command tests over a temporary vault folder, through the program's dispatcher and fake shell.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "apps/desktop/testing/command_harness.h"
#include "core/platform/testing/temp_dir.h"
#include "core/platform/watcher.h"
#include "core/session/session.h"

namespace mf::testing {

class VaultCommandTest : public ::testing::Test {
 protected:
  VaultCommandTest() {
    // The refresh after open_vault waits until the test runs it.
    app.state->start_index_refresh_thread = [this](std::function<void()> refresh) {
      refreshes.push_back(std::move(refresh));
    };
  }
  ~VaultCommandTest() override {
    // Stops the watcher before the folders go.
    (void)app.state->replace_watcher(std::nullopt);
  }

  Answer call(std::string name, nlohmann::json args = nlohmann::json::object(), std::string window = "main") {
    return harness.call(name, std::move(args), window);
  }
  // The failure text of a call that must fail.
  std::string failure(std::string name, nlohmann::json args = nlohmann::json::object(), std::string window = "main") {
    auto answer = call(std::move(name), std::move(args), std::move(window));
    if (answer) return "<succeeded: " + answer->dump() + ">";
    return answer.error();
  }
  Answer open(std::string window = "main") { return call("open_vault", {{"root", vault.path()}}, std::move(window)); }
  // A raw-body call: the bytes as the body, with these request headers.
  Answer call_raw(std::string name, std::string bytes, HeaderList headers, std::string window = "main") {
    std::optional<Answer> answer;
    harness.dispatcher.invoke_handler(Call{std::move(name), RawBody{std::move(bytes), std::move(headers)}, window},
                                      [&](Answer a) { answer = std::move(a); });
    return answer ? std::move(*answer) : std::unexpected(std::string("<no answer>"));
  }
  // The header x-miref-args as the page sends it: the JSON of the arguments, percent-encoded.
  static HeaderList args_header_of(const nlohmann::json& args) {
    std::string header;
    for (unsigned char c : args.dump()) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      header += {'%', kHex[c >> 4], kHex[c & 15]};
    }
    return {{"X-Miref-Args", header}};
  }
  // copy_in as the page sends it: the bytes as the body, {dir, name} in the percent-encoded header.
  Answer copy_in(std::string_view dir, std::string_view name, std::string bytes = "RAW") {
    return call_raw("copy_in", std::move(bytes), args_header_of({{"dir", dir}, {"name", name}}));
  }

  void run_refreshes() {
    auto pending = std::move(refreshes);
    refreshes.clear();
    for (auto& refresh : pending) refresh();
  }

  // Writes a file into the vault, creating its folders.
  void put(std::string_view relative, std::string_view bytes) {
    for (std::size_t slash = relative.find('/'); slash != std::string_view::npos;
         slash = relative.find('/', slash + 1)) {
      if (!vault.exists(relative.substr(0, slash))) vault.mkdir(relative.substr(0, slash));
    }
    vault.write(relative, bytes);
  }

  // Puts a file window "file-1" whose one tab is `file` in the vault folder.
  void add_file_window(std::string_view file) {
    auto storage = check_vault_folder(vault.path()).value();
    auto recovery = RecoveryStore{.root = (harness.local_data / "recovery").string()};
    WindowSession session = prepare_file_session(std::move(storage), recovery, instant_now(), vault.path(),
                                                 parse_vault_path(file).value());
    auto guard = app.state->lock_registry();
    ASSERT_TRUE(guard);
    (*guard)->tab_lists["file-1"].push_back(FileTab{std::move(session), vault.at(file)});
    (*guard)->active_tabs["file-1"] = 0;
  }

  // Runs `look` on the session under "main"; fails the test when there is none.
  void with_main(const std::function<void(WindowSession&)>& look) {
    auto guard = app.state->lock_registry();
    ASSERT_TRUE(guard);
    auto found = (*guard)->vault_sessions.find(std::string_view("main"));
    ASSERT_NE(found, (*guard)->vault_sessions.end());
    look(found->second);
  }
  bool has_main_session() {
    auto guard = app.state->lock_registry();
    return guard && (*guard)->vault_sessions.contains(std::string_view("main"));
  }
  std::string index_key() { return app.state->current_index().value()->vault_key; }

  // The listing the index keeps for the calls that follow while the watch vouches for it.
  std::shared_ptr<const VaultScan> kept_listing() {
    return app.state->current_index().value()->state.with([](IndexState& index) { return index.listed; }).value();
  }

  // Waits (generously) until the vault's watch has read what it was told and vouches again.
  WatchCursor settled_watch() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto cursor = app.state->watch_cursor(vault.path());
    while ((!cursor || !cursor->complete) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      cursor = app.state->watch_cursor(vault.path());
    }
    EXPECT_TRUE(cursor && cursor->complete);
    return cursor.value_or(WatchCursor{});
  }

  CommandHarness harness;
  App& app = harness.app;
  FakeShell& shell = harness.shell;
  TempDir vault;
  std::vector<std::function<void()>> refreshes;
};

}  // namespace mf::testing
