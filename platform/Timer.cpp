#include "Timer.h"

#include "Clock.h"
#include "Scheduler.h"

#include <atomic>
#include <thread>

namespace zd {

struct Timer::Private {
    QueuePtr queue;
    Work handler;

    std::mutex mutex; // guards everything below but `gate`, `cancelled` and `runningThread`
    Duration start{0};
    Duration interval{0};
    Duration leeway{0};
    bool suspended = true;
    bool scheduled = false;
    bool firedOnce = false;
    quint64 generation = 0; // bumped whenever a pending fire must be ignored
    detail::TimePoint nextDeadline{};
    // A delivery is under way (on any thread); fires falling due meanwhile are merged into one
    // more delivery after it, so a slow handler neither overlaps itself, nor piles fires up on
    // pool threads, nor is re-entered from a nested event loop.
    bool delivering = false;
    bool firePending = false;
    quint64 pendingGeneration = 0;

    // Held while the handler runs, so that cancel() can wait for a handler on another thread.
    std::mutex gate;
    std::atomic<bool> cancelled{false};
    std::atomic<std::thread::id> runningThread{};
};

std::shared_ptr<Timer> Timer::create(QueuePtr queue, Work handler)
{
    return std::shared_ptr<Timer>(new Timer(std::move(queue), std::move(handler)));
}

Timer::Timer(QueuePtr queue, Work handler) : d(std::make_unique<Private>())
{
    d->queue = std::move(queue);
    d->handler = std::move(handler);
}

Timer::~Timer() = default;

void Timer::setSchedule(Duration start, Duration interval, Duration leeway)
{
    std::lock_guard lock(d->mutex);
    d->start = start;
    d->interval = interval;
    d->leeway = leeway;
    d->scheduled = true;
    d->firedOnce = false;
    ++d->generation;
    d->nextDeadline = deadlineAfter(start);
    if (!d->suspended && !d->cancelled)
        scheduleFire(d->generation);
}

void Timer::resume()
{
    std::unique_lock lock(d->mutex);
    if (d->cancelled || !d->suspended)
        return;
    d->suspended = false;
    ++d->generation;
    if (!d->scheduled || (d->firedOnce && d->interval.count() <= 0))
        return;
    // A fire that fell due while suspended comes right away, once.
    const auto now = std::chrono::steady_clock::now();
    const auto remaining = d->nextDeadline > now ? d->nextDeadline - now : Duration(0);
    d->nextDeadline = now + remaining;
    scheduleFire(d->generation);
}

void Timer::suspend()
{
    std::lock_guard lock(d->mutex);
    if (d->cancelled || d->suspended)
        return;
    d->suspended = true;
    ++d->generation;
}

void Timer::cancel()
{
    {
        std::lock_guard lock(d->mutex);
        d->cancelled = true;
        ++d->generation;
    }
    if (d->runningThread.load() == std::this_thread::get_id())
        return; // cancelled from inside the handler
    // Wait out a handler running on another thread; afterwards no fire gets past the gate.
    std::lock_guard gate(d->gate);
}

bool Timer::isCancelled() const { return d->cancelled.load(); }

void Timer::scheduleFire(quint64 generation)
{
    // The hand-off holds the timer weakly: a timer dropped before its deadline simply never fires.
    auto self = weak_from_this();
    detail::scheduleAt(d->nextDeadline, [self, generation] {
        if (auto timer = self.lock())
            timer->d->queue->async([self, generation] {
                if (auto t = self.lock())
                    t->fire(generation);
            });
    });
}

void Timer::fire(quint64 generation)
{
    {
        std::lock_guard lock(d->mutex);
        if (d->cancelled || d->suspended || generation != d->generation)
            return;
        d->firedOnce = true;
        if (d->interval.count() > 0) {
            // Keep the cadence of the schedule rather than of the handler's end.
            const auto now = std::chrono::steady_clock::now();
            d->nextDeadline = deadlineAfter(d->interval, d->nextDeadline);
            if (d->nextDeadline < now)
                d->nextDeadline = deadlineAfter(d->interval, now);
            scheduleFire(generation);
        }
        if (d->delivering) {
            d->firePending = true;
            d->pendingGeneration = generation;
            return;
        }
        d->delivering = true;
    }
    for (;;) {
        {
            std::lock_guard gate(d->gate);
            if (!d->cancelled.load()) {
                d->runningThread.store(std::this_thread::get_id());
                d->handler();
                d->runningThread.store(std::thread::id{});
            }
        }
        std::lock_guard lock(d->mutex);
        const bool again = d->firePending && !d->cancelled && !d->suspended
            && d->pendingGeneration == d->generation;
        d->firePending = false;
        if (!again) {
            d->delivering = false;
            return;
        }
    }
}

} // namespace zd
