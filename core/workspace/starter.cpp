/*
 * Creates a new vault folder on disk from an embedded set of files and tries to take everything
 * back if a step fails. write_starter_vault checks the name and the place while the disk is still
 * untouched, makes the root, then calls fill_vault, which records what it makes in a Made. That
 * record serves both the undo and the final flush of the folders. The other functions turn kinds,
 * results and errors into text or JSON and propose a parent folder.
 */
#include "core/workspace/starter.h"

#include <glib.h>

#include <array>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/platform/os_path.h"
#include "core/vault/name.h"
#include "core/workspace/identity.h"

namespace mf {

namespace {

constexpr std::array<std::string_view, 1> kFreshEmptyFolders = {"첨부"};

StarterVaultError failure(StarterVaultError::Kind kind, std::string text) { return {kind, std::move(text)}; }

// Adds a "/" only when the folder lacks one, so "/" and "a" give "/a", not "//a".
std::string join_os(std::string_view folder, std::string_view relative) {
  std::string out(folder);
  if (!out.ends_with('/')) out += '/';
  out += relative;
  return out;
}

// A stat that fails for whatever reason counts as "no", so callers cannot tell a missing path from
// an unreadable one.
bool is_kind(Fs& fs, const std::string& path, FileType type) {
  auto st = fs.stat(path);
  return st && st->type == type;
}

// The parent as an absolute path: "." and ".." resolved by their text, no trailing "/".
std::expected<std::string, std::string> absolute_parent(Fs& fs, std::string_view parent) {
  if (parent.empty()) return std::unexpected(std::string("cannot make an empty path absolute"));
  auto absolute = absolute_os_path(fs, parent, DotDot::Resolve);
  if (!absolute) return std::unexpected(os_error_text(absolute.error()));
  return std::move(*absolute);
}

// The nearest of the folder and its ancestors that is a vault: it holds a folder `.obsidian` or
// a file `.mirefolio/vault.json`.
std::optional<std::string> enclosing_vault(Fs& fs, std::string folder) {
  while (true) {
    if (is_kind(fs, join_os(folder, ".obsidian"), FileType::Directory) ||
        is_kind(fs, join_os(folder, ".mirefolio/vault.json"), FileType::Regular)) {
      return folder;
    }
    // "/" is tested like the other folders before the walk ends: "/a/b", "/a", "/". The folder
    // passed in must be absolute, as absolute_parent provides, or this end might not be reached.
    if (folder == "/") return std::nullopt;
    folder = os_parent(folder);
  }
}

// What one run has made, in order, so that a failure can take all of it back.
class Made {
 public:
  explicit Made(Fs& fs) : fs_(fs) {}

  void folder(std::string path) { folders_.push_back(std::move(path)); }
  void file(std::string path) { files_.push_back(std::move(path)); }
  const std::vector<std::string>& folders() const { return folders_; }

  // Files in the order they were made, then folders deepest first; failures are ignored.
  void undo() {
    // rmdir takes only empty folders, so files go first and children before their parents. A
    // folder that meanwhile received something from elsewhere therefore stays.
    for (const std::string& path : files_) (void)fs_.unlink(path);
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) (void)fs_.rmdir(*it);
  }

 private:
  Fs& fs_;
  std::vector<std::string> folders_;
  std::vector<std::string> files_;
};

FsStatus write_new_file(Fs& fs, const std::string& path, std::string_view bytes, Made& made) {
  auto fd = fs.create_exclusive(path, 0666);
  if (!fd) return std::unexpected(fd.error());
  // Remembered before anything is written, so a half-written file is taken back too.
  made.file(path);
  FdGuard guard(fs, *fd);
  if (auto ok = fs.write_all(*fd, bytes); !ok) return ok;
  if (auto ok = fs.fsync(*fd); !ok) return ok;
  // The close result is returned too, so an error reported only at close still fails the run.
  return guard.close();
}

// Steps after the vault folder exists: the set's folders and files, the identity file last, then
// the folders flushed so that their entries reach the disk.
FsStatus fill_vault(Fs& fs, const std::string& root, StarterKind kind, Made& made) {
  // Vault-relative folders made so far. Several files share a folder, and a second mkdir on it
  // would fail with "file exists".
  std::set<std::string> known;
  auto make_folder = [&](const std::string& relative) -> FsStatus {
    if (!known.insert(relative).second) return {};
    std::string path = join_os(root, relative);
    if (auto ok = fs.mkdir(path, 0777); !ok) return ok;
    // Recorded only after mkdir succeeded, so undo never touches a folder this run did not make.
    made.folder(std::move(path));
    return {};
  };
  for (std::string_view folder : starter_empty_folders(kind)) {
    if (auto ok = make_folder(std::string(folder)); !ok) return ok;
  }

  std::vector<std::pair<std::string_view, std::string>> files;
  for (const StarterEntry& entry : starter_entries(kind)) files.emplace_back(entry.path, std::string(entry.bytes));
  // enclosing_vault recognises a vault by its identity file, so that file appears only after the
  // others are written and flushed.
  files.emplace_back(kVaultIdentityPath, write_vault_identity());

  for (const auto& [path, bytes] : files) {
    // Makes the folders above the file, outermost first: "a/b/c.md" yields "a", then "a/b". A path
    // without "/" needs none.
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
      if (auto ok = make_folder(std::string(path.substr(0, slash))); !ok) return ok;
    }
    if (auto ok = write_new_file(fs, join_os(root, path), bytes, made); !ok) return ok;
  }

