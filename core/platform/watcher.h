#pragma once

// A watch over a whole folder tree (inotify on every folder, new folders added as they appear),
// whose changes are collected and handed over in batches once the tree has been quiet for a
// while. It runs on a thread of its own and only reports: what a change means is the handler's
// business.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"

namespace mf {

// One delivery: the absolute paths that changed (sorted by their bytes, each once), or the
// description of a failure of the watching itself (lost events, a watch lost or not added).
using WatchBatch = std::expected<std::vector<std::string>, std::string>;

struct DebouncePolicy {
  // A batch is handed over once no change has arrived for this long ...
  std::chrono::milliseconds quiet{500};
  // ... or once its first change has waited this long, so a tree that never rests still reports.
  std::chrono::milliseconds max_delay{2000};
};

// Collects changes and decides when they are due. Pure bookkeeping over given instants, so the
// policy is tested without a thread or a clock.
class ChangeDebouncer {
 public:
  explicit ChangeDebouncer(DebouncePolicy policy = {});

  void add_path(std::string path, Instant at);
  // Several failures within one batch are reported once, with the first description.
  void add_error(std::string description, Instant at);

  bool pending() const { return pending_; }
  // When the collected changes are due; none when nothing waits.
  std::optional<Instant> due() const;
  // The batches due at `now` and forgets them: the paths first (when any), then the failure
  // (when any). Nothing before the due time.
  std::vector<WatchBatch> take_due(Instant now);

 private:
  DebouncePolicy policy_;
  std::set<std::string> paths_;
  std::optional<std::string> error_;
  Instant first_{};
  Instant last_{};
  bool pending_ = false;
};

struct WatchOptions {
  DebouncePolicy debounce;
  // Folders below the root (given "/"-separated, relative to it) that are neither watched nor
  // entered; their own appearance is still reported by the folder that holds them.
  std::function<bool(std::string_view relative)> skip_folder;
  // Stands in for inotify_add_watch (a watch descriptor, or -1 with errno set); tests use it to
  // make a watch fail.
  std::function<int(int inotify_fd, const std::string& path, std::uint32_t mask)> add_watch;
  // Called on the watcher's thread when folders below the root could not be watched or listed
  // (the inotify watch limit reached, say), so that changes in them go unseen: the first one's
  // description and how many there are, once for the folders that each pass newly finds so.
  std::function<void(const std::string& description, std::size_t folders)> unwatched;
  // While such folders remain, they are tried again this often, and each try that still fails
  // hands over a failure (their changes cannot be seen, so everything must be looked at again).
  std::chrono::milliseconds unwatched_recheck{30000};
};

// What the watch can tell a caller who wants to know whether anything below the root may have
// changed since it last looked: compare two cursors of the same watch.
struct WatchCursor {
  std::uint64_t watch = 0;    // this watch, unique in the process
  std::uint64_t changes = 0;  // grows with every event read, failure and lost-event report
  // The watch covers the whole tree (no folder left unwatched, none on a file system whose
  // changes elsewhere it cannot see, the root still watched, the thread running) and nothing it
  // has been told is waiting to be read. Only then do equal `changes` mean nothing changed.
  bool complete = false;

  friend bool operator==(const WatchCursor&, const WatchCursor&) = default;
};

class FolderWatcher {
 public:
  // Called on the watcher's own thread, one batch at a time, in the order the batches are made.
  // It must not drop its own watcher, nor wait for a thread that may be dropping it.
  using Handler = std::function<void(const WatchBatch&)>;

  // Watches `root` (an absolute folder path, not a link) and everything below it. Fails with a
  // description when the root cannot be watched or the thread cannot be started.
  static std::expected<std::unique_ptr<FolderWatcher>, std::string> start(std::string root, Handler handler,
                                                                         WatchOptions options = {});

  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;
  // Stops and joins the thread; no batch is handed over afterwards.
  ~FolderWatcher();

  const std::string& root() const;

  // Where the watch stands now. Any change made below the root before the call is either counted
  // in `changes` or makes the cursor incomplete.
  WatchCursor cursor() const;
  // The same once the watch has read what it was told before the call, waiting up to `wait` for
  // it; incomplete when it could not in time, or at once when the watch does not cover the whole
  // tree (waiting would not help).
  WatchCursor settled_cursor(std::chrono::milliseconds wait) const;

  // The paths below the root (relative, "/"-separated, as the system named them, sorted and each
  // once) whose changes the watch read between two of its complete cursors, `from` taken before
  // `to`; none when it cannot say (another watch, a failure or lost events in between, or the
  // changes since `from` no longer kept). A folder's path stands for everything below it.
  std::optional<std::vector<std::string>> changes_between(const WatchCursor& from, const WatchCursor& to) const;

  // Acts as if the kernel's event queue had overflowed (events were lost).
  void simulate_overflow();

  struct Impl;

 private:
  explicit FolderWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace mf
