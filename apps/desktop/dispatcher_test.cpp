/*
 * Tests the dispatcher with the real command rows and with rows made on the spot: exact name
 * matching, argument checks, the thread each run mode uses, and failures turned into answers. The
 * fixture's runner only queues tasks, so a test can look at the state between a call being
 * accepted and its answer arriving; the fixture's call helper dispatches, drains that queue and
 * hands back the answer. The last two tests use real worker pools, because overlapping calls, and
 * a save that must not wait behind index jobs, can only be seen with real threads.
 */
#include "apps/desktop/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "apps/desktop/app.h"
#include "apps/desktop/assets.h"
#include "apps/desktop/commands/commands.h"
#include "apps/desktop/commands/vault_test_fixture.h"
#include "apps/desktop/testing/fake_shell.h"

namespace mf {
namespace {

using nlohmann::json;

// Runs tasks only when the test says so.
class ManualRunner final : public TaskRunner {
 public:
  void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  void drain() {
    // The queue is moved out before any task runs, so a task that spawns another adds to an empty
    // queue and does not disturb this loop; the new task waits for the next drain.
    auto pending = std::move(tasks);
    tasks.clear();
    for (auto& task : pending) task();
  }
  std::vector<std::function<void()>> tasks;
};

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensure_test_log(); }

  // Calls through the dispatcher and waits for the answer.
  Answer call(Dispatcher& dispatcher, std::string name, CallArgs args, std::string window = "main") {
    std::optional<Answer> answer;
    const bool handled = dispatcher.invoke_handler(Call{std::move(name), std::move(args), std::move(window)},
                                                   [&](Answer a) { answer = std::move(a); });
    // The bracketed texts let a refused or unanswered call show up in a failed comparison instead
    // of as an empty optional being read.
    if (!handled) return std::unexpected(std::string("<not handled>"));
    runner.drain();
    if (!answer) return std::unexpected(std::string("<no answer>"));
    return *answer;
  }

  // The order of these members matters: the app is built from shell and config, and the dispatcher
  // keeps references to app, table and runner, so each must exist before its user and outlive it.
  AssetTable assets;
  HostingConfiguration config = build_hosting_configuration(assets).value();
  testing::FakeShell shell;
  App app{shell, config};
  CommandTable table = build_command_table();
  ManualRunner runner;
  Dispatcher dispatcher{app, table, runner};
};

TEST_F(DispatcherTest, NamesMatchExactlyOrAreNotHandled) {
  // Near misses by letter case, a trailing space, a missing last letter and a trailing line break,
  // plus the empty name: nothing may be trimmed or case-folded before the lookup.
  for (std::string name : {"Save", "Log_event", "log_event ", "log_even", "", "log_event\n"}) {
    bool answered = false;
    EXPECT_FALSE(dispatcher.invoke_handler(Call{name, json::object(), "main"}, [&](Answer) { answered = true; })) << name;
    EXPECT_FALSE(answered);
  }
  EXPECT_EQ(command_not_found_text("Save"), "Command Save not found");
  EXPECT_TRUE(runner.tasks.empty());
}

TEST_F(DispatcherTest, TheTableHoldsLogEvent) {
  const auto names = table.names();
  EXPECT_NE(std::find(names.begin(), names.end(), "log_event"), names.end());
  EXPECT_EQ(table.find("log_event")->mode, RunMode::Task);
}

TEST_F(DispatcherTest, LogEventWritesOneLineWithTheCallingWindow) {
  struct Case {
    std::string level;
    std::string word;
  };
  // Only the exact lower-case warn and error have a word of their own; Warn and the empty level
  // are not refused but logged as INFO.
  const Case cases[] = {{"warn", "WARN"}, {"error", "ERROR"}, {"info", "INFO"}, {"Warn", "INFO"}, {"", "INFO"}};
  int n = 0;
  for (const Case& c : cases) {
    // A marker for each case lets the log be searched for just the line this call wrote.
    const std::string marker = "dispatch-case-" + std::to_string(n++);
    auto answer = call(dispatcher, "log_event", json{{"level", c.level}, {"event", "ui_start"}, {"detail", marker + "\tx\ny"}},
                       "file-3");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, json(nullptr));
    const auto lines = testing::log_lines_with(marker);
    ASSERT_EQ(lines.size(), 1u) << marker;
    // Tabs separate the fields and a line is one record, so the tab inside the detail comes out as
    // a space and its line break as a backslash and an n.
    EXPECT_EQ(lines[0], c.word + "\tui_start\t" + marker + " x\\ny window=file-3");
  }
}

