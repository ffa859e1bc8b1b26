#include "core/base/clock.h"

#include <gtest/gtest.h>

#include <limits>

namespace mf {
namespace {

TEST(Clock, NowMsFollowsTheSystemClock) {
  using namespace std::chrono;
  std::int64_t sys = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  std::int64_t ours = now_ms();
  EXPECT_GE(ours, sys);
  EXPECT_LT(ours - sys, 5000);
  EXPECT_EQ(system_clock().now_ms() / 100000, ours / 100000);
}

TEST(Clock, EpochMsIsZeroBefore1970) {
  using namespace std::chrono;
  EXPECT_EQ(epoch_ms_of(system_clock::time_point{}), 0);
  EXPECT_EQ(epoch_ms_of(system_clock::time_point{} - milliseconds(1)), 0);
  EXPECT_EQ(epoch_ms_of(system_clock::time_point::min()), 0);
  EXPECT_EQ(epoch_ms_of(system_clock::time_point{} + microseconds(1999)), 1);  // truncates
  EXPECT_EQ(epoch_ms_of(system_clock::time_point{} + seconds(1797515106) + milliseconds(789)),
            1797515106789);
}

TEST(Clock, ElapsedMsSaturatesAndNeverGoesNegative) {
  Instant now = instant_now();
  EXPECT_GE(elapsed_ms(now), 0);
  EXPECT_LT(elapsed_ms(now), 5000);
  EXPECT_EQ(elapsed_ms(now + std::chrono::hours(1)), 0);  // a reading in the future
  // The oldest possible reading: the span does not fit 64-bit nanoseconds,
  // yet the result is still the exact millisecond count, not a wrapped one.
  std::int64_t far = elapsed_ms(Instant::min());
  EXPECT_GT(far, std::numeric_limits<std::int64_t>::max() / 1000000 - 1);
  EXPECT_EQ(elapsed_ms(now - std::chrono::milliseconds(2500)) / 100, 25);
}

TEST(Clock, ManualClockMovesOnlyWhenTold) {
  ManualClock clock(1000);
  Instant start = clock.now();
  EXPECT_EQ(clock.now_ms(), 1000);
  clock.advance_ms(250);
  EXPECT_EQ(clock.now_ms(), 1250);
  EXPECT_EQ(clock.now() - start, std::chrono::milliseconds(250));
  clock.set_ms(-86400000);  // wall time may jump, even before 1970
  EXPECT_EQ(clock.now_ms(), -86400000);
  EXPECT_EQ(clock.now() - start, std::chrono::milliseconds(250));
  const Clock& seam = clock;
  EXPECT_EQ(seam.now_ms(), -86400000);
}

}  // namespace
}  // namespace mf
