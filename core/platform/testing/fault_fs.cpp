/*
 * Passes file system operations to an inner Fs through one template, call(), which asks enter()
 * for an injected error first and runs leave() afterwards. enter() counts and journals the call,
 * picks the error and runs the before-hooks; a non-zero error ends the call there, so neither the
 * inner Fs nor the after-hooks run. One mutex guards the counts, faults, hooks and descriptor
 * paths, and it is released before hooks or inner calls run. A thread-local depth lets calls made
 * inside a hook skip all of this.
 */
#include "core/platform/testing/fault_fs.h"

namespace mf {

namespace {

// Above zero while this thread runs hooks. It is kept per thread so that calls made meanwhile on
// other threads are still counted and failed; all FaultFs objects on one thread share it.
thread_local int hook_depth = 0;

// The destructor lowers the depth even when a hook throws; otherwise later calls on the thread
// would bypass the faults.
struct HookScope {
  HookScope() { ++hook_depth; }
  ~HookScope() { --hook_depth; }
};

}  // namespace

// Without a default label the compiler can warn about an operation left out here; "?" answers a
// value that is none of them.
std::string_view fs_op_name(FsOp op) {
  switch (op) {
    case FsOp::CreateExclusive: return "create_exclusive";
    case FsOp::OpenRead: return "open_read";
    case FsOp::WriteAll: return "write_all";
    case FsOp::Fsync: return "fsync";
    case FsOp::Fchmod: return "fchmod";
    case FsOp::Fstat: return "fstat";
    case FsOp::Close: return "close";
    case FsOp::FsyncDir: return "fsync_dir";
    case FsOp::ReadFile: return "read_file";
    case FsOp::Stat: return "stat";
    case FsOp::Lstat: return "lstat";
    case FsOp::ReadDir: return "read_dir";
    case FsOp::Mkdir: return "mkdir";
    case FsOp::RenameNoReplace: return "rename_noreplace";
    case FsOp::RenameExchange: return "rename_exchange";
    case FsOp::Rename: return "rename";
    case FsOp::Link: return "link";
    case FsOp::Unlink: return "unlink";
    case FsOp::Rmdir: return "rmdir";
    case FsOp::ResolveBeneath: return "resolve_beneath";
    case FsOp::CurrentDir: return "current_dir";
  }
  return "?";
}

void FaultFs::fail_nth(FsOp op, std::size_t n, int err) {
  std::lock_guard lock(mutex_);
  // The relative n becomes an absolute call number: after 3 calls of the operation, n = 2 stores
  // at = 5.
  faults_.emplace(op, Fault{counts_[op] + n, 0, err});
}

void FaultFs::fail_always(FsOp op, int err) {
  std::lock_guard lock(mutex_);
  // A zero `at` marks a lasting fault, and `from` is the number of the next call.
  faults_.emplace(op, Fault{0, counts_[op] + 1, err});
}

void FaultFs::fail_path(FsOp op, std::string path, int err) {
  std::lock_guard lock(mutex_);
  path_faults_.emplace(op, std::pair{std::move(path), err});
}

void FaultFs::hook(FsOp op, Hook fn, When when) {
  std::lock_guard lock(mutex_);
  (when == When::Before ? before_ : after_).emplace(op, std::move(fn));
}

void FaultFs::crash_after(std::size_t n, int err) {
  std::lock_guard lock(mutex_);
  // The limit counts calls of all operations together: with 1 call in the journal and n = 2 it is
  // 3, so the fourth call is the first to fail.
  crash_at_ = journal_.size() + n;
  crash_err_ = err;
  crashing_ = true;
}

// The descriptor paths stay as well, since the descriptors may still be open.
void FaultFs::clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
  path_faults_.clear();
  before_.clear();
  after_.clear();
  crashing_ = false;
}

std::size_t FaultFs::calls(FsOp op) const {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(op);
  return it == counts_.end() ? 0 : it->second;
}

