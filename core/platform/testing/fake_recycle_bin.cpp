/*
 * Renames each given path into the bin folder and records it under one mutex, so that numbers and
 * list agree.
 */
#include "core/platform/testing/fake_recycle_bin.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mf {

void FakeRecycleBin::fail_with(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(message);
}

std::vector<FakeRecycleBin::Item> FakeRecycleBin::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

std::expected<void, std::string> FakeRecycleBin::trash(const std::string& os_path) {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  Item item{os_path, {}};
  if (!bin_folder_.empty()) {
    std::string base = os_path.substr(os_path.find_last_of('/') + 1);
    // The number keeps equal names apart: with two items recorded, /x/a.md is stored as 3-a.md.
    item.stored = bin_folder_ + "/" + std::to_string(items_.size() + 1) + "-" + base;
    // A failed rename records nothing, so the next item takes the same number.
    if (std::rename(os_path.c_str(), item.stored.c_str()) != 0) return std::unexpected(std::strerror(errno));
  }
  items_.push_back(std::move(item));
  return {};
}

}  // namespace mf
