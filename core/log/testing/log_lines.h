#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mf::testing {

// The lines of the process's daily log (without their time stamps) that contain `needle`. When
// nothing has set the log up yet, it is set up here, in a temporary folder.
std::vector<std::string> log_lines_with(std::string_view needle);

}  // namespace mf::testing