TEST_F(DispatcherTest, LogEventArgumentsAreCheckedBeforeTheBody) {
  // The marker sits in an argument that is itself valid, so a body that ran in spite of the bad
  // one would leave it in the log.
  const std::string marker = "never-written-7f3a";
  EXPECT_EQ(call(dispatcher, "log_event", json{{"level", "info"}, {"event", marker}}).error(),
            "invalid args `detail` for command `log_event`: command log_event missing required key detail");
  EXPECT_EQ(call(dispatcher, "log_event", json{{"level", 1}, {"event", marker}, {"detail", ""}}).error(),
            "invalid args `level` for command `log_event`: invalid type: integer `1`, expected a string");
  // A bytes payload has no keys at all, so the error names level, the first argument asked for.
  EXPECT_EQ(call(dispatcher, "log_event", RawBody{"x", {}}).error(),
            "invalid args `level` for command `log_event`: command log_event expected a value for key level but the "
            "IPC call used a bytes payload");
  EXPECT_TRUE(testing::log_lines_with(marker).empty());
}

TEST_F(DispatcherTest, TasksRunOnTheRunnerAndAtOnceRowsOnTheCaller) {
  CommandTable own;
  std::thread::id ran_on;
  own.add({.name = "attachment_link", .mode = RunMode::AtOnce, .run = [&](CommandContext& ctx) -> Answer {
             ran_on = std::this_thread::get_id();
             return json(ctx.call.window);
           }});
  own.add({.name = "slow", .mode = RunMode::Task, .run = [](CommandContext&) -> Answer { return json(1); }});
  Dispatcher d(app, own, runner);
  std::optional<Answer> at_once;
  ASSERT_TRUE(d.invoke_handler(Call{"attachment_link", json::object(), "file-2"}, [&](Answer a) { at_once = a; }));
  ASSERT_TRUE(at_once);  // answered before invoke_handler returned
  // The first star opens the optional, the second the expected inside it.
  EXPECT_EQ(**at_once, json("file-2"));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_TRUE(runner.tasks.empty());

  std::optional<Answer> task;
  ASSERT_TRUE(d.invoke_handler(Call{"slow", json::object(), "main"}, [&](Answer a) { task = a; }));
  // Accepted does not mean answered: the body waits in the queue until drain.
  EXPECT_FALSE(task);
  EXPECT_EQ(runner.tasks.size(), 1u);
  runner.drain();
  EXPECT_EQ(**task, json(1));
}

TEST_F(DispatcherTest, IndexJobsRunOnTheStatesIndexRunner) {
  app.state = std::make_shared<AppState>("/r", "/i");
  ManualRunner index_runner;
  app.state->set_index_runner(index_runner);
  CommandTable own;
  own.add({.name = "search_notes", .mode = RunMode::IndexJob, .run = [](CommandContext&) -> Answer { return json(2); }});
  // No mode is given, so the default of CommandRow, Task, applies and the row must land on the
  // other runner.
  own.add({.name = "save", .run = [](CommandContext&) -> Answer { return json(1); }});
  Dispatcher d(app, own, runner);

  std::optional<Answer> search, save;
  ASSERT_TRUE(d.invoke_handler(Call{"search_notes", json::object(), "main"}, [&](Answer a) { search = a; }));
  ASSERT_TRUE(d.invoke_handler(Call{"save", json::object(), "main"}, [&](Answer a) { save = a; }));
  EXPECT_EQ(index_runner.tasks.size(), 1u);
  EXPECT_EQ(runner.tasks.size(), 1u);
  // Draining the command runner alone answers the save and leaves the search waiting, which shows
  // that the two queues do not depend on each other.
  runner.drain();
  EXPECT_EQ(**save, json(1));
  EXPECT_FALSE(search);
  index_runner.drain();
  EXPECT_EQ(**search, json(2));
}

TEST_F(DispatcherTest, AFailureInsideABodyBecomesItsAnswer) {
  CommandTable own;
  // A throw and a returned failure reach the page differently: the thrown text is wrapped in a
  // sentence with the command's name, the returned one passes unchanged.
  own.add({.name = "boom", .run = [](CommandContext&) -> Answer { throw std::runtime_error("disk on fire"); }});
  own.add({.name = "refuse", .run = [](CommandContext&) -> Answer { return std::unexpected(std::string("서재 밖 파일 창에서는 할 수 없습니다")); }});
  Dispatcher d(app, own, runner);
  EXPECT_EQ(call(d, "boom", json::object()).error(), "command boom failed inside: disk on fire");
  EXPECT_EQ(call(d, "refuse", json::object()).error(), "서재 밖 파일 창에서는 할 수 없습니다");
  // The name alone decides: a row with another body is still a duplicate.
  EXPECT_THROW(own.add({.name = "boom", .run = [](CommandContext&) -> Answer { return nullptr; }}), std::logic_error);
}

