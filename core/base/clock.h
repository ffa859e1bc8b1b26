#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace mf {

using Instant = std::chrono::steady_clock::time_point;

// System time in ms since 1970-01-01 UTC; 0 before 1970, INT64_MAX when it
// does not fit.
std::int64_t now_ms();

// The same rule for a given system time point.
std::int64_t epoch_ms_of(std::chrono::system_clock::time_point t);

// A reading of the monotonic clock.
Instant instant_now();

// Milliseconds elapsed since the reading, saturating at INT64_MAX (and 0
// for a reading in the future).
std::int64_t elapsed_ms(Instant since);

// The clock seam: code that needs the time takes a Clock so tests drive it.
struct Clock {
  virtual ~Clock();
  virtual std::int64_t now_ms() const = 0;
  virtual Instant now() const = 0;
};

// The real clock (now_ms / instant_now).
const Clock& system_clock();

// A settable clock for tests. Its wall time and monotonic time move
// together under advance_ms; set_ms changes only the wall time.
class ManualClock : public Clock {
 public:
  explicit ManualClock(std::int64_t ms = 0);
  std::int64_t now_ms() const override;
  Instant now() const override;
  void set_ms(std::int64_t ms);
  void advance_ms(std::int64_t delta);

 private:
  std::atomic<std::int64_t> ms_;
  std::atomic<std::int64_t> mono_ms_{0};
};

}  // namespace mf
