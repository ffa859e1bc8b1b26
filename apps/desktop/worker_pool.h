#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace asio {
class thread_pool;
}

namespace mf {

// Where command tasks run.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  virtual void spawn(std::function<void()> task) = 0;
};

// A fixed pool of worker threads (asio's thread_pool).
class WorkerPool final : public TaskRunner {
 public:
  explicit WorkerPool(std::size_t threads = default_thread_count());
  ~WorkerPool() override;  // waits for the queued tasks
  void spawn(std::function<void()> task) override;

  // The number of hardware threads, at least 4: tasks may block on the registry lock.
  static std::size_t default_thread_count();

 private:
  std::unique_ptr<asio::thread_pool> pool_;
};

}  // namespace mf
