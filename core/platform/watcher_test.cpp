/*
 * Tests the debouncing policy on made-up instants, then the folder watcher on real temporary
 * folders. A watcher test builds a tree, starts a watcher whose handler stores batches in a
 * Collector, changes the tree from the test's own thread and waits for the expected paths or
 * failures to arrive. The cursor tests ask the watcher itself where it stands and compare the
 * answers before and after a change. The handler runs on the watcher's thread and keeps a pointer
 * to the Collector, so each Collector is declared before its watcher and is destroyed after that
 * thread has been joined.
 */
#include "core/platform/watcher.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "core/platform/testing/temp_dir.h"

namespace mf {
namespace {

using namespace std::chrono_literals;

// ---- the debouncing policy, on given instants ----

struct DebounceCase {
  const char* name;
  std::vector<std::pair<int, std::string>> changes;  // (ms after the start, path; "!" = a failure)
  int due_ms;                                         // -1: nothing due
  std::vector<WatchBatch> batches;                    // what is handed over at the due time
};

// The due time is the earlier of the last change plus 500 ms and the first change plus 2000 ms.
// The burst ends at 200, so it is due at 700; the restless tree ends at 1999, where the quiet
// period would give 2499, so the limit of 0 + 2000 decides.
TEST(ChangeDebouncer, DueTimeAndBatches) {
  using Paths = std::vector<std::string>;
  // Expected paths are in byte order with repeats removed, so "/v/b.md" appears once. In the last
  // case "!second" loses its description but still counts as a change: it moves the due time to 20
  // + 500 = 520.
  const DebounceCase cases[] = {
      {"nothing pending", {}, -1, {}},
      {"a burst waits for the quiet period after its last change",
       {{0, "/v/b.md"}, {100, "/v/a.md"}, {200, "/v/b.md"}},
       700,
       {Paths{"/v/a.md", "/v/b.md"}}},
      {"a tree that never rests is reported after the longest delay",
       {{0, "/v/a"}, {400, "/v/b"}, {800, "/v/c"}, {1200, "/v/d"}, {1600, "/v/e"}, {1999, "/v/f"}},
       2000,
       {Paths{"/v/a", "/v/b", "/v/c", "/v/d", "/v/e", "/v/f"}}},
      {"a failure alone", {{0, "!lost"}}, 500, {std::unexpected(std::string("lost"))}},
      {"paths first, then one failure with the first description",
       {{0, "!first"}, {10, "/v/x"}, {20, "!second"}},
       520,
       {Paths{"/v/x"}, std::unexpected(std::string("first"))}},
  };
  for (const DebounceCase& c : cases) {
    SCOPED_TRACE(c.name);
    ChangeDebouncer debouncer({500ms, 2000ms});
    // An hour past the zero instant, so a first or last time left at its default would give a
    // visibly wrong due time.
    Instant t0 = Instant{} + 1h;
    for (const auto& [ms, path] : c.changes) {
      Instant at = t0 + std::chrono::milliseconds(ms);
      // The marker is cut off before the description is passed on: "!lost" is added as the failure
      // "lost".
      if (path.starts_with('!')) {
        debouncer.add_error(path.substr(1), at);
      } else {
        debouncer.add_path(path, at);
      }
    }
    // With nothing added there is no due time to dereference, so this case ends here, after
    // checking that even a much later take yields nothing.
    if (c.due_ms < 0) {
      EXPECT_FALSE(debouncer.due());
      EXPECT_TRUE(debouncer.take_due(t0 + 1h).empty());
      continue;
    }
    Instant due = t0 + std::chrono::milliseconds(c.due_ms);
    ASSERT_TRUE(debouncer.due());
    EXPECT_EQ(*debouncer.due(), due);
    // A take one millisecond early must hand over nothing and also forget nothing, or the take at
    // the due time would come back empty.
    EXPECT_TRUE(debouncer.take_due(due - 1ms).empty());
    EXPECT_TRUE(debouncer.pending());
    EXPECT_EQ(debouncer.take_due(due), c.batches);
    EXPECT_FALSE(debouncer.pending());
    EXPECT_TRUE(debouncer.take_due(due + 1h).empty());
  }
}

// The time of the first change must be reset along with the paths. Were it still t0, the longest
// delay would make the second batch due at t0 + 2 s, before its own change at t0 + 5 s.
TEST(ChangeDebouncer, NextBatchStartsAfresh) {
  ChangeDebouncer debouncer({500ms, 2000ms});
  Instant t0 = Instant{} + 1h;
  debouncer.add_path("/v/a", t0);
  ASSERT_EQ(debouncer.take_due(t0 + 500ms).size(), 1u);
  debouncer.add_path("/v/b", t0 + 5s);
  EXPECT_EQ(*debouncer.due(), t0 + 5s + 500ms);
  // Taken half a second after it was due: a late take still gets the batch, and "/v/a" from the
  // first one must not come back.
  EXPECT_EQ(debouncer.take_due(t0 + 6s), std::vector<WatchBatch>{std::vector<std::string>{"/v/b"}});
}

// ---- the watcher on a real folder ----

// Collects the batches handed over on the watcher's thread.
class Collector {
 public:
  // The handler captures this object by pointer, so the Collector must stay in place and outlive
  // the watcher that holds the handler.
  FolderWatcher::Handler handler() {
    return [this](const WatchBatch& batch) {
      std::lock_guard lock(mutex_);
      batches_.push_back(batch);
      cv_.notify_all();
    };
  }

