#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace zd {

class Queue;
using QueuePtr = std::shared_ptr<Queue>;
using Work = std::function<void()>;
using Duration = std::chrono::nanoseconds;

// Delays and time-outs are given in seconds as in the engine's protocol.
inline Duration secondsToDuration(double seconds)
{
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

// A place where work runs: the main thread, a named serial queue with a thread of its own, or
// one of the two concurrent global queues. Work posted to one queue from any number of threads
// runs in the order it was posted (serial and main queues); posting never blocks.
//
// A queue lives as long as somebody holds it. Work posted through a dropped queue, or still
// waiting when the last holder lets go, is discarded without running.
class Queue : public std::enable_shared_from_this<Queue> {
public:
    virtual ~Queue() = default;
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    // The thread of the application object. Needs a QCoreApplication.
    static QueuePtr main();
    // Concurrent queues shared by the process.
    static QueuePtr globalDefault();
    static QueuePtr globalUtility();
    // A new serial queue with a thread of its own that carries `name` (as far as the system lets
    // a thread name be long). The thread runs a Qt event loop, so sockets and other QObjects can
    // live on it: see context().
    static QueuePtr serial(const QString& name);

    // The queue whose work is running on the calling thread, if any.
    static Queue* current();

    // The end of the program's queues: every serial queue's thread ends once the work under way
    // is done, the global queues finish theirs, and work posted from then on, to these queues or
    // to any made later, is dropped. Returns when they are idle. The communication threads are
    // not otherwise stopped when the program ends; without this they would still read an
    // engine's packets while the program's static objects (and the libraries') are destroyed.
    // Main thread, once, after the event loop has ended.
    static void closeAll();

    const QString& name() const { return m_name; }
    virtual bool isSerial() const = 0;
    virtual bool isCurrent() const;

    virtual void async(Work work) = 0;
    // Runs `work` on this queue once `delay` (scaled by the time scale, see Clock.h) has passed.
    // A delay already over runs as soon as possible; the longest duration stands for "never".
    void after(Duration delay, Work work);
    // Runs `work` on this queue and waits for it. Called on the queue itself it runs inline
    // rather than deadlocking. Only for the few places that must wait.
    void sync(const Work& work);

    // For the main and serial queues, an object living on the queue's thread: give it as parent
    // or affinity to QObjects that must live there. Null for the concurrent queues.
    virtual QObject* context() const = 0;

protected:
    explicit Queue(QString name) : m_name(std::move(name)) {}

private:
    QString m_name;
};

// Runs `work` on the main queue: inline when the caller already is the main thread, otherwise
// asynchronously. The one way core code hands a result to the main thread when ordering with the
// caller's own main-thread work does not matter.
void runOnMain(Work work);

} // namespace zd
