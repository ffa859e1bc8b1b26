/*
 * Converts clock readings to milliseconds and supplies the real and the settable Clock. Wall time
 * and elapsed time share one conversion, so both stop at 0 and at INT64_MAX instead of wrapping.
 */
#include "core/base/clock.h"

#include <limits>

namespace mf {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Milliseconds between two clock counts in the clock's own unit, computed
// wide so that no reading pair can wrap; negative spans give 0.
template <class Period>
std::int64_t span_ms(std::int64_t from, std::int64_t to) {
  // Division drops the fraction: with a nanosecond period, 2,500,000 counts give 2 ms.
  __int128 span = static_cast<__int128>(to) - from;
  if (span <= 0) return 0;
  // span * Period / 1ms, with Period = num/den seconds.
  __int128 ms = span * Period::num * 1000 / Period::den;
  return ms > kMax ? kMax : static_cast<std::int64_t>(ms);
}

class SystemClock final : public Clock {
 public:
  // Without "mf::" the name would find this member and call itself forever.
  std::int64_t now_ms() const override { return mf::now_ms(); }
  Instant now() const override { return instant_now(); }
};

}  // namespace

std::int64_t epoch_ms_of(std::chrono::system_clock::time_point t) {
  using P = std::chrono::system_clock::period;
  return span_ms<P>(0, t.time_since_epoch().count());
}

std::int64_t now_ms() { return epoch_ms_of(std::chrono::system_clock::now()); }

Instant instant_now() { return std::chrono::steady_clock::now(); }

// Reads the real clock, so instants from a ManualClock do not belong here.
std::int64_t elapsed_ms(Instant since) {
  using P = Instant::period;
  return span_ms<P>(since.time_since_epoch().count(), instant_now().time_since_epoch().count());
}

Clock::~Clock() = default;

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

ManualClock::ManualClock(std::int64_t ms) : ms_(ms) {}

std::int64_t ManualClock::now_ms() const { return ms_.load(); }

Instant ManualClock::now() const {
  // Monotonic time starts at zero whatever wall time the constructor was given.
  return Instant{} + std::chrono::milliseconds(mono_ms_.load());
}

void ManualClock::set_ms(std::int64_t ms) { ms_.store(ms); }

void ManualClock::advance_ms(std::int64_t delta) {
  // Two separate atomic steps: another thread may see the wall time moved before the monotonic
  // time.
  ms_.fetch_add(delta);
  mono_ms_.fetch_add(delta);
}

}  // namespace mf
