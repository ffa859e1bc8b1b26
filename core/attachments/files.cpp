/*
 * Decides whether a vault path may be handed to the desktop, and returns its absolute form or an
 * error. Opening is the strictest: the path is resolved and examined, the file is opened, and its
 * name, first bytes and mode are judged together. Revealing stops after the examination, and the
 * clipboard asks just for an existing file. Errors from opening and revealing are finished texts,
 * while the clipboard returns a code that is turned into text separately.
 */
#include "core/attachments/files.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <memory>

#include "core/attachments/text_parts.h"
#include "core/platform/fs.h"
#include "core/vault/chars.h"

namespace mf {

namespace {

// As much of a file as the content-type guess looks at.
constexpr std::size_t kSniffBytes = 4096;

// Compares only the start of the content, so an empty file matches nothing and two bytes are
// enough for "MZ" or "#!".
bool has_program_header(std::string_view bytes) {
  static constexpr std::array<std::string_view, 8> kHeaders = {
      "\x7f" "ELF",        // Linux and other Unix programs (AppImages too)
      "MZ",                // Windows programs
      "#!",                // scripts run by the interpreter they name
      "\xfe\xed\xfa\xce",  // Mach-O, both widths and byte orders, and fat binaries
      "\xfe\xed\xfa\xcf",
      "\xce\xfa\xed\xfe",
      "\xcf\xfa\xed\xfe",
      "\xca\xfe\xba\xbe",
  };
  for (std::string_view header : kHeaders) {
    if (bytes.starts_with(header)) return true;
  }
  return false;
}

bool is_program_type(const char* type) {
  // Scripts (shell, Python, Perl, Ruby, JavaScript) and AppImages are kinds of x-executable.
  static constexpr std::array<const char*, 8> kPrograms = {
      "application/x-executable",        "application/x-sharedlib",  "application/x-desktop",
      "application/x-ms-dos-executable", "application/x-msdownload", "application/x-msi",
      "application/x-java-archive",      "application/x-java-jnlp-file",
  };
  for (const char* program : kPrograms) {
    if (g_content_type_is_a(type, program)) return true;
  }
  return false;
}

std::string system_text(int err) { return os_error_text(errno_code(err)); }

// Reached through the storage (no link on the way, none at the end), then examined as it is.
std::expected<std::pair<std::string, FsStat>, std::string> examine(const VaultStorage& storage, const VaultPath& path) {
  auto os_path = storage.display_os_path(path);
  if (!os_path) {
    // The storage's own "not found" is reworded as the system's ENOENT text, so it reads the same
    // as a failing lstat. Other storage errors keep their own text.
    if (os_path.error().kind == StorageError::Kind::NotFound) return std::unexpected(system_text(ENOENT));
    return std::unexpected(error_text(os_path.error()));
  }
  auto st = storage.fs().lstat(*os_path);
  if (!st) return std::unexpected(os_error_text(st.error()));
  return std::pair{std::move(*os_path), *st};
}

}  // namespace

std::string error_text(ClipboardError error) {
  switch (error) {
    case ClipboardError::NotFound:
      return "파일이 없습니다";
    case ClipboardError::ClipboardUnavailable:
      return "클립보드를 쓰지 못했습니다 (다른 프로그램이 쓰는 중일 수 있습니다)";
    case ClipboardError::OutOfMemory:
      return "메모리를 얻지 못했습니다";
    case ClipboardError::Unsupported:
      return "이 운영체제에서는 파일을 클립보드에 올리지 못합니다";
  }
  return {};
}

std::string not_openable_text(std::string_view path) {
  return fmt::format("실행 파일이나 스크립트는 열지 않습니다: {}", path);
}

// The checks go from name to header to content type, and the first match decides. A "run.txt" that
// starts with "#!" is therefore refused before GIO is asked, whatever type its name suggests.
bool would_run_a_program(std::string_view name, std::string_view first_bytes, bool executable) {
  if (chars::ends_with_ascii_nocase(name, ".desktop") || chars::ends_with_ascii_nocase(name, ".appimage")) return true;
  if (has_program_header(first_bytes)) return true;
  // GIO needs a terminated C string, which a string_view does not promise.
  const std::string name_text(name);
  std::unique_ptr<char, decltype(&g_free)> type(
      g_content_type_guess(name_text.c_str(), reinterpret_cast<const guchar*>(first_bytes.data()), first_bytes.size(),
                           nullptr),
      &g_free);
  if (!type) return false;
  if (is_program_type(type.get())) return true;
  // The execute bit matters only here: "notes.txt" holding "hello" counts as a program with the
  // bit and as a document without it, while a PDF stays a document either way.
  return executable && g_content_type_can_be_executable(type.get());
}

std::expected<std::string, std::string> openable_path(const VaultStorage& storage, const VaultPath& path) {
  auto examined = examine(storage, path);
  if (!examined) return std::unexpected(std::move(examined.error()));
  auto& [os_path, st] = *examined;
  // A folder is returned without being opened or sniffed.
  if (st.type == FileType::Directory) return std::move(os_path);
  if (st.type != FileType::Regular) return std::unexpected(not_openable_text(path.str()));
  // Without O_NONBLOCK a fifo put in the file's place would keep the open waiting.
  const int fd = ::open(os_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // If a link has replaced the file since the examination, O_NOFOLLOW makes the open fail and the
  // system's text is returned.
  if (fd < 0) return std::unexpected(system_text(errno));
  std::string head(kSniffBytes, '\0');
  std::size_t got = 0;
  struct stat opened {};
  // Asks the descriptor, not the path, because the path may have come to name something else since
  // the lstat. From here on the type and mode are those of the file whose bytes are read.
  bool regular = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
  int read_error = 0;
  // One read may return less than was asked for, so the loop goes on until 4096 bytes or the end
  // of the file. An interrupted read is repeated.
  while (regular && got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // Saved at once, since the close below may change errno.
    if (n < 0) read_error = errno;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!regular) return std::unexpected(not_openable_text(path.str()));
  if (read_error != 0) return std::unexpected(system_text(read_error));
  // Cuts off the unread zeros: a 10-byte file is judged by 10 bytes, not by 4096 that are mostly
  // padding.
  head.resize(got);
  // The mask 0111 takes an execute bit of owner, group or others, so 0755 counts as executable and
  // 0644 does not.
  if (would_run_a_program(last_path_component(path.str()), head, (opened.st_mode & 0111) != 0))
    return std::unexpected(not_openable_text(path.str()));
  return std::move(os_path);
}

// Does not look at the type, so a folder passes as well as a file.
std::expected<std::string, std::string> revealable_path(const VaultStorage& storage, const VaultPath& path) {
  auto examined = examine(storage, path);
  if (!examined) return std::unexpected(std::move(examined.error()));
  return std::move(examined->first);
}

std::expected<std::string, ClipboardError> clipboard_path(const VaultStorage& storage, const VaultPath& path) {
  auto os_path = storage.display_os_path(path);
  // Every failure becomes NotFound, whether the path did not resolve or names a folder.
  if (!os_path || !storage.vault_file_exists(path)) return std::unexpected(ClipboardError::NotFound);
  return std::move(*os_path);
}

}  // namespace mf
