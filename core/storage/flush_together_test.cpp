/*
 * Exercises the batch call and the single background job against the shared worker pool, counting
 * runs with atomics because flushes run on several threads. It covers result order, concurrent
 * callers, waiting on destruction, and use after a fork.
 */
#include "core/storage/flush_together.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

namespace mf {
namespace {

// The flushes hold a reference to `ran`, so the counter must outlive them. Indexes 2, 5, 8 and so
// on fail, which makes a misplaced result visible.
std::vector<std::function<FsStatus()>> flushes_of(std::atomic<int>& ran, std::size_t n) {
  std::vector<std::function<FsStatus()>> flushes;
  for (std::size_t i = 0; i < n; ++i) {
    flushes.push_back([&ran, i]() -> FsStatus {
      ++ran;
      if (i % 3 == 2) return std::unexpected(errno_code(EIO));
      return {};
    });
  }
  return flushes;
}

TEST(FlushTogether, RunsEveryFlushAndAnswersEachInItsPlace) {
  // Sizes 0 and 1 never reach the pool, 2 queues a single flush, and 40 queues far more than the
  // four workers can take at once.
  for (std::size_t n : {0u, 1u, 2u, 7u, 40u}) {
    std::atomic<int> ran{0};
    const auto results = flush_together(flushes_of(ran, n));
    ASSERT_EQ(results.size(), n);
    EXPECT_EQ(ran.load(), static_cast<int>(n));
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(results[i].has_value(), i % 3 != 2) << i;
  }
  // Several callers at once.
  std::vector<std::thread> callers;
  std::atomic<int> ran{0};
  for (int t = 0; t < 6; ++t) callers.emplace_back([&] { (void)flush_together(flushes_of(ran, 9)); });
  for (auto& caller : callers) caller.join();
  // Six callers with nine flushes each give 54.
  EXPECT_EQ(ran.load(), 54);
}

TEST(FlushTogether, WorkBesideTheCallerIsWaitedFor) {
  std::atomic<bool> done{false};
  {
    WorkBeside beside([&]() -> FsStatus {
      done = true;
      return {};
    });
    EXPECT_TRUE(beside.wait());
    EXPECT_TRUE(done.load());
  }
  // Cleared so that only the second job, waited for by the destructor alone, can set it again.
  done = false;
  { WorkBeside dropped([&]() -> FsStatus { done = true; return {}; }); }
  EXPECT_TRUE(done.load()) << "the work is waited for when the value goes";
}

// A forked child has none of its parent's worker threads: its flushes still all run.
TEST(FlushTogether, AForkedChildFinishesItsFlushes) {
  std::atomic<int> ran{0};
  (void)flush_together(flushes_of(ran, 5));  // the parent's workers exist now
  pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(20);
    std::atomic<int> child_ran{0};
    const auto results = flush_together(flushes_of(child_ran, 12));
    WorkBeside beside([]() -> FsStatus { return {}; });
    ::_exit(results.size() == 12 && child_ran.load() == 12 && beside.wait() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child stuck waiting is killed by its alarm, so it ends by signal and fails here instead of
  // hanging the test.
  ASSERT_TRUE(WIFEXITED(status)) << "the child did not finish";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace mf
