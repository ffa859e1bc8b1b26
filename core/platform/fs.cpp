/*
 * Supplies the fallbacks for systems that lack renameat2's flags or openat2. The two movers try
 * the flagged rename first and go on only when the error says the flag is unsupported, so an
 * answer such as EEXIST reaches the caller unchanged. All disk access goes through the given Fs.
 */
#include "core/platform/fs.h"

#include <cerrno>

namespace mf {

namespace {

// link() on a file system without hard links.
bool is_unsupported_link(const std::error_code& ec) {
  return is_errno(ec, EPERM) || is_errno(ec, EOPNOTSUPP) || is_errno(ec, ENOSYS);
}

FsStatus rename_if_absent(Fs& fs, const std::string& from, const std::string& to) {
  // lstat, so that a dangling link also counts as a taken name.
  auto there = fs.lstat(to);
  if (there) return std::unexpected(errno_code(EEXIST));
  // Only ENOENT shows that the name is free; after any other error nothing is known about it.
  if (!is_errno(there.error(), ENOENT)) return std::unexpected(there.error());
  return fs.rename(from, to);
}

}  // namespace

bool is_unsupported_rename(const std::error_code& ec) {
  return is_errno(ec, EINVAL) || is_errno(ec, ENOSYS) || is_errno(ec, EOPNOTSUPP);
}

FsStatus move_no_replace(Fs& fs, const std::string& from, const std::string& to) {
  auto moved = fs.rename_noreplace(from, to);
  if (moved || !is_unsupported_rename(moved.error())) return moved;

  auto source = fs.lstat(from);
  if (!source) return std::unexpected(source.error());
  if (source->type != FileType::Directory) {
    // link fails with EEXIST when the name is taken, so check and creation are one step. Folders
    // cannot be hard-linked and skip this.
    auto linked = fs.link(from, to);
    if (linked) {
      auto removed = fs.unlink(from);
      if (!removed) {
        // Both names hold the file; dropping the new one puts everything back.
        (void)fs.unlink(to);
        return removed;
      }
      return {};
    }
    if (!is_unsupported_link(linked.error())) return linked;
  }
  return rename_if_absent(fs, from, to);
}

FsStatus resolve_beneath_by_walk(Fs& fs, const std::string& root, const std::string& relative) {
  if (auto top = fs.stat(root); !top) {
    return std::unexpected(top.error());
  } else if (top->type != FileType::Directory) {
    return std::unexpected(errno_code(ENOTDIR));
  }
  // For "/" the prefix is empty, so "a" becomes "/a" and not "//a".
  std::string path = root == "/" ? std::string() : root;
  for (std::size_t start = 0; start < relative.size();) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    path += '/';
    path.append(relative, start, end - start);
    auto st = fs.lstat(path);
    if (!st) return std::unexpected(st.error());
    // Tested before the folder check, so a link in mid-path gives ELOOP, not ENOTDIR.
    if (st->type == FileType::Symlink) return std::unexpected(errno_code(ELOOP));
    // Only the last component may be something other than a folder.
    if (end < relative.size() && st->type != FileType::Directory) return std::unexpected(errno_code(ENOTDIR));
    start = end + 1;
  }
  return {};
}

FsStatus exchange_into_place(Fs& fs, const std::string& temp, const std::string& target) {
  auto swapped = fs.rename_exchange(temp, target);
  if (swapped || !is_unsupported_rename(swapped.error())) return swapped;

  // No exchange here: never let the temp take the name of a target that has vanished.
  auto there = fs.lstat(target);
  if (!there) return std::unexpected(there.error());
  return fs.rename(temp, target);
}

}  // namespace mf