  const std::vector<std::string>& folders = made.folders();
  // Backwards, so a folder's contents are flushed before the parent that lists it; the root,
  // recorded first, comes last.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (auto ok = fs.fsync_dir(*it); !ok) return ok;
  }
  // The root's own entry lies in its parent, which this run did not make and which is therefore
  // not in the list.
  return fs.fsync_dir(os_parent(root));
}

}  // namespace

// The match is exact and case-sensitive, so "Fresh" gives none.
std::optional<StarterKind> parse_starter_kind(std::string_view text) {
  if (text == "fresh") return StarterKind::Fresh;
  if (text == "tour") return StarterKind::Tour;
  return std::nullopt;
}

std::string_view starter_kind_name(StarterKind kind) { return kind == StarterKind::Fresh ? "fresh" : "tour"; }

std::string_view starter_first_note(StarterKind kind) {
  return kind == StarterKind::Fresh ? "처음 읽어 주세요.md" : "여기서 시작하세요.md";
}

std::span<const std::string_view> starter_empty_folders(StarterKind kind) {
  if (kind == StarterKind::Fresh) return kFreshEmptyFolders;
  return {};
}

// ordered_json keeps insertion order; plain json would sort "firstNote" before "root".
nlohmann::ordered_json starter_vault_json(const StarterVault& vault) {
  return nlohmann::ordered_json{{"root", vault.root}, {"firstNote", vault.first_note}};
}

std::string error_text(const StarterVaultError& error) {
  switch (error.kind) {
    case StarterVaultError::Kind::FolderExists:
      return fmt::format(
          "고른 위치에 “{}” 폴더가 이미 있습니다. 이름이나 위치를 바꿔 주세요. 그 폴더가 쓰던 서재라면 “서재 폴더 "
          "열기”로 여세요",
          error.text);
    case StarterVaultError::Kind::InsideVault:
      return fmt::format("고른 위치는 이미 다른 서재 안입니다: {}. 서재 밖의 위치를 골라 주세요", error.text);
    case StarterVaultError::Kind::Message:
      return error.text;
    case StarterVaultError::Kind::CreateFailed:
      return fmt::format("고른 위치에 폴더를 만들지 못했습니다: {}", error.text);
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn about an unhandled kind.
  return error.text;
}

std::expected<StarterVault, StarterVaultError> write_starter_vault(std::string_view parent, std::string_view name,
                                                                   StarterKind kind, Fs& fs) {
  using Kind = StarterVaultError::Kind;
  auto checked = validate_name(name);
  if (!checked) return std::unexpected(failure(Kind::Message, error_text(checked.error())));
  // From here on the name is the one validate_name returned, not the argument.
  const std::string& folder_name = *checked;

  auto absolute = absolute_parent(fs, parent);
  if (!absolute) return std::unexpected(failure(Kind::CreateFailed, absolute.error()));
  if (auto vault = enclosing_vault(fs, *absolute)) return std::unexpected(failure(Kind::InsideVault, *vault));
  // Tested before mkdir, so damaged embedded data leaves no empty folder behind.
  if (starter_entries(kind).empty()) {
    return std::unexpected(failure(Kind::Message, "시작 서재의 내장 자료가 손상되었습니다"));
  }

  std::string root = join_os(*absolute, folder_name);
  // mkdir itself detects an existing folder, leaving no gap between a check and the creation. It
  // makes one level only, so a missing parent ends as CreateFailed.
  if (auto made = fs.mkdir(root, 0777); !made) {
    if (made.error() == std::errc::file_exists) return std::unexpected(failure(Kind::FolderExists, folder_name));
    return std::unexpected(failure(Kind::CreateFailed, os_error_text(made.error())));
  }

  Made made(fs);
  // The root goes in first because undo and the flush both walk the list backwards and must reach
  // it last.
  made.folder(root);
  if (auto filled = fill_vault(fs, root, kind, made); !filled) {
    // undo ignores its own failures, so the error reported is the one that stopped the filling.
    made.undo();
    return std::unexpected(failure(Kind::CreateFailed, os_error_text(filled.error())));
  }
  return StarterVault{root, std::string(starter_first_note(kind))};
}

std::optional<std::string> starter_place(Fs& fs) {
  auto folder = [&fs](const char* path) -> std::optional<std::string> {
    // An unset variable, an empty one and a path that is not a folder all give none, which lets
    // the next candidate be tried.
    if (!path || !*path || !is_kind(fs, path, FileType::Directory)) return std::nullopt;
    return std::string(path);
  };
  if (auto one_drive = folder(std::getenv("OneDrive"))) return one_drive;
  if (auto documents = folder(g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS))) return documents;
  const char* home = g_get_home_dir();
  if (!home || !*home) return std::nullopt;
  // The joined string lives until the end of this statement, so the pointer stays valid during the
  // call.
  return folder(join_os(home, "Documents").c_str());
}

}  // namespace mf
