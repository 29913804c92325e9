#pragma once

#include "bodydecoder/service/ZVDecoderServiceCounters.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The per-request watchdog of the decoder service: arm(n) schedules a one-shot check `period`
// from now; at that moment, when no request numbered n or higher has finished, `onOverdue` runs
// (in the service it ends the process at once with exit status 3). Checks are never cancelled: a
// request that finished in time is simply found done.
//
// The checks run on one low-priority thread made by the constructor. The service makes it before
// it closes its sandbox, which forbids creating threads for this purpose afterwards.
class ZVDecoderWatchdog {
public:
    using Clock = std::chrono::steady_clock;

    ZVDecoderWatchdog(const ZVDecoderServiceCounters& counters, Clock::duration period,
                      std::function<void(std::uint64_t request)> onOverdue);
    ~ZVDecoderWatchdog();
    ZVDecoderWatchdog(const ZVDecoderWatchdog&) = delete;
    ZVDecoderWatchdog& operator=(const ZVDecoderWatchdog&) = delete;

    void arm(std::uint64_t request);

    // Ends the process immediately with `status`: no exit handlers, nothing flushed.
    [[noreturn]] static void exitImmediately(int status);

    static constexpr auto kDefaultPeriod = std::chrono::nanoseconds(3'000'000'000);
    static constexpr int kExitStatus = 3;
    // The niceness of the watchdog's thread: it yields to the decodes it watches.
    static constexpr int kNice = 5;
    // The name of the watchdog's thread (at most 15 characters).
    static constexpr const char* kThreadName = "DecoderWatchdog";

private:
    struct Check {
        Clock::time_point deadline;
        std::uint64_t request;
    };
    void lowerPriority();
    void run();

    const ZVDecoderServiceCounters& m_counters;
    const Clock::duration m_period;
    const std::function<void(std::uint64_t)> m_onOverdue;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Check> m_checks; // deadlines grow with arming order, so the front is the earliest
    bool m_stopping = false;
    std::thread m_thread;
};
