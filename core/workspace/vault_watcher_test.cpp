/*
 * Checks the path rules and the batch handler with plain values first, then the running watcher
 * over a real temporary folder. Recorder stands in for the page: its sink stores events from the
 * watcher's thread while the test thread waits on them. The watcher tests change files, wait for
 * an event that must come, and then look at everything recorded up to it. A Recorder has to
 * outlive the watcher that holds its sink.
 */
#include "core/workspace/vault_watcher.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/testing/fake_recycle_bin.h"
#include "core/platform/testing/temp_dir.h"

namespace mf {
namespace {

using namespace std::chrono_literals;

// Each row gives a root, a changed path and the vault path wanted, or none when the change must
// stay unreported. The rows cover separators and "." parts, paths outside the root, names that
// cannot be vault paths, and hidden names with the event files as the exception.
TEST(ClassifyChangedPath, Table) {
  struct Case {
    std::string_view root;
    std::string_view changed;
    std::optional<std::string_view> want;
  };
  const Case cases[] = {
      {"/v", "/v/a.md", "a.md"},
      {"/v", "/v/folder/sub/b.md", "folder/sub/b.md"},
      {"/v/", "/v//x/./y.md", "x/y.md"},
      {"/", "/a.md", "a.md"},
      {"/v", "/v", std::nullopt},  // the root itself
      {"/v", "/vault/a.md", std::nullopt},  // a longer name is not below the root
      {"/v", "/w/a.md", std::nullopt},
      {"/v", "v/a.md", std::nullopt},
      {"/v", "/v/../v/a.md", std::nullopt},
      {"/v", "/v/bad\xff.md", std::nullopt},
      {"/v", "/v/a\\b.md", std::nullopt},  // refused by VaultPath
      {"/v", "/v/x:y.md", std::nullopt},
      {"/v", "/v/.hidden.md", std::nullopt},
      {"/v", "/v/notes/.draft.md", std::nullopt},
      {"/v", "/v/notes/.a.md.mirefolio-tmp", std::nullopt},
      {"/v", "/v/.mirefolio", std::nullopt},
      {"/v", "/v/.mirefolio/settings.json", std::nullopt},
      {"/v", "/v/.mirefolio/vault.json", std::nullopt},
      {"/v", "/v/.mirefolio/devices/01J.device.json", std::nullopt},
      {"/v", "/v/.mirefolio/favorites", std::nullopt},
      {"/v", "/v/.mirefolio/annotations", std::nullopt},
      {"/v", "/v/.mirefolio/favorites/01J.favorite.json", ".mirefolio/favorites/01J.favorite.json"},
      {"/v", "/v/.mirefolio/favorites/01J.FAVORITE.JSON", ".mirefolio/favorites/01J.FAVORITE.JSON"},
      {"/v", "/v/.mirefolio/favorites/notes.txt", std::nullopt},
      {"/v", "/v/.mirefolio/favorites/sub/01J.favorite.json", std::nullopt},
      {"/v", "/v/.mirefolio/annotations/01J.annotation.json", ".mirefolio/annotations/01J.annotation.json"},
      {"/v", "/v/.mirefolio/annotations/01J.favorite.json", std::nullopt},
      {"/v", "/v/.obsidian/app.json", std::nullopt},
      {"/v", "/v/.trash/old.md", std::nullopt},
      {"/v", "/v/첨부/그림.png", "첨부/그림.png"},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, as all rows share the same checks.
    SCOPED_TRACE(std::string(c.root) + " | " + std::string(c.changed));
    auto got = classify_changed_path(c.root, c.changed);
    if (!c.want) {
      EXPECT_FALSE(got) << got->str();
    } else {
      // ASSERT rather than EXPECT, because the next line reads the value.
      ASSERT_TRUE(got);
      EXPECT_EQ(got->str(), *c.want);
    }
  }
}

struct Sent {
  std::string event;
  nlohmann::json payload;
};

// Records the events the watcher sends, and lets a test wait for one.
class Recorder {
 public:
  // The returned function holds a pointer to this recorder, so a watcher using it must be dropped
  // before the recorder is.
  VaultEventSink sink() {
    return [this](std::string_view event, const nlohmann::json& payload) {
      std::lock_guard lock(mutex_);
      sent_.push_back({std::string(event), payload});
      cv_.notify_all();
    };
  }
  // Returns a copy made under the lock, so a test can go through it while the watcher's thread
  // keeps adding events.
  std::vector<Sent> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  // Waits until some vault-changed event named the path.
  bool wait_for(std::string_view path) {
    std::unique_lock lock(mutex_);
    // The predicate looks through all events recorded so far, so one that came before the wait
    // began counts as well. The 20 seconds are only the limit for a failing test.
    return cv_.wait_for(lock, 20s, [&] { return named_locked(path); });
  }
  // Counts the rescans since the recorder was made, not since this call: with count 3, two earlier
  // ones leave one to wait for.
  bool wait_for_rescan(std::size_t count = 1) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 20s, [&] {
      return static_cast<std::size_t>(std::count_if(sent_.begin(), sent_.end(), [](const Sent& s) {
               return s.event == kVaultRescanEvent;
             })) >= count;
    });
  }

