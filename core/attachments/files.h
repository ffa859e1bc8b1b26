#pragma once

// Handing a vault file to the desktop: what may be opened with its default program, and which
// absolute paths the reveal and the clipboard get. The desktop calls themselves are the shell's.

#include <expected>
#include <string>
#include <string_view>

#include "core/vault/path.h"
#include "core/workspace/storage.h"

namespace mf {

enum class ClipboardError { NotFound, ClipboardUnavailable, OutOfMemory, Unsupported };

std::string error_text(ClipboardError error);

// "실행 파일이나 스크립트는 열지 않습니다: {}".
std::string not_openable_text(std::string_view path);

// True when opening a file of this name and these first bytes (with `executable` its execute
// bits) would run a program instead of showing a document: a program's header or a "#!" line,
// a launcher (.desktop) or AppImage, a content type (GIO's guess from the name and the bytes)
// of a program or script, or an execute bit on a type that can be executed (plain text too;
// an execute bit alone on a document is not enough: other systems' drives set it everywhere).
bool would_run_a_program(std::string_view name, std::string_view first_bytes, bool executable);

// The absolute path of a vault file that may be opened: a folder, or a regular file that would
// not run a program. Errors are the texts the page shows: the system's text ("No such file or
// directory (os error 2)") for what cannot be examined, not_openable_text for the rest.
std::expected<std::string, std::string> openable_path(const VaultStorage& storage, const VaultPath& path);

// The absolute path of an existing file or folder for the file manager; the system's text otherwise.
std::expected<std::string, std::string> revealable_path(const VaultStorage& storage, const VaultPath& path);

// The absolute path of an existing regular file for the clipboard; NotFound otherwise (folders too).
std::expected<std::string, ClipboardError> clipboard_path(const VaultStorage& storage, const VaultPath& path);

}  // namespace mf
