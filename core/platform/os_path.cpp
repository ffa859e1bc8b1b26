/*
 * Works out parent folders and absolute paths from the text, without looking up links; the file
 * system is asked only for the current folder, and only when a path does not start with a slash.
 */
#include "core/platform/os_path.h"

#include <vector>

#include "core/base/path_text.h"

namespace mf {

namespace {

std::string lexical_absolute(std::string_view path, DotDot dot_dot) {
  std::vector<std::string_view> parts;
  for (std::string_view part : path_components(path)) {
    if (part == ".." && dot_dot == DotDot::Resolve) {
      // At the root there is nothing to take back, so /../a gives /a.
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(part);
    }
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? std::string("/") : out;
}

}  // namespace

std::string os_parent(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  // Cutting before the root's slash would leave an empty text.
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

FsResult<std::string> absolute_os_path(Fs& fs, std::string_view path, DotDot dot_dot) {
  if (path.starts_with('/')) return lexical_absolute(path, dot_dot);
  auto cwd = fs.current_dir();
  if (!cwd) return std::unexpected(cwd.error());
  return lexical_absolute(*cwd + "/" + std::string(path), dot_dot);
}

}  // namespace mf
