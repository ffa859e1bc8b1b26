#pragma once

// One file on the desktop clipboard, for pasting as a file into a file manager or another program.

#include <expected>
#include <string>

#include "core/attachments/files.h"

namespace mf {

// The clipboard's two texts for one file: "text/uri-list" (the URI and a CR LF) and
// "x-special/gnome-copied-files" ("copy", a line feed, the URI).
struct ClipboardFileTexts {
  std::string uri_list;
  std::string gnome_copied_files;
};
ClipboardFileTexts clipboard_file_texts(const std::string& path);

// Main thread only: replaces what the clipboard held with the file.
std::expected<void, ClipboardError> put_file_on_gtk_clipboard(const std::string& path);

}  // namespace mf
