#include "Queue.h"

#include "Clock.h"
#include "Scheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <vector>

namespace zd {

namespace {

thread_local Queue* t_current = nullptr;

// Marks the queue whose work the calling thread is running, for Queue::current().
class CurrentScope {
public:
    explicit CurrentScope(Queue* q) : m_previous(t_current) { t_current = q; }
    ~CurrentScope() { t_current = m_previous; }
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;

private:
    Queue* m_previous;
};

class MainQueue final : public Queue {
public:
    MainQueue() : Queue(QStringLiteral("main")) {}
    bool isSerial() const override { return true; }
    bool isCurrent() const override
    {
        const auto* app = QCoreApplication::instance();
        return app && QThread::currentThread() == app->thread();
    }
    void async(Work work) override
    {
        auto* app = QCoreApplication::instance();
        if (!app)
            return; // no application object: nothing will ever run the main queue
        QMetaObject::invokeMethod(
            app, [this, work = std::move(work)] { CurrentScope scope(this); work(); },
            Qt::QueuedConnection);
    }
    QObject* context() const override { return QCoreApplication::instance(); }
};

// Threads of serial queues that were let go where they cannot be joined (their own thread, the
// scheduler's): they finish on their own and are joined by the next queue released elsewhere.
// Never destroyed: a queue held by another file's global (a client's delivery queue) is released
// by the exit handlers, possibly after this file's globals are gone, and still buries its thread
// here.
std::mutex g_graveyardMutex;
std::vector<QThread*>& g_graveyard = *new std::vector<QThread*>;

void buryFinishedThreads()
{
    std::vector<QThread*> threads;
    {
        std::lock_guard lock(g_graveyardMutex);
        threads.swap(g_graveyard);
    }
    for (QThread* t : threads) {
        t->wait();
        delete t;
    }
}

// Whether a serial queue's thread has ended, for Queue::closeAll() to wait on.
class Ended {
public:
    void set()
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_ended; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ended = false;
};

// The serial queues alive, for Queue::closeAll(). Never destroyed, like the graveyard.
struct LiveQueue {
    std::shared_ptr<std::atomic<bool>> open;
    QThread* thread;
    std::shared_ptr<Ended> ended;
};
std::mutex g_liveMutex;
std::vector<LiveQueue>& g_live = *new std::vector<LiveQueue>;
bool g_allClosed = false; // under g_liveMutex

class SerialQueue final : public Queue {
public:
    explicit SerialQueue(const QString& name) : Queue(name)
    {
        m_thread = new QThread;
        m_thread->setObjectName(name);
        m_context = new QObject;
        m_context->moveToThread(m_thread);
        // Delete the context, and every QObject living under it, on the queue's own thread while
        // it still runs; posted work still waiting is discarded with it.
        QObject* context = m_context;
        QObject::connect(m_thread, &QThread::finished, context, [context] { delete context; },
                         Qt::DirectConnection);
        QObject::connect(m_thread, &QThread::finished, m_thread, [ended = m_ended] { ended->set(); },
                         Qt::DirectConnection);
        std::lock_guard lock(g_liveMutex);
        if (g_allClosed) {
            // Made after the end: a queue whose work never runs, with no thread.
            m_open->store(false);
            m_ended->set();
            return;
        }
        m_thread->start();
        g_live.push_back({m_open, m_thread, m_ended});
    }

    ~SerialQueue() override
    {
        {
            std::lock_guard lock(g_liveMutex);
            std::erase_if(g_live, [this](const LiveQueue& q) { return q.thread == m_thread; });
        }
        // Work still waiting must not run: the event loop may deliver events already posted after
        // quit(), and when the last holder lets go inside the queue's own work this object is gone
        // before they come.
        m_open->store(false);
        if (!m_thread->isRunning() && !m_thread->isFinished()) {
            delete m_context;
            delete m_thread;
            return;
        }
        m_thread->quit();
        // Neither the queue's own thread nor the scheduler's may wait here: the first would wait
        // for itself, the second would hold up every deadline, including one the work under way
        // may be waiting for.
        if (QThread::currentThread() == m_thread || detail::isSchedulerThread()) {
            std::lock_guard lock(g_graveyardMutex);
            g_graveyard.push_back(m_thread);
            return;
        }
        m_thread->wait();
        delete m_thread;
        buryFinishedThreads();
    }

