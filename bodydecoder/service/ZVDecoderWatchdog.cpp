#include "bodydecoder/service/ZVDecoderWatchdog.h"

#include <latch>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

ZVDecoderWatchdog::ZVDecoderWatchdog(const ZVDecoderServiceCounters& counters,
                                     Clock::duration period,
                                     std::function<void(std::uint64_t)> onOverdue)
    : m_counters(counters), m_period(period), m_onOverdue(std::move(onOverdue))
{
    // The thread lowers its own priority before the constructor returns, so that it is done
    // before the sandbox closes (which refuses the call).
    std::latch lowered(1);
    m_thread = std::thread([this, &lowered] {
        // Named so that it can be told apart from the decoding threads (in /proc, in a debugger).
        ::pthread_setname_np(::pthread_self(), kThreadName);
        lowerPriority();
        lowered.count_down();
        run();
    });
    lowered.wait();
}

ZVDecoderWatchdog::~ZVDecoderWatchdog()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void ZVDecoderWatchdog::arm(std::uint64_t request)
{
    {
        std::lock_guard lock(m_mutex);
        m_checks.push_back({Clock::now() + m_period, request});
    }
    m_wake.notify_all();
}

void ZVDecoderWatchdog::exitImmediately(int status)
{
    ::_exit(status);
}

void ZVDecoderWatchdog::lowerPriority()
{
    // Background priority: the watchdog only has to notice a decode that has run for seconds.
    // Lowering a thread's own priority needs no privilege; failing to do so changes nothing.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), kNice);
}

void ZVDecoderWatchdog::run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        if (m_stopping)
            return;
        if (m_checks.empty()) {
            m_wake.wait(lock);
            continue;
        }
        const Check check = m_checks.front();
        if (Clock::now() < check.deadline) {
            m_wake.wait_until(lock, check.deadline);
            continue;
        }
        m_checks.pop_front();
        if (m_counters.isOverdue(check.request)) {
            lock.unlock();
            m_onOverdue(check.request);
            lock.lock();
        }
    }
}
