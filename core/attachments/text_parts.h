#pragma once

#include <string_view>

namespace mf {

// The text after the last "/" (all of it when there is none): a path's or a link's file name.
inline std::string_view last_path_component(std::string_view text) {
  const std::size_t slash = text.rfind('/');
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

}  // namespace mf
