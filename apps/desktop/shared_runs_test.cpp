#include "apps/desktop/shared_runs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace mf {
namespace {

using namespace std::chrono_literals;

// A run that waits until it is let go, answering its own number.
struct Gate {
  std::atomic<int> runs{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();

  std::function<std::string()> work() {
    return [this] {
      const int mine = ++runs;
      if (mine == 1) released.wait();
      return "run " + std::to_string(mine);
    };
  }
};

void wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(done());
}

TEST(SharedRuns, CallersThatArriveDuringARunShareTheNextOne) {
  SharedRuns<std::string> runs;
  Gate gate;
  auto first = std::async(std::launch::async, [&] { return runs.run("main", gate.work()); });
  wait_until([&] { return gate.runs == 1; });
  // Three callers arrive while the first run goes on: that run began before they asked.
  std::vector<std::future<std::string>> later;
  for (int i = 0; i < 3; ++i) later.push_back(std::async(std::launch::async, [&] { return runs.run("main", gate.work()); }));
  // Another window's listing does not wait for this one.
  EXPECT_EQ(runs.run("file-1", [] { return std::string("own"); }), "own");
  wait_until([&] { return runs.waiting("main") == 3; });
  EXPECT_EQ(gate.runs, 1);
  gate.release.set_value();
  EXPECT_EQ(first.get(), "run 1");
  for (auto& answer : later) EXPECT_EQ(answer.get(), "run 2");
  EXPECT_EQ(gate.runs, 2);
  // Once nothing runs, a caller gets a run of its own.
  EXPECT_EQ(runs.run("main", gate.work()), "run 3");
}

TEST(SharedRuns, AFailedRunLeavesTheWaitersToRunAgain) {
  SharedRuns<std::string> runs;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls{0};
  auto failing = std::async(std::launch::async, [&] {
    return runs.run("main", [&]() -> std::string {
      ++calls;
      released.wait();
      throw std::runtime_error("walk failed");
    });
  });
  wait_until([&] { return calls == 1; });
  auto waiter = std::async(std::launch::async, [&] { return runs.run("main", [&] { ++calls; return std::string("again"); }); });
  wait_until([&] { return runs.waiting("main") == 1; });
  release.set_value();
  EXPECT_THROW(failing.get(), std::runtime_error);
  EXPECT_EQ(waiter.get(), "again");
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace mf
