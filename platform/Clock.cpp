#include "Clock.h"

#include <algorithm>
#include <atomic>

namespace zd {

namespace {
std::atomic<double> g_scale{1.0};
}

void setTimeScale(double scale) { g_scale.store(scale > 0 ? scale : 1.0); }
double timeScale() { return g_scale.load(); }

std::chrono::nanoseconds scaled(std::chrono::nanoseconds d)
{
    const double s = g_scale.load();
    if (s == 1.0)
        return d;
    using Rep = std::chrono::nanoseconds::rep;
    const double value = double(d.count()) * s;
    // Converting a double outside the range of the integer type is undefined; 2^63 is the first
    // value that does not fit.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (value >= kTwoTo63)
        return std::chrono::nanoseconds::max();
    if (value <= -kTwoTo63)
        return std::chrono::nanoseconds::min();
    return std::chrono::nanoseconds(static_cast<Rep>(value));
}

std::chrono::steady_clock::time_point deadlineAfter(std::chrono::nanoseconds delay,
                                                    std::chrono::steady_clock::time_point from)
{
    return from + std::clamp(scaled(delay), std::chrono::nanoseconds(0), kLongestDelay);
}

} // namespace zd
