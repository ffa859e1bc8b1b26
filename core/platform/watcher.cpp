#include "core/platform/watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

namespace mf {

ChangeDebouncer::ChangeDebouncer(DebouncePolicy policy) : policy_(policy) {}

void ChangeDebouncer::add_path(std::string path, Instant at) {
  if (!pending_) {
    pending_ = true;
    first_ = at;
  }
  last_ = std::max(last_, at);
  paths_.insert(std::move(path));
}

void ChangeDebouncer::add_error(std::string description, Instant at) {
  if (!pending_) {
    pending_ = true;
    first_ = at;
  }
  last_ = std::max(last_, at);
  if (!error_) error_ = std::move(description);
}

std::optional<Instant> ChangeDebouncer::due() const {
  if (!pending_) return std::nullopt;
  return std::min(last_ + policy_.quiet, first_ + policy_.max_delay);
}

std::vector<WatchBatch> ChangeDebouncer::take_due(Instant now) {
  std::vector<WatchBatch> out;
  if (!pending_ || now < *due()) return out;
  if (!paths_.empty()) out.emplace_back(std::vector<std::string>(paths_.begin(), paths_.end()));
  if (error_) out.emplace_back(std::unexpected(std::move(*error_)));
  paths_.clear();
  error_.reset();
  pending_ = false;
  first_ = last_ = Instant{};
  return out;
}

namespace {

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                                     IN_EXCL_UNLINK;

constexpr std::string_view kOverflowText = "inotify: 변경 알림이 넘쳐 일부를 잃었다";

std::string system_text(int err) { return std::generic_category().message(err); }

std::string join_relative(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
  out.append(folder).append("/").append(name);
  return out;
}

bool is_below_or_at(std::string_view path, std::string_view folder) {
  return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// Answers of adding a watch or opening a folder that mean it is no longer there as a folder
// (gone, or replaced by a file or a link): the folder that held it reports that change itself.
bool is_vanished(int err) { return err == ENOENT || err == ENOTDIR || err == ELOOP; }

// File systems whose files other machines (or a daemon behind FUSE) can change without inotify
// hearing of it.
bool is_remote_file_system(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<std::uint64_t>(static_cast<std::uint32_t>(fs.f_type))) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x01021997:  // 9P
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x73757245:  // Coda
    case 0x01161970:  // GFS2
    case 0x7461636F:  // OCFS2
    case 0x0BD00BD0:  // Lustre
    case 0x564C:      // NCP
      return true;
    default:
      return false;
  }
}

std::atomic<std::uint64_t> next_watch_id{1};

}  // namespace

struct FolderWatcher::Impl {
  std::string root;
  Handler handler;
  WatchOptions options;
  ChangeDebouncer debouncer;
  int inotify_fd = -1;
  int wake_fd = -1;
  std::atomic<bool> stopping{false};
  std::atomic<bool> overflow_requested{false};
  std::thread thread;

  // What cursor() reads. `changes` grows after every read that brought events, every failure and
  // every change of `whole`; `reading` is set while events may have left the kernel's queue
  // without being counted yet.
  const std::uint64_t id = next_watch_id.fetch_add(1);
  std::atomic<std::uint64_t> changes{0};
  std::atomic<bool> reading{false};
  std::atomic<bool> whole{false};
  // Counts the thread's passes (each read what the kernel held), for settled_cursor to wait on.
  mutable std::mutex passes_mutex;
  mutable std::condition_variable passed;
  std::uint64_t passes = 0;

  // The paths each count of `changes` read, for changes_between: counts after `known_from` are all
  // in `journal`, in order; a count that is not a read of events (a failure) empties it.
  mutable std::mutex journal_mutex;
  std::uint64_t known_from = 0;
  std::vector<std::pair<std::uint64_t, std::vector<std::string>>> journal;
  std::size_t journal_paths = 0;
  std::vector<std::string>* recording = nullptr;  // the read being handled, on the thread
  bool ended = false;   // owned by the thread
  bool remote = false;  // some watched folder is on a remote file system

  // Owned by the thread once it runs.
  std::map<int, std::string> folders;  // watch descriptor -> folder relative to the root ("" = root)
  int root_wd = -1;
  bool resync_needed = false;

  // Folders whose own watch or listing failed, so that nothing at or below them is seen, each
  // with the pass (a full watch of the tree, or a recheck) that last found it so.
  std::map<std::string, std::uint64_t> unwatched;
  std::uint64_t pass = 0;
  std::optional<std::string> unwatched_first;  // not yet told: the first one's description
  std::size_t unwatched_new = 0;               // and how many
  Instant next_recheck{};

  Impl(std::string r, Handler h, WatchOptions o)
      : root(std::move(r)), handler(std::move(h)), options(std::move(o)), debouncer(options.debounce) {}

