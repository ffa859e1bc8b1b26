#pragma once

// Flushes that no order binds to each other are issued side by side, so that the device can take
// them in one go instead of one after the other.

#include <functional>
#include <utility>
#include <vector>

#include "core/platform/fs.h"

namespace mf {

// Runs every flush, the first on the calling thread and the others on a few worker threads, and
// answers each one's result in the order given once all are done.
std::vector<FsStatus> flush_together(const std::vector<std::function<FsStatus()>>& flushes);

// Work (a flush, a digest) started on a worker thread now, beside what the caller does next, and
// waited for by wait() (or when the value goes).
class WorkBeside {
 public:
  explicit WorkBeside(std::function<FsStatus()> work);
  WorkBeside(WorkBeside&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  WorkBeside& operator=(WorkBeside&&) = delete;
  WorkBeside(const WorkBeside&) = delete;
  WorkBeside& operator=(const WorkBeside&) = delete;
  ~WorkBeside();
  FsStatus wait();

 private:
  struct State;
  State* state_;
};

}  // namespace mf
