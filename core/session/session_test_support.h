/*
 * Gives tests files at any depth of a temporary folder, with modification times of their choice.
 */
#pragma once

// Fixture helpers shared by the session tests.

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "core/platform/testing/temp_dir.h"

namespace mf::testing {

inline void set_mtime_ms(const TempDir& dir, std::string_view relative, std::int64_t ms) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ms / 1000;
  // For 1'500 ms this gives 1 second and 500'000'000 nanoseconds; access and modification time get
  // the same value.
  times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1'000'000;
  ASSERT_EQ(utimensat(AT_FDCWD, dir.at(relative).c_str(), times, 0), 0) << relative;
}

// Writes the file, creating its missing folders.
inline void put_file(const TempDir& dir, std::string_view relative, std::string_view bytes) {
  // Goes from the outermost folder inwards: "a/b/c.md" makes "a", then "a/b".
  for (std::size_t slash = relative.find('/'); slash != std::string_view::npos; slash = relative.find('/', slash + 1)) {
    if (!dir.exists(relative.substr(0, slash))) dir.mkdir(relative.substr(0, slash));
  }
  dir.write(relative, bytes);
}

}  // namespace mf::testing