  ~Impl() {
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  // A change whose paths are not known: the journal starts again after it.
  void note_change() {
    std::lock_guard lock(journal_mutex);
    known_from = changes.fetch_add(1) + 1;
    journal.clear();
    journal_paths = 0;
  }

  // One read's paths, counted together with them.
  void note_paths(std::vector<std::string> paths) {
    // Enough for a large sync between two index jobs; beyond it a walk costs no more.
    constexpr std::size_t kJournalPaths = 65536;
    // A file written in many steps is named by many events of one read.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    std::lock_guard lock(journal_mutex);
    const std::uint64_t count = changes.fetch_add(1) + 1;
    journal_paths += paths.size();
    if (journal_paths > kJournalPaths) {
      known_from = count;
      journal.clear();
      journal_paths = 0;
      return;
    }
    journal.emplace_back(count, std::move(paths));
  }

  std::optional<std::vector<std::string>> changes_between(const WatchCursor& from, const WatchCursor& to) const {
    if (from.watch != id || to.watch != id || !from.complete || !to.complete || to.changes < from.changes)
      return std::nullopt;
    std::lock_guard lock(journal_mutex);
    if (from.changes < known_from || to.changes > changes.load()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& [count, paths] : journal) {
      if (count > from.changes && count <= to.changes) out.insert(out.end(), paths.begin(), paths.end());
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  // A changed path below the root, for the batch and for the journal of the read under way.
  void report(const std::string& relative, Instant now) {
    debouncer.add_path(absolute(relative), now);
    if (recording) {
      recording->push_back(relative);
    } else {
      note_change();
    }
  }

  void fail(std::string description, Instant now) {
    note_change();
    debouncer.add_error(std::move(description), now);
  }

  // After anything that can change how much of the tree the watch sees.
  void update_whole() {
    const bool now_whole = !ended && root_wd >= 0 && unwatched.empty() && !remote;
    if (now_whole == whole.load()) return;
    whole.store(now_whole);
    note_change();
  }

  void wake() {
    std::uint64_t one = 1;
    (void)!::write(wake_fd, &one, sizeof one);
  }

  std::string absolute(std::string_view relative) const {
    if (relative.empty()) return root;
    if (root.ends_with('/')) return root + std::string(relative);
    return join_relative(root, relative);
  }

  bool skipped(std::string_view relative) const { return options.skip_folder && options.skip_folder(relative); }

  int add_watch(const std::string& path) const {
    if (options.add_watch) return options.add_watch(inotify_fd, path, kWatchMask);
    return ::inotify_add_watch(inotify_fd, path.c_str(), kWatchMask);
  }

  // A folder that could not be watched or listed: a failure now, and the folder is kept to be
  // tried again.
  void lost(const std::string& relative, int err, Instant now) {
    std::string description = fmt::format("{}: {}", absolute(relative), system_text(err));
    fail(description, now);
    auto [entry, added] = unwatched.insert_or_assign(relative, pass);
    if (added) {
      if (!unwatched_first) unwatched_first = std::move(description);
      ++unwatched_new;
      if (unwatched.size() == 1) next_recheck = now + options.unwatched_recheck;
    }
  }

  bool watch_folder(const std::string& relative, Instant now) {
    int wd = add_watch(absolute(relative));
    if (wd < 0) {
      int err = errno;
      if (relative.empty() || !is_vanished(err)) lost(relative, err, now);
      return false;
    }
    folders[wd] = relative;
    if (relative.empty()) root_wd = wd;
    return true;
  }

  // Lists one watched folder: every entry is reported when `report` is set (it may have appeared
  // before the folder was watched), and its subfolders that are not links are queued.
  void scan_folder(const std::string& relative, bool report, Instant now, std::vector<std::string>& queue) {
    int fd = ::open(absolute(relative).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      if (relative.empty() || !is_vanished(err)) lost(relative, err, now);
      return;
    }
    if (!remote && is_remote_file_system(fd)) remote = true;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      int err = errno;
      ::close(fd);
      lost(relative, err, now);
      return;
    }
    while (true) {
      errno = 0;
      dirent* entry = ::readdir(dir);
      if (!entry) {
        if (errno != 0) lost(relative, errno, now);
        break;
      }
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string child = join_relative(relative, name);
      if (report) this->report(child, now);
      bool is_folder = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat st {};
        is_folder = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      if (is_folder && !skipped(child)) queue.push_back(std::move(child));
    }
    ::closedir(dir);
  }

  // Watches the folder and everything below it, each folder before it is listed so that nothing
  // created meanwhile goes unseen.
  void add_tree(std::string relative, bool report, Instant now, bool already_watched = false) {
    std::vector<std::string> queue;
    if (already_watched) {
      scan_folder(relative, report, now, queue);
    } else {
      queue.push_back(std::move(relative));
    }
    while (!queue.empty()) {
      std::string folder = std::move(queue.back());
      queue.pop_back();
      if (watch_folder(folder, now)) scan_folder(folder, report, now, queue);
    }
  }

  void remove_tree(std::string_view relative) {
    for (auto it = folders.begin(); it != folders.end();) {
      if (it->first != root_wd && is_below_or_at(it->second, relative)) {
        ::inotify_rm_watch(inotify_fd, it->first);
        it = folders.erase(it);
      } else {
        ++it;
      }
    }
    std::erase_if(unwatched, [&](const auto& entry) { return is_below_or_at(entry.first, relative); });
  }

  // Folders that were not found failing in the pass just made are watched now, or gone.
  void forget_recovered(std::uint64_t made) {
    std::erase_if(unwatched, [&](const auto& entry) { return entry.second < made; });
  }

  // Tries the folders that could not be watched again; those that still fail hand over one
  // failure, since their changes cannot be seen.
  void recheck_unwatched(Instant now) {
    if (unwatched.empty() || now < next_recheck) return;
    const std::uint64_t made = ++pass;
    std::vector<std::string> again;
    for (const auto& [relative, entry] : unwatched) again.push_back(relative);
    for (std::string& relative : again) {
      // A folder watched afresh may have changed meanwhile: what it holds is reported.
      if (unwatched.contains(relative)) add_tree(std::move(relative), true, now);
    }
    forget_recovered(made);
    next_recheck = now + options.unwatched_recheck;
  }

  void remove_all() {
    for (const auto& [wd, folder] : folders) ::inotify_rm_watch(inotify_fd, wd);
    folders.clear();
    root_wd = -1;
  }

  // After lost events: watch the tree as it is now and drop the watches it no longer has.
  void resync(Instant now) {
    std::map<int, std::string> old = std::move(folders);
    folders.clear();
    root_wd = -1;
    const std::uint64_t made = ++pass;
    add_tree("", false, now);
    forget_recovered(made);
    for (const auto& [wd, folder] : old) {
      if (!folders.contains(wd)) ::inotify_rm_watch(inotify_fd, wd);
    }
  }

  void handle(const inotify_event& event, Instant now) {
    if (event.mask & IN_Q_OVERFLOW) {
      fail(std::string(kOverflowText), now);
      resync_needed = true;
      return;
    }
    auto it = folders.find(event.wd);
    if (it == folders.end()) return;  // a watch already dropped
    bool is_root = event.wd == root_wd;
    if (event.mask & IN_IGNORED) {
      folders.erase(it);
      if (is_root) {
        root_wd = -1;
        fail(fmt::format("{}: 감시하던 폴더를 더는 볼 수 없다", root), now);
      }
      return;
    }
    if (event.mask & IN_UNMOUNT) {
      fail(fmt::format("{}: 파일 시스템이 떼어졌다", absolute(it->second)), now);
      resync_needed = true;
      return;
    }
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
      // A subfolder's removal or move is reported by the folder that held it.
      if (is_root) {
        fail(fmt::format("{}: 감시하던 폴더가 옮겨지거나 지워졌다", root), now);
        if (event.mask & IN_MOVE_SELF) remove_all();
      }
      return;
    }
    if (event.len == 0 || event.name[0] == '\0') return;  // the folder itself: its parent reports it
    std::string relative = join_relative(it->second, event.name);
    report(relative, now);
    if (event.mask & IN_ISDIR) {
      if (event.mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE)) remove_tree(relative);
      if ((event.mask & (IN_MOVED_TO | IN_CREATE)) && !skipped(relative)) add_tree(relative, true, now);
    }
  }

