#pragma once

#include "Queue.h"

#include <memory>
#include <mutex>

namespace zd {

// A repeating timer whose handler runs on a given queue: first after `start`, then every
// `interval` (zero: once), each fire allowed to come up to `leeway` late so that timers can be
// coalesced; any value is safe (see deadlineAfter in Clock.h: the longest duration means "never").
// Starts suspended; resume() arms it. The handler never overlaps itself and is never
// re-entered (from a nested event loop, say): fires that fall due while it runs are merged into
// one more delivery after it.
//
// cancel() may be called from any thread, the handler included. Once cancel() has returned, the
// handler is never entered again; when the handler is running on another thread at that moment,
// cancel() waits for it to finish, so a handler must not wait for the thread that cancels it.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    static std::shared_ptr<Timer> create(QueuePtr queue, Work handler);
    ~Timer();

    void setSchedule(Duration start, Duration interval, Duration leeway);
    void resume();
    void suspend();
    void cancel();
    bool isCancelled() const;

private:
    struct Private;
    explicit Timer(QueuePtr queue, Work handler);
    void scheduleFire(quint64 generation); // at d->nextDeadline; caller holds the state lock
    void fire(quint64 generation);

    std::unique_ptr<Private> d;
};

} // namespace zd
