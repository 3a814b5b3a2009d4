#pragma once
// The simulator's time: the monotonic clock.
#include <chrono>

namespace sim {
using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = Clock::duration;
using std::chrono::milliseconds;
} // namespace sim
