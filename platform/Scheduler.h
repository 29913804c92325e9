#pragma once

#include "Queue.h"

#include <chrono>

namespace zd::detail {

using TimePoint = std::chrono::steady_clock::time_point;

// One process-wide thread that waits for deadlines and then runs a short hand-off (which posts
// the real work to its queue). Backs Queue::after and Timer.
void scheduleAt(TimePoint when, Work handoff);

// True on the scheduler's own thread. Whatever a hand-off releases there (the last hold on a
// queue, say) must not wait for other threads: every deadline in the process waits behind it.
bool isSchedulerThread();

} // namespace zd::detail