  // False when the descriptor failed and nothing more can be read.
  bool read_events(Instant now) {
    // Counted before `reading` is cleared: a cursor that finds the queue empty then either sees
    // `reading` or the new count.
    reading.store(true);
    struct Done {
      Impl& impl;
      ~Done() { impl.reading.store(false); }
    } done{*this};
    alignas(inotify_event) char buffer[64 * 1024];
    while (true) {
      ssize_t n = ::read(inotify_fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return true;
        fail(fmt::format("inotify: {}", system_text(errno)), now);
        return false;
      }
      if (n == 0) return true;
      std::vector<std::string> paths;
      recording = &paths;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        handle(*event, now);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
      recording = nullptr;
      note_paths(std::move(paths));
    }
  }

  void deliver(Instant now) {
    if (unwatched_first) {
      std::string first = std::move(*unwatched_first);
      unwatched_first.reset();
      const std::size_t count = std::exchange(unwatched_new, 0);
      if (options.unwatched && !stopping.load()) {
        try {
          options.unwatched(first, count);
        } catch (...) {
        }
      }
    }
    for (const WatchBatch& batch : debouncer.take_due(now)) {
      if (stopping.load()) return;
      try {
        handler(batch);
      } catch (...) {
        // The handler's failure is its own; the watching goes on.
      }
    }
  }