  // Waits (generously) until the paths seen so far include all of `wanted`.
  bool wait_for_paths(const std::set<std::string>& wanted) {
    std::unique_lock lock(mutex_);
    // The condition is checked before the first wait and again after each batch, so paths that
    // arrived before the call count too. std::includes needs both ranges sorted, which std::set
    // ensures. After 20 s without success the result is false.
    return cv_.wait_for(lock, 20s, [&] {
      std::set<std::string> seen = seen_locked();
      return std::includes(seen.begin(), seen.end(), wanted.begin(), wanted.end());
    });
  }

  // Counts failures since the Collector was made, not since this call, so a caller waiting for one
  // more must ask for the earlier number plus one.
  bool wait_for_errors(std::size_t count = 1) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 20s, [&] { return error_count_locked() >= count; });
  }

  std::set<std::string> seen() {
    std::lock_guard lock(mutex_);
    return seen_locked();
  }
  // Returns a copy, so a test can walk the batches without the lock while the watcher's thread
  // goes on adding.
  std::vector<WatchBatch> batches() {
    std::lock_guard lock(mutex_);
    return batches_;
  }
  std::size_t errors() {
    std::lock_guard lock(mutex_);
    return error_count_locked();
  }

 private:
  // The caller must hold the mutex. It is not recursive, so the locking stays in the public
  // methods and these helpers must not lock again. Failure batches hold no paths and are passed
  // over.
  std::set<std::string> seen_locked() const {
    std::set<std::string> out;
    for (const WatchBatch& batch : batches_) {
      if (batch) out.insert(batch->begin(), batch->end());
    }
    return out;
  }
  std::size_t error_count_locked() const {
    return static_cast<std::size_t>(
        std::count_if(batches_.begin(), batches_.end(), [](const WatchBatch& b) { return !b.has_value(); }));
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<WatchBatch> batches_;
};

// A quiet period of 50 ms keeps the tests short. Tests that depend on how changes are grouped or
// held back set their own policy.
WatchOptions quick() {
  WatchOptions options;
  options.debounce = {50ms, 1000ms};
  return options;
}

// ASSERT_TRUE cannot be used in a function that returns a value, so a failed start is recorded
// here and comes back as null, which callers must check. The error is read only when the check
// fails, as it exists only then.
std::unique_ptr<FolderWatcher> start_on(const TempDir& dir, Collector& collector, WatchOptions options = quick()) {
  auto watcher = FolderWatcher::start(dir.path(), collector.handler(), std::move(options));
  EXPECT_TRUE(watcher) << watcher.error();
  return watcher ? std::move(*watcher) : nullptr;
}

// A rename has to be reported under both names, since the old path changed as much as the new one.
TEST(FolderWatcher, ReportsChangesInNestedFolders) {
  TempDir dir;
  dir.mkdir("a");
  dir.mkdir("a/b");
  dir.write("a/x.md", "x");
  dir.write("a/b/old.md", "old");
  dir.write("a/gone.md", "gone");
  Collector collector;
  auto watcher = start_on(dir, collector);
  ASSERT_TRUE(watcher);

  dir.write("a/b/new.md", "new");
  dir.write("a/x.md", "changed");
  std::filesystem::rename(dir.at("a/b/old.md"), dir.at("a/b/renamed.md"));
  std::filesystem::remove(dir.at("a/gone.md"));

  // The changes may be spread over several batches, so the wait looks at their union and not at a
  // single delivery.
  EXPECT_TRUE(collector.wait_for_paths({dir.at("a/b/new.md"), dir.at("a/x.md"), dir.at("a/b/old.md"),
                                        dir.at("a/b/renamed.md"), dir.at("a/gone.md")}));
  for (const WatchBatch& batch : collector.batches()) {
    ASSERT_TRUE(batch);
    EXPECT_TRUE(std::is_sorted(batch->begin(), batch->end()));
    // In a sorted list equal paths are neighbours, so finding no equal pair shows that each path
    // occurs once.
    EXPECT_EQ(std::adjacent_find(batch->begin(), batch->end()), batch->end());
  }
}

// An inotify watch covers one folder, not its subfolders, and says nothing of what was there
// before it was added. Files written before the watch exists can therefore be found only by
// listing the new folder.
TEST(FolderWatcher, NewFolderFilledAtOnceIsSeenAndWatched) {
  TempDir dir;
  Collector collector;
  auto watcher = start_on(dir, collector);
  ASSERT_TRUE(watcher);

  // Made before the watcher can have added a watch for the new folders.
  std::filesystem::create_directories(dir.at("n/deep/deeper"));
  dir.write("n/inside.md", "1");
  dir.write("n/deep/deeper/far.md", "1");
  ASSERT_TRUE(collector.wait_for_paths({dir.at("n"), dir.at("n/inside.md"), dir.at("n/deep/deeper/far.md")}));

  // The new folders are watched from then on.
  dir.write("n/deep/deeper/later.md", "2");
  EXPECT_TRUE(collector.wait_for_paths({dir.at("n/deep/deeper/later.md")}));
}

TEST(FolderWatcher, MovedFolderIsWatchedUnderItsNewName) {
  TempDir dir;
  dir.mkdir("old");
  dir.mkdir("old/sub");
  dir.write("old/sub/a.md", "a");
  Collector collector;
  auto watcher = start_on(dir, collector);
  ASSERT_TRUE(watcher);

  std::filesystem::rename(dir.at("old"), dir.at("new"));
  ASSERT_TRUE(collector.wait_for_paths({dir.at("old"), dir.at("new"), dir.at("new/sub/a.md")}));

  dir.write("new/sub/b.md", "b");
  ASSERT_TRUE(collector.wait_for_paths({dir.at("new/sub/b.md")}));
  EXPECT_FALSE(collector.seen().contains(dir.at("old/sub/b.md")));
}

// The watch would follow a folder out of the tree as well. If it were kept, the write to
// left/sub/x.md would be reported as leaving/sub/x.md, a path that no longer exists.
TEST(FolderWatcher, FolderMovedOutIsNoLongerWatched) {
  TempDir dir;
  TempDir outside;
  dir.mkdir("leaving");
  dir.mkdir("leaving/sub");
  Collector collector;
  auto watcher = start_on(dir, collector);
  ASSERT_TRUE(watcher);

  // The rename needs both temporary folders on one file system; across two it would throw.
  std::filesystem::rename(dir.at("leaving"), outside.at("left"));
  ASSERT_TRUE(collector.wait_for_paths({dir.at("leaving")}));
  outside.write("left/sub/x.md", "x");
  // That a path is absent cannot be waited for, so a later change serves as the mark: once it has
  // been reported, the write before it would have been reported too.
  dir.write("sentinel.md", "s");
  ASSERT_TRUE(collector.wait_for_paths({dir.at("sentinel.md")}));
  EXPECT_FALSE(collector.seen().contains(dir.at("leaving/sub/x.md")));
}

TEST(FolderWatcher, BurstIsOneBatch) {
  TempDir dir;
  Collector collector;
  WatchOptions options;
  // The quiet period must be longer than the pauses between the 60 writes, and the longest delay
  // longer than the whole loop, or the burst would be split into several batches.
  options.debounce = {400ms, 10s};
  auto watcher = start_on(dir, collector, options);
  ASSERT_TRUE(watcher);

  std::set<std::string> wanted;
  for (int i = 0; i < 30; ++i) {
    std::string name = "note-" + std::to_string(i) + ".md";
    dir.write(name, "first");
    dir.write(name, "second");
    wanted.insert(dir.at(name));
  }
  ASSERT_TRUE(collector.wait_for_paths(wanted));
  auto batches = collector.batches();
  ASSERT_EQ(batches.size(), 1u);
  // Each file was written twice, yet the batch holds just the 30 names and nothing besides.
  EXPECT_EQ(std::set<std::string>(batches[0]->begin(), batches[0]->end()), wanted);
}

TEST(FolderWatcher, SkippedFoldersAndLinksAreNotEntered) {
  TempDir dir;
  TempDir outside;
  dir.mkdir(".hidden");
  dir.mkdir("seen");
  // The link leads to a folder outside the tree. Were it entered, the write to y.md there would
  // show up as link/y.md.
  dir.symlink(outside.path(), "link");
  Collector collector;
  WatchOptions options = quick();
  // The path given is relative to the root and has no leading slash, so this matches names
  // directly below the root that start with a dot; "seen/.x" would not match.
  options.skip_folder = [](std::string_view relative) { return relative.starts_with('.'); };
  auto watcher = start_on(dir, collector, options);
  ASSERT_TRUE(watcher);

  dir.write(".hidden/x.md", "x");
  outside.write("y.md", "y");
  dir.mkdir(".later");
  dir.write(".later/z.md", "z");
  // Batches come in order: once the sentinel is seen, the changes above would have been too.
  dir.write("seen/sentinel.md", "s");
  ASSERT_TRUE(collector.wait_for_paths({dir.at("seen/sentinel.md"), dir.at(".later")}));
  std::set<std::string> seen = collector.seen();
  EXPECT_FALSE(seen.contains(dir.at(".hidden/x.md")));
  EXPECT_FALSE(seen.contains(dir.at("link/y.md")));
  EXPECT_FALSE(seen.contains(dir.at(".later/z.md")));
}

TEST(FolderWatcher, OverflowReportsFailureAndGoesOn) {
  TempDir dir;
  Collector collector;
  auto watcher = start_on(dir, collector);
  ASSERT_TRUE(watcher);

  watcher->simulate_overflow();
  ASSERT_TRUE(collector.wait_for_errors());
  // One loss of events must give one failure. The count is checked again after the next change, to
  // show that the watcher went back to normal reporting.
  EXPECT_EQ(collector.errors(), 1u);

  dir.mkdir("after");
  dir.write("after/a.md", "a");
  EXPECT_TRUE(collector.wait_for_paths({dir.at("after/a.md")}));
  EXPECT_EQ(collector.errors(), 1u);
}

TEST(FolderWatcher, WatchThatCannotBeAdded) {
  TempDir dir;
  dir.mkdir("full");
  dir.mkdir("fine");
  // Refuses by the end of the path with ENOSPC, the error inotify gives when the watch limit is
  // reached, and passes the rest to the real call, so the other folders are truly watched.
  auto refuse_full = [](int fd, const std::string& path, std::uint32_t mask) {
    if (path.ends_with("/full") || path.ends_with("/late")) {
      errno = ENOSPC;
      return -1;
    }
    return ::inotify_add_watch(fd, path.c_str(), mask);
  };

  {  // a folder below the root: the watch starts and reports the failure
    Collector collector;
    WatchOptions options = quick();
    options.add_watch = refuse_full;
    auto watcher = start_on(dir, collector, options);
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(collector.wait_for_errors());
    auto batches = collector.batches();
    EXPECT_NE(batches.back().error().find(dir.at("full")), std::string::npos);

    dir.mkdir("late");  // a new folder whose watch fails
    ASSERT_TRUE(collector.wait_for_paths({dir.at("late")}));
    // The count includes the failure already seen for "full". The default recheck comes after 30
    // s, longer than this wait of 20 s, so the second failure is expected from the new folder and
    // not from a retry.
    EXPECT_TRUE(collector.wait_for_errors(2));
  }
  {  // the root itself: the start fails with a description naming it
    Collector collector;
    WatchOptions options = quick();
    options.add_watch = refuse_full;
    // Calls start directly, because start_on would record the expected refusal as a test failure.
    auto watcher = FolderWatcher::start(dir.at("full"), collector.handler(), options);
    ASSERT_FALSE(watcher);
    EXPECT_NE(watcher.error().find(dir.at("full")), std::string::npos);
  }
  {  // a root that does not exist
    Collector collector;
    auto watcher = FolderWatcher::start(dir.at("missing"), collector.handler(), quick());
    ASSERT_FALSE(watcher);
  }
}

TEST(FolderWatcher, FoldersThatCannotBeWatchedAreToldOnceAndTriedAgain) {
  TempDir dir;
  dir.mkdir("full");
  dir.mkdir("full/sub");
  dir.mkdir("also");
  dir.mkdir("fine");
  // Atomic because the test flips it while the watcher's thread reads it. Like the mutex and the
  // list below, it is captured by reference and so is declared before the watcher.
  std::atomic<bool> refusing{true};
  std::mutex mutex;
  std::vector<std::pair<std::string, std::size_t>> told;
  WatchOptions options = quick();
  options.unwatched_recheck = 100ms;
  options.add_watch = [&](int fd, const std::string& path, std::uint32_t mask) {
    if (refusing.load() && (path.ends_with("/full") || path.ends_with("/also"))) {
      errno = ENOSPC;
      return -1;
    }
    return ::inotify_add_watch(fd, path.c_str(), mask);
  };
  options.unwatched = [&](const std::string& description, std::size_t folders) {
    std::lock_guard lock(mutex);
    told.emplace_back(description, folders);
  };
  Collector collector;
  auto watcher = start_on(dir, collector, options);
  ASSERT_TRUE(watcher);

  // While they stay unwatched, every recheck hands over a failure; they are told of once.
  ASSERT_TRUE(collector.wait_for_errors(3));
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(told.size(), 1u);
    // Both refused folders come in one call. The folder "full/sub" is not counted by itself: it
    // lies below one that could not be watched.
    EXPECT_EQ(told[0].second, 2u);
    // Which of the two folders is met first is not fixed, so either may be the one described.
    EXPECT_TRUE(told[0].first == dir.at("also") + ": No space left on device" ||
                told[0].first == dir.at("full") + ": No space left on device")
        << told[0].first;
  }