 private:
  // The caller must hold mutex_. Rescan events are passed over, as their payload is null and names
  // no paths.
  bool named_locked(std::string_view path) const {
    for (const Sent& s : sent_) {
      if (s.event != kVaultChangedEvent) continue;
      for (const auto& p : s.payload) {
        if (p.get<std::string>() == path) return true;
      }
    }
    return false;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Sent> sent_;
};

// Four batches give three events: the second holds only an internal file and a path outside the
// root, so it sends nothing, and sent[2] belongs to the fourth batch. The first batch loses its
// repeated b.md and the hidden .x.md.
TEST(OnVaultChanges, SortsDropsAndReports) {
  Recorder recorder;
  using Paths = std::vector<std::string>;

  on_vault_changes("/v", recorder.sink(), Paths{"/v/b.md", "/v/a.md", "/v/b.md", "/v/.x.md"});
  on_vault_changes("/v", recorder.sink(), Paths{"/v/.mirefolio/settings.json", "/elsewhere/a.md"});
  on_vault_changes("/v", recorder.sink(), std::unexpected(std::string("lost")));
  on_vault_changes("/v", recorder.sink(), Paths{"/v/Z.md", "/v/a.md", "/v/가.md", "/v/B.md"});

  std::vector<Sent> sent = recorder.sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].event, "vault-changed");
  EXPECT_EQ(sent[0].payload, nlohmann::json({"a.md", "b.md"}));
  EXPECT_EQ(sent[1].event, "vault-rescan");
  EXPECT_TRUE(sent[1].payload.is_null());
  // The first bytes decide here: B is 0x42, Z is 0x5A, a is 0x61 and 가 starts with 0xEA.
  EXPECT_EQ(sent[2].payload, nlohmann::json({"B.md", "Z.md", "a.md", "가.md"}));  // byte order
}

// A small vault on disk with a recorder for its events. Each test starts its own watcher as a
// local, which is therefore gone before recorder_ is destroyed.
class VaultWatcherTest : public ::testing::Test {
 protected:
  // .mirefolio/annotations is left out on purpose: a later test makes it while the watcher runs.
  void SetUp() override {
    dir_.mkdir(".mirefolio");
    dir_.mkdir(".mirefolio/favorites");
    dir_.mkdir("notes");
    dir_.write("notes/a.md", "a");
    dir_.write(".mirefolio/settings.json", "{}\n");
    auto storage = check_vault_folder(dir_.path(), default_fs(), bin_);
    ASSERT_TRUE(storage);
    storage_.emplace(*storage);
  }

  std::optional<VaultWatcher> start() {
    WatchOptions options;
    options.debounce = {50ms, 1000ms};
    auto watcher = start_vault_watcher(*storage_, recorder_.sink(), options);
    // EXPECT, since ASSERT cannot be used in a function that returns a value. The text after << is
    // evaluated only on failure, so error() is not read from a watcher that started.
    EXPECT_TRUE(watcher) << watcher.error();
    if (!watcher) return std::nullopt;
    return std::move(*watcher);
  }

