/*
 * Tests the application state: which session a window label leads to, how slow lock holders are
 * logged, what a failed holder leaves behind and how closed windows are forgotten. Most cases
 * share a fixture whose clock moves only when a test moves it, so waits and holds come out as
 * exact numbers. Guards are kept in inner scopes or moved away before the next lookup, because the
 * registry mutex cannot be taken twice by one thread.
 */
#include "apps/desktop/app_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "apps/desktop/testing/fake_shell.h"

namespace mf {
namespace {

using testing::log_lines_with;

// A session over the temporary folder; only its key matters here.
WindowSession session_with_key(std::string key) {
  // The folder has to exist, since value() throws when the check refuses it; the temporary folder
  // saves making one.
  static const std::string folder = std::filesystem::temp_directory_path().string();
  return WindowSession(check_vault_folder(folder).value(), RecoveryStore{.root = folder + "/mf-unused-recovery"},
                       std::move(key), instant_now());
}

class AppStateTest : public ::testing::Test {
 protected:
  // Log lines are later found by window label, so each test that reads them uses a label of its
  // own.
  void SetUp() override { testing::ensure_test_log(); }

  // ASSERT_TRUE leaves only this helper, not the test that called it. The guard ends with the
  // helper, so a caller must not hold one itself.
  void add_vault(std::string label, std::string key) {
    auto guard = state.lock_registry();
    ASSERT_TRUE(guard);
    (*guard)->vault_sessions.emplace(std::move(label), session_with_key(std::move(key)));
  }

  // The vault key of the session the lookup finds, or its error text.
  std::string lookup(std::string_view window) {
    // Goes through the same call as the commands, so a lookup also takes the lock, measures the
    // time and may log.
    auto key = with_window_session(state, window, [](WindowSession& s) -> std::expected<std::string, std::string> {
      return s.vault_key;
    });
    return key ? "session " + *key : "error " + key.error();
  }

  // Declared before the state, which keeps the clock's address: members are destroyed in reverse
  // order, so the clock outlives its user.
  ManualClock clock{1000};
  AppState state{"/data/recovery", "/data/index", clock};
};

TEST_F(AppStateTest, LookupPicksTheSessionByWindowKind) {
  add_vault("main", "vault-a");
  {
    // The scope ends the guard before the lookups below, which would otherwise wait for this very
    // thread.
    auto guard = state.lock_registry();
    ASSERT_TRUE(guard);
    WindowRegistry& r = **guard;
    r.tab_lists["file-1"] = {FileTab{session_with_key("/x"), "/x/a.md"}, FileTab{session_with_key("/y"), "/y/b.md"}};
    r.active_tabs["file-1"] = 1;
    r.tab_lists["file-2"] = {FileTab{session_with_key("/z"), "/z/c.md"}};  // no active entry
    r.tab_lists["file-3"] = {FileTab{session_with_key("/w"), "/w/d.md"}};
    r.active_tabs["file-3"] = 1;  // the index equals the list's length
    r.active_tabs["file-4"] = 0;  // no tab list at all
    r.vault_sessions.emplace("File-1", session_with_key("capital"));
  }
  struct Case {
    std::string window;
    std::string expected;
  };
  // file-4 and file-9 both lack a tab list but get different texts: the active entry is looked up
  // first, so file-9 fails there, while file-4 passes and fails on the missing list.
  const Case cases[] = {
      {"main", "session vault-a"},
      {"other", "error 열린 서재가 없다"},
      {"file-1", "session /y"},
      {"file-2", "error 선택된 파일 탭이 없다"},
      {"file-3", "error 파일 탭이 없다"},
      {"file-4", "error 파일 탭이 없다"},
      {"file-9", "error 선택된 파일 탭이 없다"},
      {"File-1", "session capital"},  // letter case counts: a vault window
  };
  for (const Case& c : cases) EXPECT_EQ(lookup(c.window), c.expected) << c.window;
}

TEST_F(AppStateTest, ActionChangesTheSessionUnderTheLock) {
  add_vault("main", "before");
  auto changed = with_window_session(state, "main", [](WindowSession& s) -> std::expected<int, std::string> {
    s.attachment_folder = "첨부";
    return 7;
  });
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 7);
  // Made after the action has returned, so it shows that the change was kept in the registry's
  // session and not in a copy.
  auto handle = clone_window_session(state, "main");
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->attachment_folder, "첨부");
  EXPECT_FALSE(handle->file.has_value());
  // The handle's storage shares the session's allowed folder: a later change shows through it.
  ASSERT_TRUE(with_window_session(state, "main", [](WindowSession& s) -> std::expected<void, std::string> {
    s.storage.set_allowed_folder("sub");
    return {};
  }));
  EXPECT_EQ(handle->storage.allowed_folder(), std::optional<std::string>("sub"));
  // The action's own error comes back unchanged.
  auto failed = with_window_session(state, "main", [](WindowSession&) -> std::expected<int, std::string> {
    // Travels as the action's result, not as a failed lookup: the session was found and the
    // registry stays usable.
    return std::unexpected(std::string("노트를 찾을 수 없다"));
  });
  EXPECT_EQ(failed.error(), "노트를 찾을 수 없다");
}

