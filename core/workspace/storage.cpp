/*
 * Carries out a vault's file operations on top of an `Fs` and a `RecycleBin`, and turns system
 * errors into `StorageError`. A vault path goes through `reach`, which checks it beneath the root
 * without following links and returns the OS path to work on. Changing an existing file takes two
 * steps: `write_temp_file` writes and flushes a sibling temp, then `replace_from_temp` swaps it
 * with the target, while `delete_temp_file` drops a temp that is not wanted. Those first two steps
 * need either whole-vault access or a target directly in the allowed folder, which is kept in
 * mutex-guarded state behind a shared pointer; renaming and trashing need whole-vault access.
 */
#include "core/workspace/storage.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "core/base/name_key.h"
#include "core/base/utf8.h"
#include "core/platform/os_path.h"
#include "core/vault/name.h"

namespace mf {

namespace {

using Kind = StorageError::Kind;

StorageError make(Kind kind, std::string path, std::string message = {}, std::optional<int> code = {}) {
  StorageError e;
  e.kind = kind;
  e.path = std::move(path);
  e.message = std::move(message);
  e.os_code = code;
  return e;
}

// The wrapper words end up in the message: code 16 reads "Some(16)" and a missing code reads
// "None".
std::string os_code_text(const std::optional<int>& code) {
  return code ? fmt::format("Some({})", *code) : std::string("None");
}

// Names the vault path, not the OS path, in the error. The result converts to a StorageResult of
// any value type, so methods can return it directly.
std::unexpected<StorageError> fail(const std::error_code& ec, const VaultPath& path) {
  return std::unexpected(storage_error_from_io(ec, path));
}

// An error the system would give for the operation, made here where a check refuses it first.
StorageError io_errno(const VaultPath& path, int err) {
  return make(Kind::Io, path.str(), errno_code(err).message(), err);
}

// Looks at the owner's write bit alone: 0444 counts as read-only, and so does 0464, although the
// group may write there.
bool owner_write_clear(const FsStat& st) { return (st.mode & 0200) == 0; }

// Inode numbers are unique only within one device, so both fields must match. Used to tell whether
// a name still leads to the file seen earlier.
bool same_file(const FsStat& a, const FsStat& b) { return a.dev == b.dev && a.ino == b.ino; }

}  // namespace

// Times can be absent: `created_ms` stays unset when the file system gives no birth time, and
// file_time_ms gives nothing for times it cannot express.
FileStat file_stat_of(const FsStat& st) {
  FileStat out;
  out.modified_ms = file_time_ms(st.mtime);
  if (st.btime) out.created_ms = file_time_ms(*st.btime);
  out.len = st.size;
  out.read_only = owner_write_clear(st);
  return out;
}

StorageError StorageError::not_found(std::string path) { return make(Kind::NotFound, std::move(path)); }
StorageError StorageError::already_exists(std::string path) { return make(Kind::AlreadyExists, std::move(path)); }
StorageError StorageError::read_only(std::string path) { return make(Kind::ReadOnly, std::move(path)); }
StorageError StorageError::in_use(std::string path, std::optional<int> code) {
  return make(Kind::InUse, std::move(path), {}, code);
}
StorageError StorageError::cannot_modify(std::string path) { return make(Kind::CannotModify, std::move(path)); }
// The path field carries free text here, for example the message of a failed temp_path_for.
StorageError StorageError::invalid_path(std::string text) { return make(Kind::InvalidPath, std::move(text)); }
StorageError StorageError::io(std::string path, std::string message, std::optional<int> code) {
  return make(Kind::Io, std::move(path), std::move(message), code);
}

// Only the InUse and Io texts show the system code, and only Io shows the message, so a detail put
// into another kind of error does not reach the reader.
std::string error_text(const StorageError& e) {
  switch (e.kind) {
    case Kind::NotFound:
      return fmt::format("파일이 없다: {}", e.path);
    case Kind::AlreadyExists:
      return fmt::format("이미 있다: {}", e.path);
    case Kind::ReadOnly:
      return fmt::format("읽기 전용이다: {}", e.path);
    case Kind::InUse:
      return fmt::format("다른 프로세스가 사용 중이다: {} (OS 오류 {})", e.path, os_code_text(e.os_code));
    case Kind::CannotModify:
      return fmt::format("이 저장소는 기존 파일을 수정하지 않는다: {}", e.path);
    case Kind::InvalidPath:
      return fmt::format("잘못된 경로: {}", e.path);
    case Kind::Io:
      return fmt::format("입출력 오류: {}: {} (OS 오류 {})", e.path, e.message, os_code_text(e.os_code));
  }
  return {};
}

// ENOTDIR joins ENOENT because a path leading through a plain file, such as "a.md/b", has nothing
// at its end either. Codes not listed become Io with their number kept, ENOTEMPTY among them,
// which is why the rename handles that one before coming here.
StorageError storage_error_from_io(const std::error_code& ec, const VaultPath& path) {
  if (is_errno(ec, ENOENT) || is_errno(ec, ENOTDIR)) return StorageError::not_found(path.str());
  if (is_errno(ec, EBUSY) || is_errno(ec, ETXTBSY)) return StorageError::in_use(path.str(), ec.value());
  if (is_errno(ec, EEXIST)) return StorageError::already_exists(path.str());
  return StorageError::io(path.str(), ec.message(), ec.value());
}

// Fractions of a millisecond are cut off: 2 s and 345,678,901 ns give 2000 + 345 = 2345. Times
// before 1970 and values that overflow 64 bits give no result instead of a wrong number.
std::optional<std::int64_t> file_time_ms(const FsTime& time) {
  if (time.sec < 0 || time.nsec < 0) return std::nullopt;
  std::int64_t ms = 0;
  if (__builtin_mul_overflow(time.sec, std::int64_t{1000}, &ms)) return std::nullopt;
  if (__builtin_add_overflow(ms, time.nsec / 1'000'000, &ms)) return std::nullopt;
  return ms;
}

// Lock the mutex for any access to `folder`. It is held through a shared pointer, so holders of
// the same pointer see a change at once.
struct VaultStorage::Allowed {
  std::mutex mutex;
  std::optional<std::string> folder;
};

// Keeps plain pointers to `fs` and `bin`, so both must outlive the storage. No folder is allowed
// at the start.
VaultStorage::VaultStorage(std::string root, Fs& fs, RecycleBin& bin)
    : root_(std::move(root)), allowed_(std::make_shared<Allowed>()), fs_(&fs), bin_(&bin) {}

// Can be const because it changes the state behind the pointer, not the pointer itself.
void VaultStorage::set_allowed_folder(std::optional<std::string> folder) const {
  std::lock_guard lock(allowed_->mutex);
  allowed_->folder = std::move(folder);
}

// Returns a copy made under the lock; a reference would be read after the lock is released.
std::optional<std::string> VaultStorage::allowed_folder() const {
  std::lock_guard lock(allowed_->mutex);
  return allowed_->folder;
}

// Only joins text and checks nothing, so call it on its own only for a path whose folder has
// already gone through `reach`. A root of "/" is joined separately to avoid "//a.md".
std::string VaultStorage::storage_os_path(const VaultPath& path) const {
  if (path.is_root()) return root_;
  if (root_ == "/") return "/" + path.str();
  return root_ + "/" + path.str();
}

// Goes through the full check, so it fails for a path that does not exist or passes through a
// link.
StorageResult<std::string> VaultStorage::display_os_path(const VaultPath& path) const {
  return reach(path, Reach::Whole);
}

// Without whole-vault access, the parent must be the allowed folder itself: with "notes" allowed,
// "notes/a.md" passes and "notes/sub/a.md" does not. Both sides go through nfc_key, so spellings
// with the same key count as one folder. No folder set means refusal; a set folder with an empty
// name is still compared.
bool VaultStorage::may_touch_path(const VaultPath& path) const {
  if (whole_vault_) return true;
  VaultPath parent = vault_path_parent(path).value_or(VaultPath());
  std::lock_guard lock(allowed_->mutex);
  if (!allowed_->folder) return false;
  return nfc_key(*allowed_->folder) == nfc_key(parent.str());
}

// `Whole` requires the entry itself to exist and suits reading or moving it. `Parent` checks just
// the folder and suits an entry that is about to be created or may be missing. For "a/b.md" the
// first resolves "a/b.md" and the second "a".
StorageResult<std::string> VaultStorage::reach(const VaultPath& path, Reach how) const {
  std::string_view below = path.str();
  if (how == Reach::Parent) {
    const std::size_t slash = below.rfind('/');
    below = slash == std::string_view::npos ? std::string_view() : below.substr(0, slash);
  }
  // Nothing is left to resolve for the root, or for the parent of a file lying directly in it.
  if (!below.empty()) {
    if (auto beneath = fs_->resolve_beneath(root_, std::string(below)); !beneath) {
      const std::error_code& ec = beneath.error();
      // A link leads nowhere: to the vault it is as if nothing were there.
      if (is_errno(ec, ELOOP) || is_errno(ec, EXDEV) || is_errno(ec, ENOENT) || is_errno(ec, ENOTDIR))
        return std::unexpected(StorageError::not_found(path.str()));
      return fail(ec, path);
    }
  }
  return storage_os_path(path);
}

StorageResult<std::string> VaultStorage::read_vault_file(const VaultPath& path) const {
  auto os_path = reach(path, Reach::Whole);
  if (!os_path) return std::unexpected(std::move(os_path.error()));
  auto bytes = fs_->read_file(*os_path);
  if (!bytes) return fail(bytes.error(), path);
  return std::move(*bytes);
}

// False covers more than absence: a folder, another kind of entry or a failed check gives false
// too. It is no proof that the name is free; creation finds that out by itself.
bool VaultStorage::vault_file_exists(const VaultPath& path) const {
  auto os_path = reach(path, Reach::Whole);
  if (!os_path) return false;
  auto st = fs_->stat(*os_path);
  return st && st->type == FileType::Regular;
}

StorageResult<FileStat> VaultStorage::vault_file_metadata(const VaultPath& path) const {
  auto os_path = reach(path, Reach::Whole);
  if (!os_path) return std::unexpected(std::move(os_path.error()));
  auto st = fs_->stat(*os_path);
  if (!st) return fail(st.error(), path);
  return file_stat_of(*st);
}

// Lists one level and does not descend. An entry that cannot be examined fails the whole listing,
// except one that has vanished in the meantime, so a partial list is not passed off as complete.
StorageResult<std::vector<DirEntry>> VaultStorage::list_vault_dir(const VaultPath& folder) const {
  auto reached = reach(folder, Reach::Whole);
  if (!reached) return std::unexpected(std::move(reached.error()));
  const std::string os_folder = std::move(*reached);
  auto names = fs_->read_dir(os_folder);
  if (!names) return fail(names.error(), folder);
  const std::string prefix = os_folder == "/" ? os_folder : os_folder + "/";
  std::vector<DirEntry> entries;
  entries.reserve(names->size());
  for (auto& name : *names) {
    // Names that are not valid UTF-8 are left out without an error.
    if (!is_valid_utf8(name)) continue;
    // lstat describes the entry itself. With stat, a link would show up as its target and the Link
    // branch would not be reached.
    auto st = fs_->lstat(prefix + name);
    if (!st) {
      if (is_errno(st.error(), ENOENT)) continue;  // removed since the folder was read
      return fail(st.error(), folder);
    }
    DirEntry entry;
    entry.name = std::move(name);
    if (st->type == FileType::Symlink) {
      entry.kind = DirEntryKind::Link;
    } else if (st->type == FileType::Directory) {
      entry.kind = DirEntryKind::Folder;
    } else {
      // Anything that is neither a link nor a folder lands here, including a fifo or a device.
      entry.kind = DirEntryKind::File;
      entry.file = file_stat_of(*st);
    }
    entries.push_back(std::move(entry));
  }
  // Plain byte order, independent of the locale and of the order read_dir gives: "B.md" comes
  // before "a.md".
  std::stable_sort(entries.begin(), entries.end(),
                   [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

// Cleans up after a failed write. If the name now leads to a different file, someone else has put
// it there and it stays. When no identity could be taken at creation, the name alone decides.
void VaultStorage::remove_own_file(const std::string& os_path, const std::optional<FsStat>& created) const {
  if (created) {
    auto now = fs_->lstat(os_path);
    if (!now || !same_file(*now, *created)) return;
  }
  (void)fs_->unlink(os_path);
}

// Creates the file exclusively, so an existing one is refused and not overwritten. Any failure
// after the creation removes the file again, so a caller finds either the complete, flushed file
// or an error. `shown` is the path named in errors.
StorageResult<void> VaultStorage::write_new_file(const std::string& os_path, std::string_view bytes,
                                                 const VaultPath& shown, bool flush_folder,
                                                 std::optional<std::uint32_t> mode) const {
  auto fd = fs_->create_exclusive(os_path, 0666);
  if (!fd) return fail(fd.error(), shown);
  FdGuard guard(*fs_, *fd);
  std::optional<FsStat> created;
  // Taken from the descriptor, which surely belongs to the file just created, while the name could
  // already lead elsewhere.
  if (auto st = fs_->fstat(*fd)) created = *st;

  // Starts as success, and a later step runs only while it still is, so the first failure is the
  // one reported.
  FsStatus done;
  // The mode is set before the flush below, so one fsync covers both mode and contents.
  if (mode) done = fs_->fchmod(*fd, *mode);
  if (done) done = fs_->write_all(*fd, bytes);
  if (done) done = fs_->fsync(*fd);
  // The close runs whatever happened before, but its error counts only if nothing failed earlier.
  // A late write error can surface here.
  if (auto closed = guard.close(); done && !closed) done = closed;
  // The file's own fsync does not secure its name in the folder; that takes a flush of the folder.
  if (done && flush_folder) done = fs_->fsync_dir(os_parent(os_path));
  if (!done) {
    remove_own_file(os_path, created);
    return fail(done.error(), shown);
  }
  return {};
}

// Adding a file needs no whole-vault access, as nothing existing is changed. A taken name comes
// back as AlreadyExists, and the parent folder has to exist.
StorageResult<void> VaultStorage::create_vault_file(const VaultPath& path, std::string_view bytes) const {
  auto os_path = reach(path, Reach::Parent);
  if (!os_path) return std::unexpected(std::move(os_path.error()));
  return write_new_file(*os_path, bytes, path, true);
}

// Without whole-vault access, only folders on event store paths may be made. One level is created
// per call, so a missing parent gives NotFound.
StorageResult<void> VaultStorage::create_vault_folder(const VaultPath& path) const {
  if (!whole_vault_ && !is_event_store_path(path.str()))
    return std::unexpected(StorageError::cannot_modify(path.str()));
  auto reached = reach(path, Reach::Parent);
  if (!reached) return std::unexpected(std::move(reached.error()));
  const std::string os_path = std::move(*reached);
  if (auto made = fs_->mkdir(os_path, 0777); !made) return fail(made.error(), path);
  // Without this the new folder, and whatever is later flushed inside it, may vanish in a crash.
  if (auto d = fs_->fsync_dir(os_parent(os_path)); !d) return fail(d.error(), path);
  return {};
}

// First step of a replace: the new bytes are complete and flushed under the temp name while the
// target remains untouched. Pass the returned pair to `replace_from_temp` to finish or to
// `delete_temp_file` to give up.
StorageResult<PendingReplace> VaultStorage::write_temp_file(const VaultPath& path, std::string_view bytes) const {
  if (!may_touch_path(path)) return std::unexpected(StorageError::cannot_modify(path.str()));
  auto temp = temp_path_for(path);
  if (!temp) return std::unexpected(StorageError::invalid_path(error_text(temp.error())));
  // The temp is the path's sibling: one folder to reach for both.
  auto reached = reach(*temp, Reach::Parent);
  if (!reached) return std::unexpected(std::move(reached.error()));
  const std::string os_temp = std::move(*reached);
  const std::string os_path = storage_os_path(path);

  // A regular file left by an earlier run is ours to replace; anything else in the place (a link
  // that could lead the write elsewhere, a folder, a fifo) is not touched.
  if (auto st = fs_->lstat(os_temp)) {
    if (st->type != FileType::Regular) return std::unexpected(StorageError::invalid_path(temp->str()));
    // ENOENT means the leftover went away after the lstat, which is just as good.
    if (auto gone = fs_->unlink(os_temp); !gone && !is_errno(gone.error(), ENOENT)) return fail(gone.error(), *temp);
  } else if (!is_errno(st.error(), ENOENT)) {
    return fail(st.error(), *temp);
  }

  // The target's mode is given before the one flush, so that the replace, finding it in place, need
  // not flush the temp again. A target that is missing or read-only is left to the replace.
  std::optional<std::uint32_t> mode;
  if (auto target = fs_->lstat(os_path); target && target->type == FileType::Regular &&
                                                        !owner_write_clear(*target))
    mode = target->mode;
  // The replace flushes the folder once the temp has taken the target's place.
  if (auto written = write_new_file(os_temp, bytes, *temp, false, mode); !written)
    return std::unexpected(written.error());
  return PendingReplace{path, *temp};
}

// Second step of a replace. If the target holds "old" and the temp "new", the exchange leaves
// "new" under the target name and "old" under the temp name, and then the temp name is cleaned up.
// Errors are returned only up to the exchange, so a failure means the target still has its own
// contents. The target must exist; a new file goes through `create_vault_file`.
StorageResult<void> VaultStorage::replace_from_temp(const PendingReplace& pending,
                                                   const DisplacedCheck& displaced) const {
  const VaultPath& target = pending.target;
  const VaultPath& temp = pending.temp;
  if (!may_touch_path(target)) return std::unexpected(StorageError::cannot_modify(target.str()));
  auto reached = reach(target, Reach::Whole);
  if (!reached) return std::unexpected(std::move(reached.error()));
  const std::string os_target = std::move(*reached);
  const std::string os_temp = storage_os_path(temp);

  auto st = fs_->stat(os_target);
  if (!st) return fail(st.error(), target);
  // Has to be checked here, because exchanging names is a change to the folder and the file's own
  // mode would not stop it.
  if (owner_write_clear(*st)) return std::unexpected(StorageError::read_only(target.str()));
  // An exchange would move a folder (or a device) to the temp name; only files are replaced.
  if (st->type == FileType::Directory) return std::unexpected(io_errno(target, EISDIR));
  if (st->type != FileType::Regular) return std::unexpected(io_errno(target, EINVAL));

  {
    // Opened without following a link, then inspected, given its mode and flushed through this one
    // descriptor, so all steps concern the same file even if the name changes meanwhile.
    auto fd = fs_->open_read(os_temp, Follow::No);
    if (!fd) return fail(fd.error(), temp);
    FdGuard guard(*fs_, *fd);
    auto tst = fs_->fstat(*fd);
    if (!tst) return fail(tst.error(), temp);
    if (tst->type != FileType::Regular) return std::unexpected(StorageError::invalid_path(temp.str()));
    // Normally written with this mode already; a mode changed since is made durable before the swap.
    if (tst->mode != st->mode) {
      if (auto m = fs_->fchmod(*fd, st->mode); !m) return fail(m.error(), temp);
      if (auto s = fs_->fsync(*fd); !s) return fail(s.error(), temp);
    }
    if (auto c = guard.close(); !c) return fail(c.error(), temp);
  }

  // What the exchange will put under the temp name: the target entry itself (a link stays a link).
  auto old_entry = fs_->lstat(os_target);
  // Without a `displaced` check, cleanup compares this identity with what lies under the temp name
  // after the exchange. If another program has replaced the target in between, the two differ and
  // that program's file is kept under the temp name.
  if (!old_entry) return fail(old_entry.error(), target);

  if (auto swapped = exchange_into_place(*fs_, os_temp, os_target); !swapped) {
    if (is_errno(swapped.error(), ENOENT)) {
      // Whichever of the two has gone is the one to name.
      auto still = fs_->lstat(os_target);
      // By default the error would name the target, which would mislead when it is the temp that
      // has vanished.
      return std::unexpected(StorageError::not_found(still ? temp.str() : target.str()));
    }
    return fail(swapped.error(), target);
  }

  // The swap is done and the new bytes are in place: what follows cannot undo it, so its failures
  // are not reported (a left-over temp is swept later).
  if (displaced) {
    // The callback runs after the exchange, when the temp name holds the former contents. True
    // lets them be removed; false leaves them there for the caller to deal with.
    if (displaced(pending)) (void)fs_->unlink(os_temp);
  } else if (auto under_temp = fs_->lstat(os_temp); under_temp && same_file(*under_temp, *old_entry)) {
    (void)fs_->unlink(os_temp);
  }
  (void)fs_->fsync_dir(os_parent(os_target));
  return {};
}

// Refuses any name that is not a temp name, so a mixed-up pair cannot delete a note. A temp
// already gone counts as success, which makes a repeated call harmless. Checking only the parent
// is what allows that, since a full check would report the missing temp as NotFound.
StorageResult<void> VaultStorage::delete_temp_file(const PendingReplace& pending) const {
  auto name = vault_path_file_name(pending.temp);
  if (!name || !is_temp_name(*name)) return std::unexpected(StorageError::invalid_path(pending.temp.str()));
  auto os_temp = reach(pending.temp, Reach::Parent);
  if (!os_temp) return std::unexpected(std::move(os_temp.error()));
  auto gone = fs_->unlink(*os_temp);
  if (!gone && !is_errno(gone.error(), ENOENT)) return fail(gone.error(), pending.temp);
  return {};
}

// Applies to files only: a file with mode 0444 is refused, while a folder with 0555 passes. A
// missing entry comes back as its own error.
StorageResult<void> VaultStorage::refuse_read_only_file(const VaultPath& path, const std::string& os_path) const {
  auto st = fs_->stat(os_path);
  if (!st) return fail(st.error(), path);
  if (st->type == FileType::Directory || !owner_write_clear(*st)) return {};
  return std::unexpected(StorageError::read_only(path.str()));
}

// The source must exist and not be read-only; for the destination only the folder is checked,
// since the name itself should be free. The move does not replace, so a taken name is refused.
StorageResult<void> VaultStorage::rename_vault_file(const VaultPath& from, const VaultPath& to) const {
  if (!whole_vault_) return std::unexpected(StorageError::cannot_modify(from.str()));
  auto reached_from = reach(from, Reach::Whole);
  if (!reached_from) return std::unexpected(std::move(reached_from.error()));
  const std::string os_from = std::move(*reached_from);
  if (auto ok = refuse_read_only_file(from, os_from); !ok) return ok;
  auto reached_to = reach(to, Reach::Parent);
  if (!reached_to) return std::unexpected(std::move(reached_to.error()));
  const std::string os_to = std::move(*reached_to);
  if (auto moved = move_no_replace(*fs_, os_from, os_to); !moved) {
    // Handled before the general mapping, which would name the source for EEXIST and turn
    // ENOTEMPTY into a plain Io error. The destination is what stands in the way, so it is named.
    if (is_errno(moved.error(), EEXIST) || is_errno(moved.error(), ENOTEMPTY))
      return std::unexpected(StorageError::already_exists(to.str()));
    return fail(moved.error(), from);
  }
  // The move has happened; a failed flush of the folders cannot be answered by undoing it.
  std::string to_parent = os_parent(os_to), from_parent = os_parent(os_from);
  (void)fs_->fsync_dir(to_parent);
  // Moving "a/x.md" to "b/x.md" changes two folders and flushes both; a rename within one folder
  // needs a single flush.
  if (from_parent != to_parent) (void)fs_->fsync_dir(from_parent);
  return {};
}

StorageResult<void> VaultStorage::trash_vault_file(const VaultPath& path) const {
  if (!whole_vault_) return std::unexpected(StorageError::cannot_modify(path.str()));
  auto os_path = reach(path, Reach::Whole);
  if (!os_path) return std::unexpected(std::move(os_path.error()));
  if (auto ok = refuse_read_only_file(path, *os_path); !ok) return ok;
  auto trashed = bin_->trash(*os_path);
  // The bin reports text without a system code, so the message ends with "None".
  if (!trashed) return std::unexpected(StorageError::io(path.str(), trashed.error(), std::nullopt));
  return {};
}

// Turns a user-given folder into a storage, resolving ".." on the way. Errors from the file system
// name the vault root, while the one for something that is not a folder shows the absolute path.
// `fs` and `bin` are kept by the storage and must outlive it.
StorageResult<VaultStorage> check_vault_folder(std::string_view folder, Fs& fs, RecycleBin& bin) {
  const VaultPath root;
  if (folder.empty()) return std::unexpected(StorageError::io("", "cannot make an empty path absolute", std::nullopt));
  auto made_absolute = absolute_os_path(fs, folder, DotDot::Resolve);
  if (!made_absolute) return fail(made_absolute.error(), root);
  std::string absolute = std::move(*made_absolute);

  auto st = fs.stat(absolute);
  if (!st) return fail(st.error(), root);
  bool is_folder = st->type == FileType::Directory;
  if (is_folder) {
    // stat has followed links, so a link to a folder looks like a folder up to here; lstat exposes
    // it and it is refused. The earlier stat still matters, because it reports a dangling link as
    // not found.
    auto self = fs.lstat(absolute);
    if (!self) return fail(self.error(), root);
    is_folder = self->type == FileType::Directory;
  }
  if (!is_folder) return std::unexpected(StorageError::invalid_path(fmt::format("폴더가 아니다: {}", absolute)));
  return VaultStorage(std::move(absolute), fs, bin);
}

StorageResult<VaultStorage> check_vault_folder(std::string_view folder) {
  return check_vault_folder(folder, default_fs(), default_recycle_bin());
}

}  // namespace mf