std::size_t FaultFs::total_calls() const {
  std::lock_guard lock(mutex_);
  return journal_.size();
}

std::vector<FsOp> FaultFs::journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

int FaultFs::enter(FsOp op, const std::string& path, const std::string& path2, std::size_t& number) {
  std::vector<Hook> hooks;
  int err = 0;
  {
    std::lock_guard lock(mutex_);
    // Counted and journalled before the fault checks, so failed calls appear in both.
    number = ++counts_[op];
    journal_.push_back(op);
    // Returns before any hook is gathered, so no hook runs past the crash point.
    if (crashing_ && journal_.size() > crash_at_) return crash_err_;
    // A multimap keeps equal keys in insertion order, so the fault added first wins when several
    // match.
    for (auto [it, end] = faults_.equal_range(op); it != end; ++it) {
      const Fault& f = it->second;
      if ((f.at != 0 && f.at == number) || (f.at == 0 && number >= f.from)) {
        err = f.err;
        break;
      }
    }
    // Path faults are consulted only when no numbered or lasting fault matched.
    for (auto [it, end] = path_faults_.equal_range(op); err == 0 && it != end; ++it) {
      if (it->second.first == path) err = it->second.second;
    }
    // Copied out so the hooks can run without the lock: a hook may call back into this object, and
    // locking the mutex again on the same thread would be undefined behaviour.
    for (auto [it, end] = before_.equal_range(op); it != end; ++it) hooks.push_back(it->second);
  }
  FsCall call{op, path, path2, number};
  HookScope scope;
  // Before-hooks also run when an error was picked, so they see calls that are about to fail.
  for (auto& fn : hooks) fn(call);
  return err;
}

// Reached whether the inner call succeeded or not, so after-hooks also see real failures. They get
// the number enter() assigned, even if other calls were counted meanwhile.
void FaultFs::leave(FsOp op, const std::string& path, const std::string& path2, std::size_t number) {
  std::vector<Hook> hooks;
  {
    std::lock_guard lock(mutex_);
    for (auto [it, end] = after_.equal_range(op); it != end; ++it) hooks.push_back(it->second);
  }
  FsCall call{op, path, path2, number};
  HookScope scope;
  for (auto& fn : hooks) fn(call);
}

// An unknown descriptor gives an empty path, which a fault set on a real path does not match.
std::string FaultFs::path_of(int fd) const {
  std::lock_guard lock(mutex_);
  auto it = fd_paths_.find(fd);
  return it == fd_paths_.end() ? std::string() : it->second;
}

template <class F>
auto FaultFs::call(FsOp op, const std::string& path, const std::string& path2, F&& inner_call)
    -> decltype(inner_call()) {
  if (hook_depth > 0) return inner_call();
  std::size_t number = 0;
  if (int err = enter(op, path, path2, number)) return std::unexpected(errno_code(err));
  // Held until the after-hooks have run, so what they do on disk does not alter the answer.
  auto result = inner_call();
  leave(op, path, path2, number);
  return result;
}

FsResult<int> FaultFs::create_exclusive(const std::string& path, std::uint32_t mode) {
  auto fd = call(FsOp::CreateExclusive, path, {}, [&] { return inner_.create_exclusive(path, mode); });
  // Descriptors opened inside a hook are recorded too, because call() returns the inner result
  // there as well.
  if (fd) {
    std::lock_guard lock(mutex_);
    fd_paths_[*fd] = path;
  }
  return fd;
}

FsResult<int> FaultFs::open_read(const std::string& path, Follow follow) {
  auto fd = call(FsOp::OpenRead, path, {}, [&] { return inner_.open_read(path, follow); });
  if (fd) {
    std::lock_guard lock(mutex_);
    fd_paths_[*fd] = path;
  }
  return fd;
}

FsStatus FaultFs::write_all(int fd, std::string_view bytes) {
  return call(FsOp::WriteAll, path_of(fd), {}, [&] { return inner_.write_all(fd, bytes); });
}

