#include "core/platform/os_path.h"

#include <vector>

namespace mf {

namespace {

std::string lexical_absolute(std::string_view path, DotDot dot_dot) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    std::string_view part = path.substr(pos, next - pos);
    if (part == ".." && dot_dot == DotDot::Resolve) {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = next + 1;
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
