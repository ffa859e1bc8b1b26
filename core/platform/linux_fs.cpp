/*
 * Carries out file operations through Linux system calls and reports failures as error codes taken
 * from errno. Small helpers convert errno, return values and statx data, and most methods are thin
 * wrappers around them. Descriptors from create_exclusive and open_read belong to the caller, who
 * hands them to the descriptor methods and finally to close. Methods that open a descriptor for
 * their own use close it before they return.
 */
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "core/platform/fs.h"

namespace mf {

namespace {

// Must run straight after the failed call, since any later call may overwrite errno.
std::unexpected<std::error_code> last_error() { return std::unexpected(errno_code(errno)); }

FileType type_of(std::uint32_t st_mode) {
  switch (st_mode & S_IFMT) {
    case S_IFREG:
      return FileType::Regular;
    case S_IFDIR:
      return FileType::Directory;
    case S_IFLNK:
      return FileType::Symlink;
    default:
      return FileType::Other;
  }
}

// The birth time is set only when the mask says the file system supplied it.
FsStat from_statx(const struct statx& sx) {
  FsStat st;
  st.type = type_of(sx.stx_mode);
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type: 0100644 becomes
  // 0644.
  st.mode = sx.stx_mode & 07777;
  st.size = sx.stx_size;
  st.mtime = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
  if (sx.stx_mask & STATX_BTIME) st.btime = FsTime{sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
  // Major number in the upper 32 bits, minor in the lower, so distinct devices get distinct
  // values. This is not the layout of st_dev, so the two must not be compared.
  st.dev = (static_cast<std::uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  st.ino = sx.stx_ino;
  st.nlink = sx.stx_nlink;
  return st;
}

// Serves stat, lstat and fstat alike: the flags decide whether a last link is followed, or whether
// an empty path means dirfd itself.
FsResult<FsStat> do_statx(int dirfd, const char* path, int flags) {
  struct statx sx {};
  if (::statx(dirfd, path, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return last_error();
  return from_statx(sx);
}

// Starts again when a signal interrupts the open. The mode matters only when the flags create a
// file.
FsResult<int> open_retrying(const std::string& path, int flags, mode_t mode = 0) {
  for (;;) {
    int fd = ::open(path.c_str(), flags, mode);
    if (fd >= 0) return fd;
    if (errno != EINTR) return last_error();
  }
}

FsStatus status_of(int rc) {
  if (rc != 0) return last_error();
  return {};
}

}  // namespace

Fs::~Fs() = default;

std::error_code errno_code(int err) { return std::error_code(err, std::generic_category()); }

// Codes compare by category as well as number, so this matches codes of the generic category, as
// errno_code makes them.
bool is_errno(const std::error_code& ec, int err) { return ec == errno_code(err); }

std::string os_error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

// O_EXCL makes this fail with EEXIST if the name is taken, even by a dangling link. The umask
// still reduces the mode; fchmod sets it exactly.
FsResult<int> LinuxFs::create_exclusive(const std::string& path, std::uint32_t mode) {
  return open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

FsResult<int> LinuxFs::open_read(const std::string& path, Follow follow) {
  int flags = O_RDONLY | O_CLOEXEC;
  // Refuses a link only as the last component; links in the folders before it are still followed.
  if (follow == Follow::No) flags |= O_NOFOLLOW;
  return open_retrying(path, flags);
}

// A write may take only part of the bytes, so the view shrinks by what was accepted until it is
// empty. On failure, earlier parts may already be in the file. Empty input succeeds without a
// system call.
FsStatus LinuxFs::write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t chunk = bytes.size() < static_cast<std::size_t>(SSIZE_MAX) ? bytes.size() : SSIZE_MAX;
    ssize_t n = ::write(fd, bytes.data(), chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // Without this, a write that accepts nothing would loop for ever.
    if (n == 0) return std::unexpected(errno_code(EIO));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

FsStatus LinuxFs::fsync(int fd) {
  for (;;) {
    if (::fsync(fd) == 0) return {};
    if (errno != EINTR) return last_error();
  }
}

FsStatus LinuxFs::fchmod(int fd, std::uint32_t mode) { return status_of(::fchmod(fd, mode & 07777)); }

FsResult<FsStat> LinuxFs::fstat(int fd) { return do_statx(fd, "", AT_EMPTY_PATH); }

FsStatus LinuxFs::close(int fd) {
  // Linux releases the descriptor even when close reports EINTR, so it is never retried.
  if (::close(fd) != 0 && errno != EINTR) return last_error();
  return {};
}

// A new or renamed entry is durable only once its folder is synced, which fsync on the file itself
// does not ensure. The sync result is returned; that of the close is dropped.
FsStatus LinuxFs::fsync_dir(const std::string& path) {
  auto fd = open_retrying(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!fd) return std::unexpected(fd.error());
  auto synced = fsync(*fd);
  ::close(*fd);
  return synced;
}

FsResult<std::string> LinuxFs::read_file(const std::string& path) {
  // Without O_NONBLOCK a fifo would keep the open waiting for a writer; only files are read.
  auto fd = open_retrying(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (!fd) return std::unexpected(fd.error());
  std::string out;
  struct stat st {};
  if (::fstat(*fd, &st) != 0) {
    // Saved first, because close may change errno.
    int err = errno;
    ::close(*fd);
    return std::unexpected(errno_code(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(*fd);
    return std::unexpected(errno_code(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  }
  // Straight into the text, the size the file has now: a 100 MB note is not copied once more
  // through a buffer. A file that grew meanwhile is read on below.
  int failed = 0;
  // Files in /proc, for example, report size 0 yet have content, so size 0 goes straight to the
  // buffered loop.
  if (st.st_size > 0) {
    bool ended = false;
    // The returned count becomes the string's length: if the file shrank from 100 to 60 bytes, the
    // text has 60. A read error leaves through `failed`, as the callback can only return a length.
    out.resize_and_overwrite(static_cast<std::size_t>(st.st_size), [&](char* into, std::size_t room) {
      std::size_t got = 0;
      while (got < room) {
        const ssize_t n = ::read(*fd, into + got, room - got);
        if (n < 0) {
          if (errno == EINTR) continue;
          failed = errno;
          break;
        }
        if (n == 0) {
          ended = true;
          break;
        }
        got += static_cast<std::size_t>(n);
      }
      return got;
    });
    if (failed != 0) {
      ::close(*fd);
      return std::unexpected(errno_code(failed));
    }
    // The end was already seen. If the room was filled instead, the loop below reads on until a
    // read returns 0.
    if (ended) {
      ::close(*fd);
      return out;
    }
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(*fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(*fd);
      return std::unexpected(errno_code(err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(*fd);
  return out;
}

FsResult<FsStat> LinuxFs::stat(const std::string& path) { return do_statx(AT_FDCWD, path.c_str(), 0); }

FsResult<FsStat> LinuxFs::lstat(const std::string& path) {
  return do_statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
}

FsResult<std::vector<std::string>> LinuxFs::read_dir(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return last_error();
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    struct dirent* ent = ::readdir(dir);
    if (!ent) {
      int err = errno;
      ::closedir(dir);
      if (err != 0) return std::unexpected(errno_code(err));
      return names;
    }
    std::string_view name = ent->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
}

FsStatus LinuxFs::mkdir(const std::string& path, std::uint32_t mode) {
  return status_of(::mkdir(path.c_str(), mode));
}

// Fails with EEXIST rather than replace an existing target, and the kernel does check and rename
// as one step.
FsStatus LinuxFs::rename_noreplace(const std::string& from, const std::string& to) {
  return status_of(::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
}

// Swaps two existing entries atomically, so neither name is missing at any moment.
FsStatus LinuxFs::rename_exchange(const std::string& a, const std::string& b) {
  return status_of(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE));
}

FsStatus LinuxFs::rename(const std::string& from, const std::string& to) {
  return status_of(::rename(from.c_str(), to.c_str()));
}

FsStatus LinuxFs::link(const std::string& from, const std::string& to) {
  return status_of(::link(from.c_str(), to.c_str()));
}

FsStatus LinuxFs::unlink(const std::string& path) { return status_of(::unlink(path.c_str())); }

FsStatus LinuxFs::rmdir(const std::string& path) { return status_of(::rmdir(path.c_str())); }

// Succeeds when `relative` exists and can be reached from root without leaving it or passing a
// link. Links in root's own path are followed. An empty `relative` means root itself, which only
// has to open as a folder. No descriptor is handed out.
FsStatus LinuxFs::resolve_beneath(const std::string& root, const std::string& relative) {
  auto dir = open_retrying(root, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (!dir) return std::unexpected(dir.error());
  if (relative.empty()) {
    ::close(*dir);
    return {};
  }
  // Without O_NOFOLLOW a link in the last place fails too, as every other one does.
  struct open_how how {};
  how.flags = O_PATH | O_CLOEXEC;
  // An absolute path, or a \"..\" that climbs above root, fails as well.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = -1;
  int err = 0;
  // The limit keeps constant renames from holding the call for ever; after eight tries the last
  // error is returned.
  for (int tries = 0; tries < 8; ++tries) {
    fd = ::syscall(SYS_openat2, *dir, relative.c_str(), &how, sizeof how);
    err = fd < 0 ? errno : 0;
    // EAGAIN: a rename raced with the lookup and the kernel could not vouch for it.
    if (fd >= 0 || (err != EINTR && err != EAGAIN)) break;
  }
  ::close(*dir);
  if (fd >= 0) {
    ::close(static_cast<int>(fd));
    return {};
  }
  // No openat2 here (older kernel, or a sandbox that refuses the call).
  if (err == ENOSYS || err == EPERM || err == E2BIG) return resolve_beneath_by_walk(*this, root, relative);
  return std::unexpected(errno_code(err));
}

FsResult<std::string> LinuxFs::current_dir() {
  // Doubles the buffer while the path does not fit, from 4096 to 8192 and so on, then cuts it at
  // the terminator getcwd wrote.
  std::string buf(PATH_MAX, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) {
      buf.resize(std::char_traits<char>::length(buf.c_str()));
      return buf;
    }
    if (errno != ERANGE) return last_error();
    buf.resize(buf.size() * 2);
  }
}

// Built on the first call and shared by all callers; C++ makes that initialisation thread-safe.
Fs& default_fs() {
  static LinuxFs fs;
  return fs;
}

}  // namespace mf
