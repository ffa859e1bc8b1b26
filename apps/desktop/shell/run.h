#pragma once

#include <string_view>

namespace mf {

// Configures and runs the desktop program; answers the process's exit code.
int run_mirefolio(int argc, char** argv, std::string_view page_blob);

}  // namespace mf
