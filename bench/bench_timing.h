#pragma once

// What the in-process benchmarks share: timing, medians, failing loudly and the "sample" lines
// their scripts collect.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace mf::bench {

using Steady = std::chrono::steady_clock;

inline double ms_since(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

[[noreturn]] inline void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// "sample NAME MS", flushed at once.
inline void sample(std::string_view name, double ms) {
  std::printf("sample %.*s %.3f\n", static_cast<int>(name.size()), name.data(), ms);
  std::fflush(stdout);
}

}  // namespace mf::bench