  TempDir dir_;
  FakeRecycleBin bin_;
  std::optional<VaultStorage> storage_;
  Recorder recorder_;
};

// A save writes a temporary file and then replaces the note with it. The page must hear of the
// note alone, however many events the save is split into.
TEST_F(VaultWatcherTest, SaveThroughTempSiblingNamesOnlyTheNote) {
  auto watcher = start();
  ASSERT_TRUE(watcher);
  auto a = *parse_vault_path("notes/a.md");
  auto pending = storage_->write_temp_file(a, "new text");
  ASSERT_TRUE(pending);
  ASSERT_TRUE(storage_->replace_from_temp(*pending));

  ASSERT_TRUE(recorder_.wait_for("notes/a.md"));
  for (const Sent& s : recorder_.sent()) {
    ASSERT_EQ(s.event, "vault-changed");
    EXPECT_EQ(s.payload, nlohmann::json({"notes/a.md"}));
  }
}

TEST_F(VaultWatcherTest, InternalFilesAreSilentEventFilesAreNot) {
  auto watcher = start();
  ASSERT_TRUE(watcher);
  dir_.write(".mirefolio/settings.json", "{\"x\": 1}\n");
  dir_.write(".mirefolio/vault.json", "{}\n");
  dir_.mkdir(".mirefolio/favorites/deeper");
  dir_.write(".mirefolio/favorites/deeper/01J.favorite.json", "{}");
  dir_.write(".mirefolio/favorites/readme.txt", "x");
  dir_.write("notes/.hidden.md", "x");
  // Written last as a marker: once it is reported, the changes before it have had their turn, and
  // the loop below would find any that leaked out.
  dir_.write(".mirefolio/favorites/01J.favorite.json", "{}");

  ASSERT_TRUE(recorder_.wait_for(".mirefolio/favorites/01J.favorite.json"));
  for (const Sent& s : recorder_.sent()) {
    ASSERT_EQ(s.event, "vault-changed");
    EXPECT_EQ(s.payload, nlohmann::json({".mirefolio/favorites/01J.favorite.json"}));
  }
}

// The file may be written before the new folder has a watch of its own, and it must be reported
// all the same.
TEST_F(VaultWatcherTest, EventFolderMadeLaterIsWatched) {
  auto watcher = start();
  ASSERT_TRUE(watcher);
  dir_.mkdir(".mirefolio/annotations");
  dir_.write(".mirefolio/annotations/01J.annotation.json", "{}");
  EXPECT_TRUE(recorder_.wait_for(".mirefolio/annotations/01J.annotation.json"));
}

// One rename must name the old folder, the new folder and the note inside it, although the note
// itself was not touched. Folders are reported like files, because the classifier does not look at
// what a path is.
TEST_F(VaultWatcherTest, RenamedFolderReportsOldAndNewPaths) {
  auto watcher = start();
  ASSERT_TRUE(watcher);
  std::filesystem::rename(dir_.at("notes"), dir_.at("글"));
  ASSERT_TRUE(recorder_.wait_for("notes"));
  ASSERT_TRUE(recorder_.wait_for("글"));
  EXPECT_TRUE(recorder_.wait_for("글/a.md"));
}

TEST_F(VaultWatcherTest, FailureSendsRescan) {
  auto watcher = start();
  ASSERT_TRUE(watcher);
  // Makes the watcher hand over a failed batch, which has no paths and so becomes a rescan with a
  // null payload.
  watcher->folder_watcher().simulate_overflow();
  ASSERT_TRUE(recorder_.wait_for_rescan());
  std::vector<Sent> sent = recorder_.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, "vault-rescan");
  EXPECT_TRUE(sent[0].payload.is_null());

  // It keeps watching.
  dir_.write("after.md", "x");
  EXPECT_TRUE(recorder_.wait_for("after.md"));
}

