#pragma once

// Moving files and folders to the desktop's trash. A failure is reported, never turned into a
// deletion.

#include <expected>
#include <string>

namespace mf {

class RecycleBin {
 public:
  virtual ~RecycleBin();
  // Moves the file or folder at the absolute path to the trash; the error is the client's own text.
  virtual std::expected<void, std::string> trash(const std::string& os_path) = 0;
};

// The freedesktop trash through GIO (g_file_trash). Where the trash cannot be used for a path
// (another mount without a trash folder, a file system without support) it answers an error.
class GioRecycleBin final : public RecycleBin {
 public:
  std::expected<void, std::string> trash(const std::string& os_path) override;
};

// The process-wide GioRecycleBin.
RecycleBin& default_recycle_bin();

}  // namespace mf