TEST_F(AppStateTest, SlowLookupLogsLockSlowWithWaitAndHold) {
  add_vault("slow-main", "v");
  // The call site is taken where with_window_session is called, so the call has to stay on the
  // line right after this one.
  const int line = __LINE__ + 1;
  auto result = with_window_session(state, "slow-main", [&](WindowSession&) -> std::expected<int, std::string> {
    // Moved inside the action, with the lock already held, so all 2500 ms count as hold and none
    // as wait.
    clock.advance_ms(2500);
    return 1;
  });
  ASSERT_TRUE(result);
  const auto lines = log_lines_with("window=slow-main");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], fmt::format("WARN\tlock_slow\tapps/desktop/app_state_test.cpp:{} wait=0ms hold=2500ms "
                                  "window=slow-main",
                                  line));
}

TEST_F(AppStateTest, FastLookupLogsNothing) {
  add_vault("quick-main", "v");
  (void)with_window_session(state, "quick-main", [&](WindowSession&) -> std::expected<int, std::string> {
    // One below the limit of 2000 ms, which itself would be logged.
    clock.advance_ms(1999);
    return 1;
  });
  EXPECT_TRUE(log_lines_with("window=quick-main").empty());
}

TEST_F(AppStateTest, WaitingForTheLockCountsAndFailedLookupsAreMeasuredToo) {
  auto guard = state.lock_registry();
  ASSERT_TRUE(guard);
  std::string answer;
  // Its start time is read before it blocks on the mutex held here. The sleep gives it real time
  // to get that far; if the clock moved first, the wait would be measured as 0.
  std::thread waiter([&] { answer = lookup("waiting-main"); });
  // Let the waiter block on the lock, then move the clock while it waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The lock is still held, so the whole 3000 ms fall into the wait.
  clock.advance_ms(3000);
  { auto released = std::move(*guard); }
  // The mutex went with the moved guard, which ended in its own small scope; without that the
  // waiter would never finish.
  waiter.join();
  EXPECT_EQ(answer, "error 열린 서재가 없다");
  const auto lines = log_lines_with("window=waiting-main");
  ASSERT_EQ(lines.size(), 1u);
  // Only the tail is compared, because the line names the call inside lookup.
  EXPECT_NE(lines[0].find(" wait=3000ms hold=0ms window=waiting-main"), std::string::npos) << lines[0];
}

