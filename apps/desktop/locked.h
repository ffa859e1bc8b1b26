#pragma once

// A value behind a plain blocking mutex that stays poisoned for good once a holder failed while
// holding it: whatever it half-changed can no longer be trusted.

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace mf {

inline constexpr std::string_view kPoisonedLockText = "poisoned lock: another task failed inside";

template <class T>
class Locked {
 public:
  template <class... Args>
  explicit Locked(Args&&... args) : value_(std::forward<Args>(args)...) {}

  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  // Runs `action` (T&) under the lock and answers its result, or the poison text without running
  // it. An exception that leaves `action` poisons the lock and goes on to the caller.
  template <class Action>
  auto with(Action&& action) -> std::expected<std::invoke_result_t<Action&, T&>, std::string> {
    using Result = std::invoke_result_t<Action&, T&>;
    std::lock_guard lock(mutex_);
    if (poisoned_.load()) return std::unexpected(std::string(kPoisonedLockText));
    struct PoisonOnUnwind {
      std::atomic<bool>& poisoned;
      int exceptions = std::uncaught_exceptions();
      ~PoisonOnUnwind() {
        if (std::uncaught_exceptions() > exceptions) poisoned.store(true);
      }
    } guard{poisoned_};
    if constexpr (std::is_void_v<Result>) {
      action(value_);
      return {};
    } else {
      return action(value_);
    }
  }

  bool poisoned() const { return poisoned_.load(); }
  // For tests of what follows a failed holder.
  void poison() { poisoned_.store(true); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace mf
