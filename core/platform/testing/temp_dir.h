#pragma once

// A fresh folder under the system's temporary folder, removed with everything in it when the
// value goes out of scope.

#include <string>
#include <string_view>

namespace mf {

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::string& path() const { return path_; }
  // The absolute path of a name below the folder ("" for the folder itself).
  std::string at(std::string_view relative) const;

  // Helpers for arranging and inspecting a fixture; they abort the test program on failure.
  void write(std::string_view relative, std::string_view bytes) const;
  std::string read(std::string_view relative) const;
  void mkdir(std::string_view relative) const;
  void symlink(std::string_view target, std::string_view relative) const;
  bool exists(std::string_view relative) const;  // links not followed

 private:
  std::string path_;
};

}  // namespace mf
