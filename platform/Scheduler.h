#pragma once

#include "Queue.h"

#include <chrono>

namespace zd::detail {

using TimePoint = std::chrono::steady_clock::time_point;

// One process-wide thread that waits for deadlines and then runs a short hand-off (which posts
// the real work to its queue). Backs Queue::after and Timer.
void scheduleAt(TimePoint when, Work handoff);

} // namespace zd::detail