  // Once a watch can be had, what the folders hold is reported and they are watched from then on.
  dir.write("full/sub/meanwhile.md", "m");
  dir.write("also/meanwhile.md", "m");
  refusing.store(false);
  ASSERT_TRUE(collector.wait_for_paths({dir.at("full/sub/meanwhile.md"), dir.at("also/meanwhile.md")}));
  dir.write("full/sub/later.md", "l");
  ASSERT_TRUE(collector.wait_for_paths({dir.at("full/sub/later.md")}));
  const std::size_t errors = collector.errors();
  // Long enough for about five rechecks of 100 ms. If a folder were still unwatched, each of them
  // would add a failure.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(collector.errors(), errors);

  // A new folder that cannot be watched is told of by itself.
  refusing.store(true);
  // The name ends in "/also" so that the refusal applies to it. The two earlier folders have their
  // watches by now, so the count told is 1 and not 3.
  dir.mkdir("fine/also");
  ASSERT_TRUE(collector.wait_for_errors(errors + 1));
  // Dropping the watcher joins its thread, so no call to the callback is still running or can
  // follow when the list is checked.
  watcher.reset();
  std::lock_guard lock(mutex);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1], (std::pair<std::string, std::size_t>{dir.at("fine/also") + ": No space left on device", 1}));
}