TEST_F(VaultWatcherTest, NothingAfterTheWatcherIsDropped) {
  auto watcher = start();
  ASSERT_TRUE(watcher);
  dir_.write("before.md", "x");
  ASSERT_TRUE(recorder_.wait_for("before.md"));
  watcher.reset();
  // Dropping the watcher has joined its thread, so this count is final and can be read without a
  // race.
  std::size_t count = recorder_.sent().size();

  // A second watcher over the same folder sees the change; the dropped one sends nothing.
  Recorder other;
  WatchOptions options;
  options.debounce = {50ms, 1000ms};
  auto second = start_vault_watcher(*storage_, other.sink(), options);
  ASSERT_TRUE(second);
  dir_.write("after.md", "x");
  ASSERT_TRUE(other.wait_for("after.md"));
  EXPECT_EQ(recorder_.sent().size(), count);
}

TEST_F(VaultWatcherTest, AFolderThatCannotBeWatchedIsLoggedAndKeepsSendingRescan) {
  dir_.mkdir("notes/full");
  WatchOptions options;
  options.debounce = {50ms, 1000ms};
  options.unwatched_recheck = 100ms;
  // Only notes/full is refused; every other folder gets a real inotify watch, so the start itself
  // succeeds.
  options.add_watch = [](int fd, const std::string& path, std::uint32_t mask) {
    if (path.ends_with("/notes/full")) {
      errno = ENOSPC;  // the inotify watch limit
      return -1;
    }
    return ::inotify_add_watch(fd, path.c_str(), mask);
  };
  ::testing::internal::CaptureStderr();
  auto started = start_vault_watcher(*storage_, recorder_.sink(), options);
  ASSERT_TRUE(started);
  std::optional<VaultWatcher> watcher(std::move(*started));
  // Changes in the folder cannot be seen: the page is told again and again to look for itself.
  const bool rescans = recorder_.wait_for_rescan(3);
  // Dropped before the captured output is read, so no thread is still writing to it. The wait's
  // result is kept in a variable and checked afterwards, so this cleanup runs even when the wait
  // fails.
  watcher.reset();
  EXPECT_TRUE(rescans);
  // An exact match: at least three rescans went out, but the folder was logged once. With a single
  // folder the text has no count at its end.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "watch_failed: " + dir_.at("notes/full") + ": No space left on device\n");
}

TEST_F(VaultWatcherTest, StartFailureText) {
  WatchOptions options;
  // Here every watch is refused, the root's included, so the start fails as a whole instead of
  // logging one folder.
  options.add_watch = [](int, const std::string&, std::uint32_t) {
    errno = ENOSPC;
    return -1;
  };
  auto watcher = start_vault_watcher(*storage_, recorder_.sink(), options);
  ASSERT_FALSE(watcher);
  EXPECT_EQ(watcher.error(), "폴더 감시를 시작하지 못했다: " + dir_.path() + ": No space left on device");
}

// .mirefolio itself must stay watched, or an event folder made in it later would go unnoticed. A
// hidden component at any depth, as in notes/.git, is enough to skip a folder.
TEST(VaultWatchSkipsFolder, OnlyFoldersThatCanHoldReportablePaths) {
  EXPECT_FALSE(vault_watch_skips_folder("notes"));
  EXPECT_FALSE(vault_watch_skips_folder("notes/sub"));
  EXPECT_FALSE(vault_watch_skips_folder(".mirefolio"));
  EXPECT_FALSE(vault_watch_skips_folder(".mirefolio/favorites"));
  EXPECT_FALSE(vault_watch_skips_folder(".mirefolio/annotations"));
  EXPECT_TRUE(vault_watch_skips_folder(".mirefolio/devices"));
  EXPECT_TRUE(vault_watch_skips_folder(".mirefolio/favorites/sub"));
  EXPECT_TRUE(vault_watch_skips_folder(".obsidian"));
  EXPECT_TRUE(vault_watch_skips_folder(".trash"));
  EXPECT_TRUE(vault_watch_skips_folder("notes/.git"));
}

}  // namespace
}  // namespace mf
