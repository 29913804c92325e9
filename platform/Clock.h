#pragma once

#include <chrono>

namespace zd {

// The scale applied to every delay and interval given to Queue::after and Timer. It is 1 in the
// program; tests lower it so that behaviour timed in seconds runs in milliseconds without the
// code under test knowing. A delay of d takes d * scale of real time.
void setTimeScale(double scale);
double timeScale();

std::chrono::nanoseconds scaled(std::chrono::nanoseconds d);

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
