#pragma once

#include <QtGlobal>

#include <chrono>

namespace platformtest {

using Clock = std::chrono::steady_clock;

// Whole milliseconds from `t0` to now.
inline qint64 msSince(Clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

} // namespace platformtest