    bool isSerial() const override { return true; }
    bool isCurrent() const override { return QThread::currentThread() == m_thread; }
    void async(Work work) override
    {
        QMetaObject::invokeMethod(
            m_context,
            [this, open = m_open, work = std::move(work)] {
                if (!open->load())
                    return;
                CurrentScope scope(this);
                work();
            },
            Qt::QueuedConnection);
    }
    QObject* context() const override { return m_context; }

private:
    // Shared with every posted item, which outlives the queue when the queue is let go.
    std::shared_ptr<std::atomic<bool>> m_open = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<Ended> m_ended = std::make_shared<Ended>();
    QThread* m_thread = nullptr;
    QObject* m_context = nullptr;
};

class GlobalQueue final : public Queue {
public:
    GlobalQueue(const QString& name, QThread::Priority priority) : Queue(name)
    {
        m_pool.setThreadPriority(priority);
        // Work here may sleep (a watchdog waits seconds); keep enough threads that sleepers do not
        // starve the rest.
        m_pool.setMaxThreadCount(std::max(64, QThread::idealThreadCount()));
        m_pool.setExpiryTimeout(10000);
    }
    ~GlobalQueue() override { m_pool.waitForDone(); }

    bool isSerial() const override { return false; }
    void async(Work work) override
    {
        if (m_closed.load())
            return;
        m_pool.start([this, work = std::move(work)] { CurrentScope scope(this); work(); });
    }
    QObject* context() const override { return nullptr; }

    // Drops work posted from now on and waits for the work under way.
    void close()
    {
        m_closed.store(true);
        m_pool.waitForDone();
    }

private:
    std::atomic<bool> m_closed{false};
    QThreadPool m_pool;
};

} // namespace

QueuePtr Queue::main()
{
    static const QueuePtr queue = std::make_shared<MainQueue>();
    return queue;
}

QueuePtr Queue::globalDefault()
{
    static const QueuePtr queue =
        std::make_shared<GlobalQueue>(QStringLiteral("global.default"), QThread::NormalPriority);
    return queue;
}

QueuePtr Queue::globalUtility()
{
    static const QueuePtr queue =
        std::make_shared<GlobalQueue>(QStringLiteral("global.utility"), QThread::LowPriority);
    return queue;
}

QueuePtr Queue::serial(const QString& name) { return std::make_shared<SerialQueue>(name); }

void Queue::closeAll()
{
    std::vector<LiveQueue> closing;
    {
        std::lock_guard lock(g_liveMutex);
        g_allClosed = true;
        closing.swap(g_live);
        for (const LiveQueue& q : closing) {
            q.open->store(false);
            q.thread->quit();
        }
    }
    // Each thread ends once the work under way returns; a queue let go meanwhile leaves its thread
    // to finish all the same.
    for (const LiveQueue& q : closing) {
        if (QThread::currentThread() != q.thread)
            q.ended->wait();
    }
    static_cast<GlobalQueue*>(globalDefault().get())->close();
    static_cast<GlobalQueue*>(globalUtility().get())->close();
}

Queue* Queue::current()
{
    if (t_current)
        return t_current;
    if (Queue::main()->isCurrent())
        return Queue::main().get();
    return nullptr;
}

bool Queue::isCurrent() const { return t_current == this; }

void Queue::after(Duration delay, Work work)
{
    std::weak_ptr<Queue> weak = weak_from_this();
    detail::scheduleAt(deadlineAfter(delay),
                       [weak, work = std::move(work)]() mutable {
                           if (auto queue = weak.lock())
                               queue->async(std::move(work));
                       });
}

void Queue::sync(const Work& work)
{
    if (isCurrent()) {
        work();
        return;
    }
    std::latch done(1);
    async([&] {
        work();
        done.count_down();
    });
    done.wait();
}

void runOnMain(Work work)
{
    const QueuePtr& main = Queue::main();
    if (main->isCurrent())
        work();
    else
        main->async(std::move(work));
}

} // namespace zd
