#pragma once

#include <chrono>

namespace zd {

// The scale applied to every delay and interval given to Queue::after and Timer. It is 1 in the
// program; tests lower it so that behaviour timed in seconds runs in milliseconds without the
// code under test knowing. A delay of d takes d * scale of real time.
void setTimeScale(double scale);
double timeScale();

// Saturates rather than overflowing when a scale above 1 meets a very long duration.
std::chrono::nanoseconds scaled(std::chrono::nanoseconds d);

// The longest wait a deadline is set for: far beyond any run of the program, yet far enough from
// the clock's limit that adding it to a deadline can never overflow.
inline constexpr std::chrono::nanoseconds kLongestDelay = std::chrono::hours(24 * 365 * 100);

// The moment `delay` (scaled) after `from`. A delay already over (negative) gives `from` itself,
// and one longer than kLongestDelay (the longest duration, meaning "never", say) gives
// kLongestDelay, so callers may pass any value without overflowing the clock.
std::chrono::steady_clock::time_point deadlineAfter(std::chrono::nanoseconds delay,
                                                    std::chrono::steady_clock::time_point from);
inline std::chrono::steady_clock::time_point deadlineAfter(std::chrono::nanoseconds delay)
{
    return deadlineAfter(delay, std::chrono::steady_clock::now());
}

// Sets the scale for one scope and restores the previous one.
class ScopedTimeScale {
public:
    explicit ScopedTimeScale(double scale) : m_previous(timeScale()) { setTimeScale(scale); }
    ~ScopedTimeScale() { setTimeScale(m_previous); }
    ScopedTimeScale(const ScopedTimeScale&) = delete;
    ScopedTimeScale& operator=(const ScopedTimeScale&) = delete;

private:
    double m_previous;
};

} // namespace zd