TEST(FolderWatcher, RootRemovedIsAFailure) {
  TempDir dir;
  dir.mkdir("vault");
  dir.mkdir("vault/sub");
  Collector collector;
  // Started on a folder inside the temporary one, so that the root itself can be removed while the
  // temporary folder stays.
  auto watcher = FolderWatcher::start(dir.at("vault"), collector.handler(), quick());
  ASSERT_TRUE(watcher);
  std::filesystem::remove_all(dir.at("vault"));
  EXPECT_TRUE(collector.wait_for_errors());
}

// The watch would follow the moved root and report its changes under a path that no longer leads
// there, so the move has to be handed over as a failure.
TEST(FolderWatcher, RootMovedIsAFailure) {
  TempDir dir;
  dir.mkdir("vault");
  Collector collector;
  auto watcher = FolderWatcher::start(dir.at("vault"), collector.handler(), quick());
  ASSERT_TRUE(watcher);
  std::filesystem::rename(dir.at("vault"), dir.at("moved"));
  EXPECT_TRUE(collector.wait_for_errors());
}

// Waits (generously) until the watch has read everything and can vouch for the tree again.
WatchCursor settled(const FolderWatcher& watcher) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  WatchCursor cursor = watcher.cursor();
  while (!cursor.complete && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
    cursor = watcher.cursor();
  }
  return cursor;
}