TEST(DispatcherPool, ManyConcurrentCallsAreAllAnswered) {
  AssetTable assets;
  HostingConfiguration config = build_hosting_configuration(assets).value();
  testing::FakeShell shell;
  App app{shell, config};
  CommandTable own;
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  own.add({.name = "wait", .run = [&](CommandContext& ctx) -> Answer {
             const int now = ++inside;
             int seen = most.load();
             // Raises most to now if now is larger. A failed exchange reloads seen, so the loop
             // ends once this value is stored or another thread has stored one at least as high.
             while (now > seen && !most.compare_exchange_weak(seen, now)) {
             }
             // The pause gives other pool threads time to enter; without it each body might end
             // before the next begins, and most could stay at 1.
             std::this_thread::sleep_for(std::chrono::milliseconds(20));
             --inside;
             return json(ctx.json_args().required<int64_t>("n").value());
           }});
  WorkerPool pool(8);
  Dispatcher d(app, own, pool);
  std::mutex mutex;
  std::condition_variable done;
  std::vector<int64_t> answers;
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(d.invoke_handler(Call{"wait", json{{"n", i}}, "main"}, [&](Answer a) {
      // Responders run on the pool's threads, so the vector is changed only under the lock.
      std::lock_guard lock(mutex);
      answers.push_back(a->get<int64_t>());
      done.notify_one();
    }));
  }
  std::unique_lock lock(mutex);
  // The predicate is checked before the first wait, so answers that all came earlier do not leave
  // the test waiting for a notification that has passed.
  ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return answers.size() == 50; }));
  // Answers come in no fixed order. Sorted, they must be exactly 0 to 49, which rules out a lost
  // or doubled one.
  std::sort(answers.begin(), answers.end());
  for (int i = 0; i < 50; ++i) EXPECT_EQ(answers[i], i);
  EXPECT_GT(most.load(), 1);  // calls ran side by side
}

// Vault-wide jobs that take long (searches over a big vault) fill the index pool and more wait
// behind them: a save still answers at once.
class IndexPoolSaturation : public testing::VaultCommandTest {};

TEST_F(IndexPoolSaturation, ASaveAnswersWhileEveryIndexThreadIsBusy) {
  put("a.md", "first");
  ASSERT_TRUE(open());
  ASSERT_TRUE(call("open_document", {{"path", "a.md"}}));

  CommandTable table = build_command_table();
  // A shared future lets each job wait on its own copy, so one set_value releases them all.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> answered_jobs{0};
  table.add({.name = "long_index_job", .mode = RunMode::IndexJob, .run = [released](CommandContext&) -> Answer {
               released.wait();
               return nullptr;
             }});
  WorkerPool commands(2);
  // Six jobs fill both threads here and leave four queued. On the command pool they would hold
  // both of its threads, and the save would wait.
  WorkerPool index(2);
  app.state->set_index_runner(index);
  Dispatcher d(app, table, commands);
  // More jobs than there are threads of either pool.
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(d.invoke_handler(Call{"long_index_job", json::object(), "main"}, [&](Answer) { ++answered_jobs; }));
  }

  std::promise<Answer> saved;
  auto answer = saved.get_future();
  ASSERT_TRUE(d.invoke_handler(Call{"save", json{{"text", "second"}, {"explicit", false}}, "main"},
                               [&](Answer a) { saved.set_value(std::move(a)); }));
  // Kept for later instead of asserted here: an assertion that returned before set_value would
  // leave the index threads still waiting.
  const bool in_time = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  EXPECT_EQ(answered_jobs.load(), 0);
  release.set_value();
  ASSERT_TRUE(in_time) << "the save waited behind the index jobs";
  Answer result = answer.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["kind"], "saved");
  EXPECT_EQ(vault.read("a.md"), "second");
  // At most 2000 rounds of 10 ms, twenty seconds, so a lost job fails the count below and does not
  // hang the test.
  for (int i = 0; i < 2000 && answered_jobs.load() < 6; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(answered_jobs.load(), 6);
}

}  // namespace
}  // namespace mf