  void run() {
    struct End {
      Impl& impl;
      ~End() {
        impl.ended = true;
        impl.update_whole();
      }
    } end{*this};
    while (!stopping.load()) {
      int timeout = -1;
      std::optional<Instant> wake_at = debouncer.due();
      if (!unwatched.empty() && (!wake_at || next_recheck < *wake_at)) wake_at = next_recheck;
      if (wake_at) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake_at - instant_now()).count();
        timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
      }
      pollfd fds[2] = {{wake_fd, POLLIN, 0}, {inotify_fd, POLLIN, 0}};
      int n = ::poll(fds, 2, timeout);
      if (n < 0 && errno != EINTR) {
        // Nothing can be waited for any more: hand over what there is and end.
        fail(fmt::format("poll: {}", system_text(errno)), instant_now());
        deliver(Instant::max());
        return;
      }
      if (n > 0 && (fds[0].revents & POLLIN)) {
        std::uint64_t count = 0;
        (void)!::read(wake_fd, &count, sizeof count);
      }
      if (stopping.load()) return;
      Instant now = instant_now();
      if (overflow_requested.exchange(false)) {
        fail(std::string(kOverflowText), now);
        resync_needed = true;
      }
      if (n > 0 && (fds[1].revents & (POLLIN | POLLERR)) && !read_events(now)) {
        deliver(Instant::max());
        return;
      }
      if (resync_needed) {
        resync_needed = false;
        resync(now);
      }
      recheck_unwatched(now);
      update_whole();
      {
        std::lock_guard lock(passes_mutex);
        ++passes;
      }
      passed.notify_all();
      deliver(instant_now());
    }
  }
};

FolderWatcher::FolderWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<FolderWatcher>, std::string> FolderWatcher::start(std::string root, Handler handler,
                                                                               WatchOptions options) {
  auto impl = std::make_unique<Impl>(std::move(root), std::move(handler), std::move(options));
  impl->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (impl->inotify_fd < 0) return std::unexpected(fmt::format("inotify: {}", system_text(errno)));
  impl->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (impl->wake_fd < 0) return std::unexpected(fmt::format("eventfd: {}", system_text(errno)));

  Instant now = instant_now();
  int wd = impl->add_watch(impl->root);
  if (wd < 0) return std::unexpected(fmt::format("{}: {}", impl->root, system_text(errno)));
  impl->root_wd = wd;
  impl->folders[wd] = "";
  impl->add_tree("", false, now, true);
  impl->update_whole();

  try {
    impl->thread = std::thread([raw = impl.get()] { raw->run(); });
  } catch (const std::system_error& e) {
    return std::unexpected(fmt::format("thread: {}", e.what()));
  }
  return std::unique_ptr<FolderWatcher>(new FolderWatcher(std::move(impl)));
}

FolderWatcher::~FolderWatcher() {
  if (!impl_) return;
  impl_->stopping.store(true);
  {
    std::lock_guard lock(impl_->passes_mutex);
  }
  impl_->passed.notify_all();
  impl_->wake();
  if (impl_->thread.joinable()) impl_->thread.join();
}

const std::string& FolderWatcher::root() const { return impl_->root; }

WatchCursor FolderWatcher::cursor() const {
  // In this order: the queue, then whether a read is under way, then the count (see read_events).
  pollfd queue{impl_->inotify_fd, POLLIN, 0};
  const bool waiting = ::poll(&queue, 1, 0) != 0;
  const bool reading = impl_->reading.load();
  const bool whole = impl_->whole.load();
  return WatchCursor{impl_->id, impl_->changes.load(), whole && !waiting && !reading};
}

WatchCursor FolderWatcher::settled_cursor(std::chrono::milliseconds wait) const {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(impl_->passes_mutex);
      seen = impl_->passes;
    }
    // Taken after `seen`: a pass that ends after it wakes the wait below.
    const WatchCursor now = cursor();
    if (now.complete || !impl_->whole.load() || impl_->stopping.load()) return now;
    std::unique_lock lock(impl_->passes_mutex);
    if (!impl_->passed.wait_until(lock, deadline,
                                  [&] { return impl_->passes != seen || impl_->stopping.load(); })) {
      lock.unlock();
      return cursor();
    }
  }
}

std::optional<std::vector<std::string>> FolderWatcher::changes_between(const WatchCursor& from,
                                                                       const WatchCursor& to) const {
  return impl_->changes_between(from, to);
}

void FolderWatcher::simulate_overflow() {
  impl_->note_change();
  impl_->overflow_requested.store(true);
  impl_->wake();
}

}  // namespace mf