TEST(FolderWatcher, CursorMovesWithEveryChangeAndNeverVouchesForAChangeItHasNotCounted) {
  TempDir dir;
  dir.mkdir("a");
  dir.write("a/x.md", "x");
  Collector collector;
  auto watcher = start_on(dir, collector);
  ASSERT_TRUE(watcher);
  const WatchCursor quiet = settled(*watcher);
  ASSERT_TRUE(quiet.complete);
  EXPECT_EQ(watcher->cursor(), quiet);  // nothing happened: the same cursor

  // Reading changes nothing.
  EXPECT_EQ(dir.read("a/x.md"), "x");
  // Gives an event caused by the read, if there were one, time to arrive before the cursors are
  // compared.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(watcher->cursor(), quiet);

  // Right after each change the cursor is incomplete or has moved on, however fast it is asked.
  const std::vector<std::function<void()>> changes = {
      [&] { dir.write("a/x.md", "changed"); },
      [&] { dir.write("a/new.md", "new"); },
      [&] { std::filesystem::remove(dir.at("a/new.md")); },
      [&] { dir.mkdir("b"); },
      [&] { dir.write("b/inside.md", "i"); },
      [&] { std::filesystem::rename(dir.at("b"), dir.at("c")); },
      [&] { std::filesystem::last_write_time(dir.at("a/x.md"), std::filesystem::file_time_type::clock::now()); },
      [&] { watcher->simulate_overflow(); },
  };
  WatchCursor before = quiet;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    changes[i]();
    // Asked without waiting, since the dangerous answer is a complete cursor with the old count: a
    // caller would take it to mean that nothing has changed.
    const WatchCursor at_once = watcher->cursor();
    EXPECT_TRUE(!at_once.complete || at_once.changes != before.changes) << "change " << i;
    // Waited for, the watch has read the change: it vouches again, counting it.
    const WatchCursor waited = watcher->settled_cursor(20s);
    EXPECT_TRUE(waited.complete) << "change " << i;
    EXPECT_GT(waited.changes, before.changes) << "change " << i;
    const WatchCursor after = settled(*watcher);
    ASSERT_TRUE(after.complete) << "change " << i;
    EXPECT_GT(after.changes, before.changes) << "change " << i;
    EXPECT_EQ(after.watch, quiet.watch);
    // Each step is compared with the cursor just before it, so a change that was not counted
    // cannot hide behind the growth from an earlier step.
    before = after;
  }

  // Another watch of the same folder is told apart.
  Collector other;
  auto second = start_on(dir, other);
  ASSERT_TRUE(second);
  EXPECT_NE(settled(*second).watch, quiet.watch);
}