TEST_F(AppStateTest, FailureInsideAnActionPoisonsTheRegistryForGood) {
  add_vault("main", "v");
  {
    auto guard = state.lock_registry();
    ASSERT_TRUE(guard);
    (*guard)->tab_lists["file-1"] = {FileTab{session_with_key("/x"), "/x/a.md"}};
    (*guard)->active_tabs["file-1"] = 0;
  }
  // The exception passes through with_session, where the guard's destructor sees one more in
  // flight than at its start and sets the flag.
  EXPECT_THROW((void)with_window_session(state, "main",
                                         [](WindowSession&) -> std::expected<int, std::string> {
                                           throw std::runtime_error("inside");
                                         }),
               std::runtime_error);
  EXPECT_TRUE(state.registry_poisoned());
  EXPECT_EQ(lookup("main"), "error poisoned lock: another task failed inside");
  // This session was not touched by the failed action, yet it is refused too: the flag covers the
  // whole registry.
  EXPECT_EQ(lookup("file-1"), "error poisoned lock: another task failed inside");
  EXPECT_EQ(clone_window_session(state, "main").error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(state.lock_registry().error(), "poisoned lock: another task failed inside");
  // Windows that close leave their entries behind, and the lock is free again each time.
  forget_window(state, "file-1");
  EXPECT_EQ(lookup("file-1"), "error poisoned lock: another task failed inside");
}

TEST_F(AppStateTest, ForgetWindowRemovesTheLabelFromAllFourMaps) {
  add_vault("main", "v");
  {
    auto guard = state.lock_registry();
    ASSERT_TRUE(guard);
    WindowRegistry& r = **guard;
    r.tab_lists["file-1"] = {FileTab{session_with_key("/x"), "/x/a.md"}};
    r.active_tabs["file-1"] = 0;
    r.ready_file_windows.insert("file-1");
    r.tab_lists["file-2"] = {FileTab{session_with_key("/y"), "/y/b.md"}};
    r.active_tabs["file-2"] = 0;
  }
  forget_window(state, "file-1");
  // A label that was never registered must pass without harm to the others.
  forget_window(state, "never-seen");
  {
    auto guard = state.lock_registry();
    ASSERT_TRUE(guard);
    WindowRegistry& r = **guard;
    EXPECT_FALSE(r.tab_lists.contains("file-1"));
    EXPECT_FALSE(r.active_tabs.contains("file-1"));
    EXPECT_FALSE(r.ready_file_windows.contains("file-1"));
    EXPECT_TRUE(r.tab_lists.contains("file-2"));
    EXPECT_TRUE(r.vault_sessions.contains("main"));
  }
  // The same call serves vault windows, whose entry sits in vault_sessions.
  forget_window(state, "main");
  EXPECT_EQ(lookup("main"), "error 열린 서재가 없다");
}

TEST(ReleaseWindow, ForgetsOnAThreadOfItsOwn) {
  // Shared, because the detached thread keeps its own reference and may outlast the test body.
  auto state = std::make_shared<AppState>("/r", "/i");
  {
    auto guard = state->lock_registry();
    ASSERT_TRUE(guard);
    (*guard)->vault_sessions.emplace("main", session_with_key("k"));
  }
  // While the registry is held, release_window must still return at once.
  auto guard = state->lock_registry();
  ASSERT_TRUE(guard);
  release_window(state, "main");
  // Certain, not a matter of timing: the new thread cannot get the mutex while this guard holds
  // it.
  EXPECT_TRUE((*guard)->vault_sessions.contains("main"));
  { auto released = std::move(*guard); }
  // A detached thread cannot be joined, so its effect is polled for: 500 rounds of 10 ms give it
  // about 5 seconds.
  for (int i = 0; i < 500; ++i) {
    auto again = state->lock_registry();
    ASSERT_TRUE(again);
    if (!(*again)->vault_sessions.contains("main")) return;
    { auto released = std::move(*again); }
    // The guard was let go before the sleep, so that the other thread has a chance to take the
    // mutex.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FAIL() << "the released window's session is still there";
}

TEST(IndexRunner, TheRefreshAfterOpenVaultRunsOnIt) {
  // Stores tasks without running them, which lets the test tell handing over from running. It
  // stands before the state, which keeps its address.
  struct Collecting final : TaskRunner {
    void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    std::vector<std::function<void()>> tasks;
  } runner;
  AppState state("/r", "/i");
  state.set_index_runner(runner);
  bool refreshed = false;
  state.start_index_refresh_thread([&] { refreshed = true; });
  ASSERT_EQ(runner.tasks.size(), 1u);
  EXPECT_FALSE(refreshed);
  runner.tasks.front()();
  EXPECT_TRUE(refreshed);
}

TEST(FileWindowLabel, OnlyTheExactPrefixCounts) {
  EXPECT_TRUE(is_file_window_label("file-1"));
  // The dash is what counts: the bare prefix passes with nothing after it, while the same word
  // without the dash does not.
  EXPECT_TRUE(is_file_window_label("file-"));
  EXPECT_FALSE(is_file_window_label("File-1"));
  EXPECT_FALSE(is_file_window_label("main"));
  EXPECT_FALSE(is_file_window_label("file"));
}

TEST(FileWindowNumbers, CountFromOneWithoutRepeats) {
  AppState state("/r", "/i");
  EXPECT_EQ(state.take_file_window_number(), 1u);
  EXPECT_EQ(state.take_file_window_number(), 2u);
}

}  // namespace
}  // namespace mf
