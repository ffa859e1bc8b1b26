#pragma once

#include <string_view>
#include <vector>

namespace mf {

// The "/"-separated components of a path, empty and "." ones left out: "/a//./b/" gives "a", "b".
std::vector<std::string_view> path_components(std::string_view path);

}  // namespace mf
