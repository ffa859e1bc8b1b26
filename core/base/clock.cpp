#include "core/base/clock.h"

#include <limits>

namespace mf {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

template <class Duration>
std::int64_t saturating_ms(Duration d) {
  using namespace std::chrono;
  if (d < Duration::zero()) return 0;
  // Compare in the duration's own unit before converting, so nothing wraps.
  auto whole = duration_cast<milliseconds>(d);
  if (whole.count() < 0) return kMax;
  return static_cast<std::int64_t>(whole.count());
}

class SystemClock final : public Clock {
 public:
  std::int64_t now_ms() const override { return mf::now_ms(); }
  Instant now() const override { return instant_now(); }
};

}  // namespace

std::int64_t now_ms() {
  return saturating_ms(std::chrono::system_clock::now().time_since_epoch());
}

Instant instant_now() { return std::chrono::steady_clock::now(); }

std::int64_t elapsed_ms(Instant since) { return saturating_ms(instant_now() - since); }

Clock::~Clock() = default;

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

ManualClock::ManualClock(std::int64_t ms) : ms_(ms) {}

std::int64_t ManualClock::now_ms() const { return ms_.load(); }

Instant ManualClock::now() const {
  return Instant{} + std::chrono::milliseconds(mono_ms_.load());
}

void ManualClock::set_ms(std::int64_t ms) { ms_.store(ms); }

void ManualClock::advance_ms(std::int64_t delta) {
  ms_.fetch_add(delta);
  mono_ms_.fetch_add(delta);
}

}  // namespace mf
