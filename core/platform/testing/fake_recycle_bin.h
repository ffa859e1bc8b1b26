#pragma once

// A recycle bin for tests: moves what it is given into a folder of its own (or only records it),
// and can be told to fail the way an unsupported trash does.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/recycle_bin.h"

namespace mf {

class FakeRecycleBin final : public RecycleBin {
 public:
  struct Item {
    std::string original;
    std::string stored;  // where it went; empty when nothing was moved
  };

  // Items are moved into `bin_folder` under numbered names; with an empty folder they are only
  // recorded and left where they are.
  explicit FakeRecycleBin(std::string bin_folder = {}) : bin_folder_(std::move(bin_folder)) {}

  // Every later call fails with this text (none: calls succeed again).
  void fail_with(std::optional<std::string> message);
  std::vector<Item> items() const;

  std::expected<void, std::string> trash(const std::string& os_path) override;

 private:
  std::string bin_folder_;
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
  std::vector<Item> items_;
};

}  // namespace mf
