/*
 * Splits a path into views of the caller's text, which must outlive them.
 */
#include "core/base/path_text.h"

namespace mf {

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  // A path that is empty or ends in a slash yields one last empty part, which is dropped.
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(at, slash - at);
    if (!part.empty() && part != ".") out.push_back(part);
    at = slash + 1;
  }
  return out;
}

}  // namespace mf