TEST(FolderWatcher, ChangesBetweenCursorsNameThePathsReadOrNothingAfterLostEvents) {
  TempDir dir;
  dir.mkdir("a");
  dir.write("a/x.md", "x");
  Collector collector;
  auto watcher = start_on(dir, collector);
  ASSERT_TRUE(watcher);
  const WatchCursor quiet = settled(*watcher);
  ASSERT_TRUE(quiet.complete);
  // The same cursor twice gives an empty list, meaning nothing changed, which is different from no
  // list, meaning the watch cannot say.
  EXPECT_EQ(watcher->changes_between(quiet, quiet), std::vector<std::string>{});

  // The named paths must be among those told, but others may be told as well, as the events for
  // one change can name more than one path.
  struct Case {
    std::function<void()> change;
    std::vector<std::string> named;  // among the paths told; none: the watch cannot say
    bool known = true;
  };
  // Lost events have to come last. Every step also asks for the span from the first cursor, and
  // once that span holds the overflow it can no longer be named, so a known case placed after it
  // would fail.
  const std::vector<Case> cases = {
      {[&] { dir.write("a/x.md", "changed"); }, {"a/x.md"}},
      {[&] { dir.write("a/.hidden.md", "h"); }, {"a/.hidden.md"}},
      {[&] { std::filesystem::remove(dir.at("a/x.md")); }, {"a/x.md"}},
      {[&] {
         dir.mkdir("b");
         dir.write("b/inside.md", "i");
       },
       {"b"}},
      {[&] { std::filesystem::rename(dir.at("b"), dir.at("c")); }, {"b", "c"}},
      {[&] { std::filesystem::remove_all(dir.at("c")); }, {"c"}},
      {[&] { watcher->simulate_overflow(); }, {}, false},
  };
  WatchCursor before = quiet;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    cases[i].change();
    // Leaves time for the events of this change to be read, so that they fall in this step's span
    // and not in the next.
    std::this_thread::sleep_for(20ms);
    const WatchCursor after = settled(*watcher);
    ASSERT_TRUE(after.complete) << "change " << i;
    auto told = watcher->changes_between(before, after);
    ASSERT_EQ(told.has_value(), cases[i].known) << "change " << i;
    if (told) {
      EXPECT_TRUE(std::is_sorted(told->begin(), told->end()));
      for (const std::string& path : cases[i].named)
        EXPECT_NE(std::find(told->begin(), told->end(), path), told->end()) << "change " << i << ": " << path;
    }
    // Across a change it cannot name, nothing is told for any span that holds it.
    EXPECT_EQ(watcher->changes_between(quiet, after).has_value(), cases[i].known) << "change " << i;
    before = after;
  }
  // After lost events it names paths again, from a cursor taken since.
  dir.write("a/later.md", "l");
  std::this_thread::sleep_for(20ms);
  const WatchCursor later = settled(*watcher);
  auto told = watcher->changes_between(before, later);
  ASSERT_TRUE(told.has_value());
  EXPECT_NE(std::find(told->begin(), told->end(), "a/later.md"), told->end());
  // Cursors in the wrong order, incomplete or of another watch name nothing.
  EXPECT_FALSE(watcher->changes_between(later, before).has_value());
  // Each of these two differs from a usable cursor in a single field, first the complete flag and
  // then the watch number, so each field is shown to be checked by itself.
  EXPECT_FALSE(watcher->changes_between(WatchCursor{before.watch, before.changes, false}, later).has_value());
  EXPECT_FALSE(watcher->changes_between(WatchCursor{before.watch + 1000, before.changes, true}, later).has_value());
}

