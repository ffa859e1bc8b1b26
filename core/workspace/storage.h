#pragma once

// The file primitives of a session: a handle on one folder that turns VaultPaths into OS paths,
// performs the few file operations the core needs and refuses what the session may not modify.
// A note is never overwritten in place, nothing is deleted except left-over temporary siblings,
// and a rename never replaces an existing file.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/platform/fs.h"
#include "core/platform/recycle_bin.h"
#include "core/vault/path.h"

namespace mf {

struct StorageError {
  enum class Kind { NotFound, AlreadyExists, ReadOnly, InUse, CannotModify, InvalidPath, Io };

  Kind kind = Kind::Io;
  std::string path;            // the VaultPath text; for InvalidPath the text shown
  std::string message;         // Io: the system's (or the recycle bin's) own text
  std::optional<int> os_code;  // InUse, Io: the errno

  static StorageError not_found(std::string path);
  static StorageError already_exists(std::string path);
  static StorageError read_only(std::string path);
  static StorageError in_use(std::string path, std::optional<int> code);
  static StorageError cannot_modify(std::string path);
  static StorageError invalid_path(std::string text);
  static StorageError io(std::string path, std::string message, std::optional<int> code);

  friend bool operator==(const StorageError&, const StorageError&) = default;
};

std::string error_text(const StorageError& error);

// An OS error of an operation on `path`: ENOENT/ENOTDIR -> NotFound, EBUSY/ETXTBSY -> InUse,
// EEXIST -> AlreadyExists, anything else (permission errors included) -> Io.
StorageError storage_error_from_io(const std::error_code& ec, const VaultPath& path);

// Milliseconds since 1970 of a file time; none before 1970 or when it does not fit.
std::optional<std::int64_t> file_time_ms(const FsTime& time);

struct FileStat {
  std::optional<std::int64_t> modified_ms;
  std::optional<std::int64_t> created_ms;  // none where the file system keeps no birth time
  std::uint64_t len = 0;
  bool read_only = false;  // the owner write bit is clear

  friend bool operator==(const FileStat&, const FileStat&) = default;
};

// The facts of a file as a listing gives them.
FileStat file_stat_of(const FsStat& st);

enum class DirEntryKind { File, Folder, Link };

struct DirEntry {
  std::string name;
  DirEntryKind kind = DirEntryKind::File;
  std::optional<FileStat> file;  // File entries only (of the entry itself, links not followed)
};

struct PendingReplace {
  VaultPath target;
  VaultPath temp;
};

template <class T>
using StorageResult = std::expected<T, StorageError>;

class VaultStorage {
 public:
  const std::string& root() const { return root_; }
  bool whole_vault() const { return whole_vault_; }
  // Restricts this copy (or lifts the restriction); other copies keep their own mode.
  void set_whole_vault(bool whole_vault) { whole_vault_ = whole_vault; }
  // The one folder a restricted storage may modify, shared by every copy of this storage.
  void set_allowed_folder(std::optional<std::string> folder) const;
  std::optional<std::string> allowed_folder() const;

  Fs& fs() const { return *fs_; }
  RecycleBin& recycle_bin() const { return *bin_; }

  // The root with the path's components appended ("/"-separated); the root for the root path.
  // Only text: what is at that path is checked by the primitives (and display_os_path).
  std::string storage_os_path(const VaultPath& path) const;
  // The path handed to other programs: storage_os_path (OS paths carry no prefix here), refused
  // as NotFound like every primitive's path when a symbolic link lies on the way.
  StorageResult<std::string> display_os_path(const VaultPath& path) const;
  // Whole-vault storages may touch anything; a restricted one only files directly inside its
  // allowed folder (compared in NFC, letter case significant).
  bool may_touch_path(const VaultPath& path) const;

  StorageResult<std::string> read_vault_file(const VaultPath& path) const;
  // True when the path names a regular file, links followed; any failure reads as false.
  bool vault_file_exists(const VaultPath& path) const;
  StorageResult<FileStat> vault_file_metadata(const VaultPath& path) const;
  // The folder's entries sorted by the bytes of their names; names that are not UTF-8 are left out.
  StorageResult<std::vector<DirEntry>> list_vault_dir(const VaultPath& folder) const;

  // Creates a new file (never over an existing one), writes and flushes it; when a step fails the
  // file it created is removed again.
  StorageResult<void> create_vault_file(const VaultPath& path, std::string_view bytes) const;
  // Creates one folder; needs whole_vault, or the path is one of the event-store folders.
  StorageResult<void> create_vault_folder(const VaultPath& path) const;
  // Writes the bytes to the path's temporary sibling, created exclusively without following links.
  StorageResult<PendingReplace> write_temp_file(const VaultPath& path, std::string_view bytes) const;
  // Called once the swap is done, while the bytes it displaced are still under the temp's name;
  // answers whether they may be removed now (false leaves them there).
  using DisplacedCheck = std::function<bool(const PendingReplace&)>;
  // Swaps the temporary sibling in place of its target atomically, keeping the target's mode.
  // Without a check the displaced file is removed only when it is the entry the target held just
  // before the swap; with one, when the check allows it.
  StorageResult<void> replace_from_temp(const PendingReplace& pending, const DisplacedCheck& displaced = {}) const;
  // Deletes a temporary sibling (only a name that is a temporary name); a missing one is deleted.
  StorageResult<void> delete_temp_file(const PendingReplace& pending) const;
  // Renames or moves a file or folder; never replaces an existing target.
  StorageResult<void> rename_vault_file(const VaultPath& from, const VaultPath& to) const;
  // Moves a file or folder to the recycle bin.
  StorageResult<void> trash_vault_file(const VaultPath& path) const;

 private:
  struct Allowed;
  VaultStorage(std::string root, Fs& fs, RecycleBin& bin);
  friend StorageResult<VaultStorage> check_vault_folder(std::string_view folder, Fs& fs, RecycleBin& bin);

  // How much of a path must already be there, each component a folder or file and no link: all
  // of it, or all but its last name (which the operation is about to make).
  enum class Reach { Whole, Parent };
  // The OS path of `path` once the path is known to lie below the root without a symbolic link on
  // the way; a link, like a missing component, is NotFound (carrying `path`). Every primitive
  // reaches its paths through this, so that no command is led outside the vault by a link.
  StorageResult<std::string> reach(const VaultPath& path, Reach how) const;
  StorageResult<void> refuse_read_only_file(const VaultPath& path, const std::string& os_path) const;
  // Creates the file exclusively (with `mode` when given), writes and flushes it (and its folder when
  // asked); on failure the file is removed again and the error names `shown`.
  StorageResult<void> write_new_file(const std::string& os_path, std::string_view bytes, const VaultPath& shown,
                                     bool flush_folder, std::optional<std::uint32_t> mode = {}) const;
  // Removes a file this storage just created, unless something else has taken its name.
  void remove_own_file(const std::string& os_path, const std::optional<FsStat>& created) const;

  std::string root_;
  std::shared_ptr<Allowed> allowed_;
  bool whole_vault_ = true;
  Fs* fs_;
  RecycleBin* bin_;
};

// The constructor of every VaultStorage: the folder made absolute against the current folder and
// normalised; it must be an existing directory that is not itself a link.
StorageResult<VaultStorage> check_vault_folder(std::string_view folder, Fs& fs, RecycleBin& bin);
StorageResult<VaultStorage> check_vault_folder(std::string_view folder);

}  // namespace mf
