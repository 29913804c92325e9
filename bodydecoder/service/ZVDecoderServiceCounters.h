#pragma once

#include <atomic>
#include <cstdint>

// Joins each request of the service to its watchdog: the number of requests started and the
// highest request number whose decoding has finished. A watchdog armed for request n ends the
// process when, at its deadline, no request numbered n or higher has finished.
class ZVDecoderServiceCounters {
public:
    // The next request number; the first is 1.
    std::uint64_t takeRequestNumber() { return m_started.fetch_add(1) + 1; }

    // Raises the finished mark to n; a mark already at n or above stays, so that a request that
    // ends after a later one (on another connection) never lowers it.
    void markFinished(std::uint64_t n)
    {
        std::uint64_t mark = m_finished.load();
        while (mark < n && !m_finished.compare_exchange_weak(mark, n)) {
        }
    }

    std::uint64_t finishedMark() const { return m_finished.load(); }
    std::uint64_t started() const { return m_started.load(); }

    // True when the watchdog of request n must end the process.
    bool isOverdue(std::uint64_t n) const { return finishedMark() < n; }

    // The counters of this process.
    static ZVDecoderServiceCounters& process();

private:
    std::atomic<std::uint64_t> m_started{0};
    std::atomic<std::uint64_t> m_finished{0};
};
