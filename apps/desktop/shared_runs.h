#pragma once

// Work that many callers may ask for at once and that any run started after a caller asked
// answers as well as its own would (a listing of the vault): one run at a time per key, and a
// caller that arrives while one is running waits for the next run and takes its answer, so that
// however many callers pile up, at most one run goes on and one waits.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace mf {

template <class T>
class SharedRuns {
 public:
  // Runs `work` for `key`, or waits for the next run of it; the answer is that of a run that
  // started after this call. A waiter gets a copy; the caller that ran it, the answer itself.
  T run(std::string_view key, const std::function<T()>& work) {
    std::unique_lock lock(mutex_);
    Slot& slot = slots_.try_emplace(std::string(key)).first->second;
    const std::uint64_t wanted = slot.started + 1;
    if (slot.running) {
      ++slot.waiting;
      while (slot.running && slot.finished < wanted) slot.changed.wait(lock);
      --slot.waiting;
      if (slot.finished >= wanted) {
        T answer = *slot.last;
        if (slot.waiting == 0) slot.last.reset();
        return answer;
      }
    }
    slot.running = true;
    const std::uint64_t mine = ++slot.started;
    lock.unlock();
    std::optional<T> answer;
    try {
      answer.emplace(work());
    } catch (...) {
      lock.lock();
      slot.running = false;
      slot.changed.notify_all();
      throw;
    }
    lock.lock();
    slot.running = false;
    slot.finished = mine;
    // Kept only for those waiting now; nobody who comes later may take it.
    slot.last = slot.waiting > 0 ? std::make_shared<const T>(*answer) : nullptr;
    slot.changed.notify_all();
    return std::move(*answer);
  }

  // How many callers wait for a run of `key` (for tests).
  std::size_t waiting(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto found = slots_.find(key);
    return found == slots_.end() ? 0 : found->second.waiting;
  }

 private:
  struct Slot {
    bool running = false;
    std::uint64_t started = 0;   // runs begun
    std::uint64_t finished = 0;  // the number of the last run that ended
    std::size_t waiting = 0;
    std::shared_ptr<const T> last;  // the last run's answer, while someone waits for it
    std::condition_variable changed;
  };

  std::mutex mutex_;
  std::map<std::string, Slot, std::less<>> slots_;  // nodes stay put: slots are used unlocked by reference
};

}  // namespace mf
