#include "core/storage/flush_together.h"

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace mf {

namespace {

constexpr std::size_t kWorkers = 4;

// A few threads that wait for flushes. Never destroyed: a thread blocked in a flush must not find
// its pool gone when the process ends. The caller takes queued work itself as well, so a pool
// whose threads are missing (a forked child) still finishes every batch.
class FlushPool {
 public:
  struct Batch {
    std::mutex mutex;
    std::condition_variable done;
    std::size_t left = 0;
  };
  struct Task {
    const std::function<FsStatus()>* flush;
    FsStatus* result;
    Batch* batch;
  };

  static FlushPool& get() {
    static const bool registered = [] {
      ::pthread_atfork(nullptr, nullptr, [] { instance() = new FlushPool(false); });
      return true;
    }();
    (void)registered;
    return *instance();
  }

  void run(const std::vector<std::function<FsStatus()>>& flushes, std::vector<FsStatus>& results) {
    Batch batch;
    for (std::size_t i = 1; i < flushes.size(); ++i) queue(batch, flushes[i], results[i]);
    results[0] = flushes[0]();
    wait(batch);
  }

  // Hands one flush of the batch to the workers.
  void queue(Batch& batch, const std::function<FsStatus()>& flush, FsStatus& result) {
    {
      std::lock_guard lock(batch.mutex);
      ++batch.left;
    }
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(Task{&flush, &result, &batch});
      start_workers();
    }
    wake_.notify_one();
  }

  // Runs what no worker has taken yet, then waits for the rest.
  void wait(Batch& batch) {
    while (auto task = take(&batch)) finish(*task);
    std::unique_lock lock(batch.mutex);
    batch.done.wait(lock, [&] { return batch.left == 0; });
  }

 private:
  explicit FlushPool(bool) {}

  static FlushPool*& instance() {
    static FlushPool* pool = new FlushPool(false);
    return pool;
  }

  void start_workers() {
    while (workers_ < kWorkers) {
      ++workers_;
      std::thread([this] {
        for (;;) {
          Task task;
          {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return !queue_.empty(); });
            task = queue_.front();
            queue_.pop_front();
          }
          finish(task);
        }
      }).detach();
    }
  }

  // A queued task of this batch, for the caller to run itself.
  std::optional<Task> take(Batch* batch) {
    std::lock_guard lock(mutex_);
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (it->batch != batch) continue;
      Task task = *it;
      queue_.erase(it);
      return task;
    }
    return std::nullopt;
  }

  static void finish(const Task& task) {
    *task.result = (*task.flush)();
    std::lock_guard lock(task.batch->mutex);
    if (--task.batch->left == 0) task.batch->done.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  std::size_t workers_ = 0;
};

}  // namespace

struct WorkBeside::State {
  std::function<FsStatus()> work;
  FsStatus result;
  FlushPool::Batch batch;
  bool waited = false;
};

WorkBeside::WorkBeside(std::function<FsStatus()> work) : state_(new State{std::move(work), {}, {}, false}) {
  FlushPool::get().queue(state_->batch, state_->work, state_->result);
}

WorkBeside::~WorkBeside() {
  if (state_ == nullptr) return;
  (void)wait();
  delete state_;
}

FsStatus WorkBeside::wait() {
  if (!state_->waited) {
    FlushPool::get().wait(state_->batch);
    state_->waited = true;
  }
  return state_->result;
}

std::vector<FsStatus> flush_together(const std::vector<std::function<FsStatus()>>& flushes) {
  std::vector<FsStatus> results(flushes.size());
  if (flushes.empty()) return results;
  if (flushes.size() == 1) {
    results[0] = flushes[0]();
    return results;
  }
  FlushPool::get().run(flushes, results);
  return results;
}

}  // namespace mf
