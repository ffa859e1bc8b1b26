/*
 * Lets a test read back what was logged, by going through every file of the log folder and keeping
 * the matching lines.
 */
#include "core/log/testing/log_lines.h"

#include <filesystem>
#include <fstream>

#include "core/log/log.h"
#include "core/platform/testing/temp_dir.h"

namespace mf::testing {

std::vector<std::string> log_lines_with(std::string_view needle) {
  static TempDir logs;
  if (global_log() == nullptr) set_global_log(logs.path());
  std::vector<std::string> lines;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(global_log()->logs_folder(), ec)) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      // The match covers the whole line, time stamp included; only then is everything through the
      // first tab cut off.
      if (line.find(needle) == std::string::npos) continue;
      const std::size_t tab = line.find('\t');
      lines.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
    }
  }
  return lines;
}

}  // namespace mf::testing
