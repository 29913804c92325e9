/*
 * Runs hand-offs on one background thread at their deadlines, keeping them in a map sorted by
 * time. scheduleAt adds an item and wakes the thread only when the item becomes the new earliest.
 * The thread is created on first use and joined when the process-wide instance is destroyed.
 */
#include "Scheduler.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace zd::detail {

namespace {

thread_local bool t_isSchedulerThread = false;

class Scheduler {
public:
    Scheduler() : m_thread([this] { loop(); }) {}
    ~Scheduler()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

    void schedule(TimePoint when, Work handoff)
    {
        bool earliest;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_items.emplace(when, std::move(handoff));
            // Only a new front changes how long the loop must wait; a later item is found when the
            // loop wakes for the earlier one.
            earliest = it == m_items.begin();
        }
        if (earliest)
            m_cv.notify_all();
    }

private:
    void loop()
    {
        t_isSchedulerThread = true;
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            if (m_items.empty()) {
                m_cv.wait(lock);
                continue;
            }
            const auto due = m_items.begin()->first;
            if (std::chrono::steady_clock::now() < due) {
                // This wait may end by timeout, by a notify for an earlier item or spuriously, so
                // the loop re-reads the front each time.
                m_cv.wait_until(lock, due);
                continue;
            }
            Work handoff = std::move(m_items.begin()->second);
            m_items.erase(m_items.begin());
            // The item is erased before unlocking so it runs only once, and other threads can
            // schedule while it runs.
            lock.unlock();
            handoff();
            handoff = nullptr; // release captures outside the lock
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::multimap<TimePoint, Work> m_items; // equal deadlines keep their insertion order
    bool m_stop = false;
    // Declared last so the thread starts only after the mutex, condition variable, map and flag
    // exist.
    std::thread m_thread;
};

Scheduler& instance()
{
    static Scheduler scheduler;
    return scheduler;
}

} // namespace

void scheduleAt(TimePoint when, Work handoff) { instance().schedule(when, std::move(handoff)); }

bool isSchedulerThread() { return t_isSchedulerThread; }

} // namespace zd::detail
