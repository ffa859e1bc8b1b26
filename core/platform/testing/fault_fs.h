#pragma once

// A test double over another Fs: fails a chosen call with a chosen errno, runs hooks before or
// after an operation (another program acting between two steps), counts calls, and can play a
// crash by failing every call after a given one.

#include <cerrno>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/fs.h"

namespace mf {

enum class FsOp {
  CreateExclusive,
  OpenRead,
  WriteAll,
  Fsync,
  Fchmod,
  Fstat,
  Close,
  FsyncDir,
  ReadFile,
  Stat,
  Lstat,
  ReadDir,
  Mkdir,
  RenameNoReplace,
  RenameExchange,
  Rename,
  Link,
  Unlink,
  Rmdir,
  ResolveBeneath,
  CurrentDir,
};

std::string_view fs_op_name(FsOp op);

// What a hook learns about the call: the operation, its path (for descriptor operations the path
// the descriptor was opened with; for two-path operations the first), the second path, and the
// number of this call of the operation (1 for the first).
struct FsCall {
  FsOp op;
  std::string path;
  std::string path2;
  std::size_t number;
};

class FaultFs final : public Fs {
 public:
  using Hook = std::function<void(const FsCall&)>;
  enum class When { Before, After };

  explicit FaultFs(Fs& inner = default_fs()) : inner_(inner) {}

  // The n-th call of `op` from now on (1 = the next one) fails with `err` without reaching the
  // inner Fs.
  void fail_nth(FsOp op, std::size_t n, int err);
  // Every call of `op` from now on fails with `err`.
  void fail_always(FsOp op, int err);
  // Every call of `op` on `path` (its first path) from now on fails with `err`.
  void fail_path(FsOp op, std::string path, int err);
  // Runs `fn` at every call of `op`, before the inner call or after it returned. Calls a hook
  // makes through this FaultFs go straight to the inner Fs: not counted, not failed, no hooks.
  void hook(FsOp op, Hook fn, When when = When::Before);
  // From the (n+1)-th call counted from now on, every call fails with `err`: nothing after the
  // n-th step reaches the disk, as if the process had died there.
  void crash_after(std::size_t n, int err = EIO);
  // Drops all faults, hooks and the crash point (counts stay).
  void clear();

  std::size_t calls(FsOp op) const;
  std::size_t total_calls() const;
  // The operations in the order they were called.
  std::vector<FsOp> journal() const;

  FsResult<int> create_exclusive(const std::string& path, std::uint32_t mode) override;
  FsResult<int> open_read(const std::string& path, Follow follow) override;
  FsStatus write_all(int fd, std::string_view bytes) override;
  FsStatus fsync(int fd) override;
  FsStatus fchmod(int fd, std::uint32_t mode) override;
  FsResult<FsStat> fstat(int fd) override;
  FsStatus close(int fd) override;
  FsStatus fsync_dir(const std::string& path) override;
  FsResult<std::string> read_file(const std::string& path) override;
  FsResult<FsStat> stat(const std::string& path) override;
  FsResult<FsStat> lstat(const std::string& path) override;
  FsResult<std::vector<std::string>> read_dir(const std::string& path) override;
  FsStatus mkdir(const std::string& path, std::uint32_t mode) override;
  FsStatus rename_noreplace(const std::string& from, const std::string& to) override;
  FsStatus rename_exchange(const std::string& a, const std::string& b) override;
  FsStatus rename(const std::string& from, const std::string& to) override;
  FsStatus link(const std::string& from, const std::string& to) override;
  FsStatus unlink(const std::string& path) override;
  FsStatus rmdir(const std::string& path) override;
  // Seen by hooks and path faults as one path: the root and the relative path joined.
  FsStatus resolve_beneath(const std::string& root, const std::string& relative) override;
  FsResult<std::string> current_dir() override;

 private:
  struct Fault {
    std::size_t at = 0;  // call number of the op; 0 = every call from `from` on
    std::size_t from = 0;
    int err = 0;
  };

  // Counts the call, runs the before-hooks and answers the injected error, if any (0 = none).
  int enter(FsOp op, const std::string& path, const std::string& path2, std::size_t& number);
  void leave(FsOp op, const std::string& path, const std::string& path2, std::size_t number);
  std::string path_of(int fd) const;
  template <class F>
  auto call(FsOp op, const std::string& path, const std::string& path2, F&& inner_call)
      -> decltype(inner_call());

  Fs& inner_;
  mutable std::mutex mutex_;
  std::map<FsOp, std::size_t> counts_;
  std::vector<FsOp> journal_;
  std::multimap<FsOp, Fault> faults_;
  std::multimap<FsOp, std::pair<std::string, int>> path_faults_;
  std::multimap<FsOp, Hook> before_, after_;
  bool crashing_ = false;
  std::size_t crash_at_ = 0;  // calls beyond this journal length fail
  int crash_err_ = EIO;
  std::map<int, std::string> fd_paths_;
};

}  // namespace mf