FsStatus FaultFs::fsync(int fd) {
  return call(FsOp::Fsync, path_of(fd), {}, [&] { return inner_.fsync(fd); });
}

FsStatus FaultFs::fchmod(int fd, std::uint32_t mode) {
  return call(FsOp::Fchmod, path_of(fd), {}, [&] { return inner_.fchmod(fd, mode); });
}

FsResult<FsStat> FaultFs::fstat(int fd) {
  return call(FsOp::Fstat, path_of(fd), {}, [&] { return inner_.fstat(fd); });
}

FsStatus FaultFs::close(int fd) {
  std::string path = path_of(fd);
  {
    // Forgotten before the inner close: once the number is free, another thread's open may get it,
    // and erasing afterwards would drop that new entry.
    std::lock_guard lock(mutex_);
    fd_paths_.erase(fd);
  }
  // A failed close still releases the descriptor, as the kernel's does.
  auto result = call(FsOp::Close, path, {}, [&] { return inner_.close(fd); });
  // An injected failure never reached the inner Fs, so the descriptor is still open at this point.
  if (!result) (void)inner_.close(fd);
  return result;
}

FsStatus FaultFs::fsync_dir(const std::string& path) {
  return call(FsOp::FsyncDir, path, {}, [&] { return inner_.fsync_dir(path); });
}

FsResult<std::string> FaultFs::read_file(const std::string& path) {
  return call(FsOp::ReadFile, path, {}, [&] { return inner_.read_file(path); });
}

FsResult<FsStat> FaultFs::stat(const std::string& path) {
  return call(FsOp::Stat, path, {}, [&] { return inner_.stat(path); });
}

FsResult<FsStat> FaultFs::lstat(const std::string& path) {
  return call(FsOp::Lstat, path, {}, [&] { return inner_.lstat(path); });
}

FsResult<std::vector<std::string>> FaultFs::read_dir(const std::string& path) {
  return call(FsOp::ReadDir, path, {}, [&] { return inner_.read_dir(path); });
}

FsStatus FaultFs::mkdir(const std::string& path, std::uint32_t mode) {
  return call(FsOp::Mkdir, path, {}, [&] { return inner_.mkdir(path, mode); });
}

FsStatus FaultFs::rename_noreplace(const std::string& from, const std::string& to) {
  return call(FsOp::RenameNoReplace, from, to, [&] { return inner_.rename_noreplace(from, to); });
}

FsStatus FaultFs::rename_exchange(const std::string& a, const std::string& b) {
  return call(FsOp::RenameExchange, a, b, [&] { return inner_.rename_exchange(a, b); });
}

FsStatus FaultFs::rename(const std::string& from, const std::string& to) {
  return call(FsOp::Rename, from, to, [&] { return inner_.rename(from, to); });
}

FsStatus FaultFs::link(const std::string& from, const std::string& to) {
  return call(FsOp::Link, from, to, [&] { return inner_.link(from, to); });
}

FsStatus FaultFs::unlink(const std::string& path) {
  return call(FsOp::Unlink, path, {}, [&] { return inner_.unlink(path); });
}

FsStatus FaultFs::rmdir(const std::string& path) {
  return call(FsOp::Rmdir, path, {}, [&] { return inner_.rmdir(path); });
}

FsStatus FaultFs::resolve_beneath(const std::string& root, const std::string& relative) {
  // Root /a with b/c gives /a/b/c, and root / with b gives /b without a doubled slash. An empty
  // relative path gives the root itself.
  const std::string path = relative.empty() ? root : (root == "/" ? "/" : root + "/") + relative;
  return call(FsOp::ResolveBeneath, path, {}, [&] { return inner_.resolve_beneath(root, relative); });
}

FsResult<std::string> FaultFs::current_dir() {
  // Hooks get an empty path here, as the operation takes none.
  return call(FsOp::CurrentDir, {}, {}, [&] { return inner_.current_dir(); });
}

}  // namespace mf