TEST(FolderWatcher, CursorIsIncompleteWhileAFolderGoesUnwatchedOrTheRootIsGone) {
  TempDir dir;
  dir.mkdir("vault");
  dir.mkdir("vault/full");
  std::atomic<bool> refusing{true};
  WatchOptions options = quick();
  options.unwatched_recheck = 50ms;
  options.unwatched = [](const std::string&, std::size_t) {};
  options.add_watch = [&](int fd, const std::string& path, std::uint32_t mask) {
    if (refusing.load() && path.ends_with("/full")) {
      errno = ENOSPC;
      return -1;
    }
    return ::inotify_add_watch(fd, path.c_str(), mask);
  };
  Collector collector;
  auto watcher = FolderWatcher::start(dir.at("vault"), collector.handler(), options);
  ASSERT_TRUE(watcher);
  // Five looks 30 ms apart cover about 150 ms and so several rechecks at 50 ms. A recheck that
  // fails again must not make the cursor complete in between.
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE((*watcher)->cursor().complete);
    std::this_thread::sleep_for(30ms);
  }
  refusing.store(false);
  // Nothing tells the watcher that the refusal has ended; the next recheck finds out, and the
  // polling waits for that.
  const WatchCursor watched = settled(**watcher);
  EXPECT_TRUE(watched.complete);

  std::filesystem::remove_all(dir.at("vault"));
  ASSERT_TRUE(collector.wait_for_errors());
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE((*watcher)->cursor().complete);
}

TEST(FolderWatcher, DroppingStopsPromptlyWithoutDelivering) {
  TempDir dir;
  Collector collector;
  WatchOptions options;
  // With a quiet period of 30 s the change cannot become due while the test runs, so a delivered
  // batch could only come from the shutdown.
  options.debounce = {30s, 60s};
  auto watcher = start_on(dir, collector, options);
  ASSERT_TRUE(watcher);
  // There is no wait for the event to be read: whether it is still queued or already collected,
  // dropping the watcher must not hand it over.
  dir.write("pending.md", "p");

  auto before = std::chrono::steady_clock::now();
  watcher.reset();
  // The thread is joined: it did not wait for the quiet period, and nothing was handed over.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
  EXPECT_TRUE(collector.batches().empty());
}

}  // namespace
}  // namespace mf
