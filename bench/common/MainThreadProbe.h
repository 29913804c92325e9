#pragma once

// What the interface benchmarks measure the main thread with: its CPU time, and the longest time
// its event loop was kept from running.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <utility>

namespace zdbench {

// The calling thread's CPU time, in nanoseconds.
inline qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Measures the longest gap between turns of the event loop: a zero-interval timer notes the time
// each time the loop gets to it.
class StallProbe {
public:
    // A zero interval notes every turn; a run that waits for other threads takes a tick of a
    // millisecond or so, or the probe's own spinning is counted as the main thread's work.
    explicit StallProbe(int intervalMs = 0)
    {
        m_timer.setInterval(intervalMs);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { note(); });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_lastCpu = threadCpuNs();
        m_longest = 0;
        m_longestCpu = 0;
        m_timer.start();
    }
    void note()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        m_longest = std::max(m_longest, now - m_last);
        m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
        m_last = now;
        m_lastCpu = cpu;
    }
    // The longest gap by CPU time and by the wall clock, in milliseconds.
    std::pair<double, double> stop()
    {
        note();
        m_timer.stop();
        return {double(m_longestCpu) / 1e6, double(m_longest) / 1e6};
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longest = 0;
    qint64 m_longestCpu = 0;
};

} // namespace zdbench
