#pragma once

// The file primitives on absolute OS paths. Everything the core does to the disk goes through an
// `Fs`, so that tests can put a fault-injecting double in its place.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace mf {

enum class FileType { Regular, Directory, Symlink, Other };

struct FsTime {
  std::int64_t sec = 0;
  std::int64_t nsec = 0;
};

struct FsStat {
  FileType type = FileType::Other;
  std::uint32_t mode = 0;  // permission bits only (07777)
  std::uint64_t size = 0;
  FsTime mtime;
  std::optional<FsTime> btime;  // absent when the file system keeps no birth time
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::uint64_t nlink = 0;
};

template <class T>
using FsResult = std::expected<T, std::error_code>;
using FsStatus = std::expected<void, std::error_code>;

enum class Follow { Yes, No };

class Fs {
 public:
  virtual ~Fs();

  // A new regular file opened for writing; fails with EEXIST when anything (a dangling link
  // included) has the name. Links are never followed, the descriptor is close-on-exec.
  virtual FsResult<int> create_exclusive(const std::string& path, std::uint32_t mode = 0666) = 0;
  // Opened for reading; with Follow::No a symbolic link fails with ELOOP.
  virtual FsResult<int> open_read(const std::string& path, Follow follow = Follow::Yes) = 0;
  virtual FsStatus write_all(int fd, std::string_view bytes) = 0;
  virtual FsStatus fsync(int fd) = 0;
  virtual FsStatus fchmod(int fd, std::uint32_t mode) = 0;
  virtual FsResult<FsStat> fstat(int fd) = 0;
  virtual FsStatus close(int fd) = 0;

  // Opens the folder and flushes its entries to the device.
  virtual FsStatus fsync_dir(const std::string& path) = 0;
  // The whole file, links followed.
  virtual FsResult<std::string> read_file(const std::string& path) = 0;
  virtual FsResult<FsStat> stat(const std::string& path) = 0;
  virtual FsResult<FsStat> lstat(const std::string& path) = 0;
  // The names in a folder, without "." and "..", in the order the system gives them.
  virtual FsResult<std::vector<std::string>> read_dir(const std::string& path) = 0;
  virtual FsStatus mkdir(const std::string& path, std::uint32_t mode = 0777) = 0;
  // renameat2 with RENAME_NOREPLACE / RENAME_EXCHANGE; EINVAL or ENOSYS where unsupported.
  virtual FsStatus rename_noreplace(const std::string& from, const std::string& to) = 0;
  virtual FsStatus rename_exchange(const std::string& a, const std::string& b) = 0;
  // A plain rename that replaces an existing target.
  virtual FsStatus rename(const std::string& from, const std::string& to) = 0;
  virtual FsStatus link(const std::string& from, const std::string& to) = 0;
  virtual FsStatus unlink(const std::string& path) = 0;
  virtual FsStatus rmdir(const std::string& path) = 0;
  // Succeeds when `relative` ("/"-separated, without empty, "." or ".." components) names an
  // entry below the folder `root` that is reached without passing through a symbolic link, its
  // own last component included: a link on the way fails with ELOOP, a missing component with
  // ENOENT (ENOTDIR below a file). `root` itself is found as the system finds it, links and all.
  // The root for an empty `relative`. openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS; where
  // the kernel lacks it, resolve_beneath_by_walk.
  virtual FsStatus resolve_beneath(const std::string& root, const std::string& relative) = 0;
  virtual FsResult<std::string> current_dir() = 0;
};

class LinuxFs final : public Fs {
 public:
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
  FsStatus resolve_beneath(const std::string& root, const std::string& relative) override;
  FsResult<std::string> current_dir() override;
};

// The process-wide LinuxFs.
Fs& default_fs();

// An errno as an error code of the generic category.
std::error_code errno_code(int err);
// True when the code is that errno.
bool is_errno(const std::error_code& ec, int err);
// The system's message with the code: "No such file or directory (os error 2)".
std::string os_error_text(const std::error_code& ec);

// True for the answers of renameat2 on a file system or kernel that lacks the flag.
bool is_unsupported_rename(const std::error_code& ec);

// Moves `from` to `to` without ever replacing an existing `to` (EEXIST then). Where the file
// system lacks RENAME_NOREPLACE: link + unlink for a file, check-then-rename for a folder (and for
// a file on a file system without hard links).
FsStatus move_no_replace(Fs& fs, const std::string& from, const std::string& to);

// Swaps `temp` into place at `target`, leaving the old target under the name `temp`. Where the
// file system lacks RENAME_EXCHANGE: checks that the target still exists (ENOENT otherwise), then
// renames `temp` over it; the old bytes are then gone and `temp` no longer exists.
FsStatus exchange_into_place(Fs& fs, const std::string& temp, const std::string& target);

// resolve_beneath by an lstat of every component in turn, for kernels without openat2.
FsStatus resolve_beneath_by_walk(Fs& fs, const std::string& root, const std::string& relative);

// Closes a descriptor when it goes out of scope (errors ignored: callers that care close first).
class FdGuard {
 public:
  FdGuard(Fs& fs, int fd) : fs_(&fs), fd_(fd) {}
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  ~FdGuard() {
    if (fd_ >= 0) (void)fs_->close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the result.
  FsStatus close() {
    int fd = fd_;
    fd_ = -1;
    return fs_->close(fd);
  }

 private:
  Fs* fs_;
  int fd_;
};

}  // namespace mf
