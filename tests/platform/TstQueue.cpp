#include "platform/Clock.h"
#include "platform/Queue.h"
#include "platform/Scheduler.h"
#include "tests/common/TestMain.h"
#include "tests/platform/Elapsed.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using zd::Queue;
using zd::QueuePtr;

namespace {

using platformtest::Clock;
using platformtest::msSince;

// Spins the main event loop until `done` holds or `timeoutMs` passes.
template <typename Pred>
bool waitFor(Pred done, int timeoutMs = 5000)
{
    return QTest::qWaitFor(done, timeoutMs);
}

} // namespace

class TstQueue : public QObject {
    Q_OBJECT

private slots:
    void serialRunsOneAtATimeInSubmissionOrder()
    {
        const QueuePtr q = Queue::serial(QStringLiteral("test.order"));
        constexpr int kProducers = 4;
        constexpr int kPerProducer = 3000;
        std::mutex mutex;
        std::vector<std::pair<int, int>> seen;  // touched only on the queue, mutex guards the read
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false};
        std::atomic<int> done{0};

        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p) {
            producers.emplace_back([&, p] {
                for (int i = 0; i < kPerProducer; ++i) {
                    q->async([&, p, i] {
                        if (inside.fetch_add(1) != 0)
                            overlapped = true;
                        {
                            std::lock_guard lock(mutex);
                            seen.emplace_back(p, i);
                        }
                        inside.fetch_sub(1);
                        done.fetch_add(1);
                    });
                }
            });
        }
        for (auto& t : producers)
            t.join();
        QVERIFY(waitFor([&] { return done.load() == kProducers * kPerProducer; }));

        QVERIFY(!overlapped);
        std::lock_guard lock(mutex);
        QCOMPARE(int(seen.size()), kProducers * kPerProducer);
        std::vector<int> next(kProducers, 0);
        for (const auto& [p, i] : seen) {
            QCOMPARE(i, next[p]);
            ++next[p];
        }
    }

    void serialQueueThreadCarriesItsName()
    {
        const QString name = QStringLiteral("YKCM.Communication");
        const QueuePtr q = Queue::serial(name);
        QCOMPARE(q->name(), name);
        QString objectName;
        char osName[64] = {};
        q->sync([&] {
            objectName = QThread::currentThread()->objectName();
            pthread_getname_np(pthread_self(), osName, sizeof osName);
        });
        QCOMPARE(objectName, name);
        // Linux keeps 15 bytes of a thread's name.
        QCOMPARE(QString::fromLatin1(osName), name.left(15));
    }

    void eachSerialQueueHasItsOwnThread()
    {
        const QueuePtr a = Queue::serial(QStringLiteral("test.a"));
        const QueuePtr b = Queue::serial(QStringLiteral("test.b"));
        QThread* ta = nullptr;
        QThread* tb = nullptr;
        a->sync([&] { ta = QThread::currentThread(); });
        b->sync([&] { tb = QThread::currentThread(); });
        QVERIFY(ta && tb);
        QVERIFY(ta != tb);
        QVERIFY(ta != QThread::currentThread());
    }

    void mainQueueRunsOnTheMainThreadInOrder()
    {
        const QueuePtr main = Queue::main();
        QVERIFY(main->isSerial());
        QVERIFY(main->isCurrent());
        std::vector<int> order;
        std::atomic<bool> offMain{false};
        std::thread producer([&] {
            for (int i = 0; i < 500; ++i) {
                main->async([&, i] {
                    if (QThread::currentThread() != qApp->thread())
                        offMain = true;
                    order.push_back(i);
                });
            }
        });
        producer.join();
        QVERIFY(waitFor([&] { return order.size() == 500; }));
        QVERIFY(!offMain);
        for (int i = 0; i < 500; ++i)
            QCOMPARE(order[size_t(i)], i);
    }

    void currentQueueIsKnownInsideItsWork()
    {
        const QueuePtr serial = Queue::serial(QStringLiteral("test.current"));
        const QueuePtr global = Queue::globalDefault();
        QVERIFY(!serial->isCurrent());
        QVERIFY(!global->isCurrent());
        QCOMPARE(Queue::current(), Queue::main().get());

        bool serialSeesItself = false;
        bool serialSeesOthers = true;
        Queue* currentOnSerial = nullptr;
        serial->sync([&] {
            serialSeesItself = serial->isCurrent();
            serialSeesOthers = global->isCurrent() || Queue::main()->isCurrent();
            currentOnSerial = Queue::current();
        });
        QVERIFY(serialSeesItself);
        QVERIFY(!serialSeesOthers);
        QCOMPARE(currentOnSerial, serial.get());

        std::atomic<bool> globalSeesItself{false};
        std::atomic<Queue*> currentOnGlobal{nullptr};
        std::latch ran(1);
        global->async([&] {
            globalSeesItself = global->isCurrent() && !Queue::globalUtility()->isCurrent();
            currentOnGlobal = Queue::current();
            ran.count_down();
        });
        ran.wait();
        QVERIFY(globalSeesItself);
        QCOMPARE(currentOnGlobal.load(), global.get());
    }

    void globalQueuesRunWorkConcurrently_data()
    {
        QTest::addColumn<bool>("utility");
        QTest::newRow("default") << false;
        QTest::newRow("utility") << true;
    }

    void globalQueuesRunWorkConcurrently()
    {
        QFETCH(bool, utility);
        const QueuePtr q = utility ? Queue::globalUtility() : Queue::globalDefault();
        QVERIFY(!q->isSerial());
        QVERIFY(q->context() == nullptr);
        // Each item waits for the others to start: only concurrent execution completes the
        // rendezvous.
        constexpr int kItems = 4;
        std::latch rendezvous(kItems);
        std::atomic<int> met{0};
        for (int i = 0; i < kItems; ++i) {
            q->async([&] {
                rendezvous.count_down();
                const auto deadline = Clock::now() + 10s;
                while (!rendezvous.try_wait() && Clock::now() < deadline)
                    std::this_thread::sleep_for(1ms);
                if (rendezvous.try_wait())
                    met.fetch_add(1);
            });
        }
        QVERIFY(waitFor([&] { return met.load() == kItems; }, 15000));
    }

    void syncWaitsForTheWorkAndRunsInlineOnItsOwnQueue()
    {
        const QueuePtr q = Queue::serial(QStringLiteral("test.sync"));
        int value = 0;
        q->async([&] {
            QThread::msleep(30);
            value = 1;
        });
        q->sync([&] { value *= 10; });  // queued behind the sleeper
        QCOMPARE(value, 10);

        bool innerRan = false;
        q->sync([&] { q->sync([&] { innerRan = true; }); });
        QVERIFY(innerRan);

        // A serial queue waiting on the main thread while it spins its loop.
        std::atomic<bool> onMain{false};
        std::atomic<bool> back{false};
        q->async([&] {
            Queue::main()->sync([&] { onMain = QThread::currentThread() == qApp->thread(); });
            back = true;
        });
        QVERIFY(waitFor([&] { return back.load(); }));
        QVERIFY(onMain);
    }

    void afterWaitsAtLeastTheDelay()
    {
        const QueuePtr q = Queue::serial(QStringLiteral("test.after"));
        const auto t0 = Clock::now();
        std::atomic<qint64> elapsed{-1};
        q->after(100ms, [&] { elapsed = msSince(t0); });
        QVERIFY(waitFor([&] { return elapsed.load() >= 0; }));
        QVERIFY2(elapsed >= 100, qPrintable(QString::number(elapsed)));
        QVERIFY2(elapsed < 2000, qPrintable(QString::number(elapsed)));
    }

    void afterRunsByDeadlineNotBySubmission()
    {
        const QueuePtr q = Queue::serial(QStringLiteral("test.after.order"));
        std::vector<int> order;
        std::atomic<int> count{0};
        q->after(300ms, [&] { order.push_back(3); count++; });
        q->after(150ms, [&] { order.push_back(2); count++; });
        q->after(0ms, [&] { order.push_back(1); count++; });
        q->after(150ms, [&] { order.push_back(22); count++; });  // same deadline: posting order
        QVERIFY(waitFor([&] { return count.load() == 4; }));
        QCOMPARE(order, (std::vector<int>{1, 2, 22, 3}));
    }

    void afterFollowsTheTimeScale()
    {
        zd::ScopedTimeScale fast(0.001);
        const auto t0 = Clock::now();
        std::atomic<qint64> elapsed{-1};
        Queue::main()->after(20s, [&] { elapsed = msSince(t0); });
        QVERIFY(waitFor([&] { return elapsed.load() >= 0; }, 5000));
        QVERIFY2(elapsed >= 20, qPrintable(QString::number(elapsed)));
    }

    // Delays at the ends of the range: "never" must neither overflow the clock nor wrap into the
    // past, and a delay already over runs at once.
    void afterWithExtremeDelays_data()
    {
        QTest::addColumn<qint64>("delayNs");
        QTest::addColumn<bool>("runs");
        QTest::newRow("longest") << std::numeric_limits<qint64>::max() << false;
        QTest::newRow("two hundred years") << qint64(200) * 365 * 24 * 3600 * 1000000000 << false;
        QTest::newRow("negative") << qint64(-5000000000) << true;
        QTest::newRow("lowest") << std::numeric_limits<qint64>::min() << true;
    }

    void afterWithExtremeDelays()
    {
        QFETCH(qint64, delayNs);
        QFETCH(bool, runs);
        for (const double scale : {1.0, 0.01, 1000.0}) {
            zd::ScopedTimeScale s(scale);
            std::atomic<bool> ran{false};
            Queue::main()->after(zd::Duration(delayNs), [&] { ran = true; });
            if (runs)
                QVERIFY2(waitFor([&] { return ran.load(); }), qPrintable(QString::number(scale)));
            else
                QTest::qWait(50);
            QCOMPARE(ran.load(), runs);
        }
        // The scheduler still serves ordinary deadlines behind the far ones.
        std::atomic<bool> soon{false};
        Queue::main()->after(1ms, [&] { soon = true; });
        QVERIFY(waitFor([&] { return soon.load(); }));
    }

    void afterOnADroppedQueueDoesNothing()
    {
        std::atomic<bool> ran{false};
        // Deadlines are held back until the queue is gone, however late this thread gets there.
        std::latch queueGone(1);
        zd::detail::scheduleAt(Clock::now(), [&queueGone] { queueGone.wait(); });
        QueuePtr q = Queue::serial(QStringLiteral("test.dropped"));
        q->after(30ms, [&] { ran = true; });
        q.reset();
        queueGone.count_down();
        QTest::qWait(200);
        QVERIFY(!ran);
    }

    void workLeftOnADroppedQueueIsDiscarded()
    {
        std::atomic<int> ran{0};
        QueuePtr q = Queue::serial(QStringLiteral("test.discard"));
        std::latch started(1);
        std::latch release(1);
        q->async([&] {
            started.count_down();
            release.wait();
            ran++;
        });
        for (int i = 0; i < 100; ++i)
            q->async([&] { ran++; });
        started.wait();
        // The item under way is let go only once the queue's last reference is gone, so the
        // queue is being torn down by then however late this thread gets to it.
        const std::weak_ptr<Queue> weak = q;
        std::thread releaser([&] {
            while (!weak.expired())
                std::this_thread::yield();
            release.count_down();
        });
        q.reset();  // waits for the item under way, drops the rest
        releaser.join();
        QCOMPARE(ran.load(), 1);
    }

    // The last holder of a serial queue may let go inside the queue's own work; work still queued
    // behind it must neither run against the freed queue nor crash.
    void queueReleasedFromItsOwnWork()
    {
        for (int round = 0; round < 20; ++round) {
            auto holder = std::make_shared<QueuePtr>(Queue::serial(QStringLiteral("test.self")));
            std::weak_ptr<Queue> weak = *holder;
            Queue* raw = holder->get();
            std::atomic<int> laterRuns{0};
            // The letting-go waits until everything below is posted: posting through `raw` once
            // the queue is gone would be the test's own use after free.
            auto posted = std::make_shared<std::latch>(1);
            raw->async([holder, posted] {
                posted->wait();
                holder->reset();
            });
            for (int i = 0; i < 50; ++i) {
                raw->async([&] {
                    laterRuns++;
                    if (Queue* current = Queue::current())
                        (void)current->name().size();  // a freed queue here is a use after free
                });
            }
            holder.reset();  // the queue's own work now holds the last reference
            posted->count_down();
            QVERIFY(waitFor([&] { return weak.expired(); }));
            QTest::qWait(20);
            QCOMPARE(laterRuns.load(), 0);
        }
        // A queue made afterwards joins the threads left behind.
        Queue::serial(QStringLiteral("test.after.self"))->sync([] {});
    }

    // Work for a queue that is gone is dropped on the thread that hands out deadlines; when it
    // holds the last reference to another serial queue, letting that queue go there must not wait
    // for the queue's work, which may itself be waiting for a later deadline.
    void lastReferenceDroppedAtADeadlineDoesNotHoldUpTheOthers()
    {
        QueuePtr busy = Queue::serial(QStringLiteral("test.busy"));
        std::weak_ptr<Queue> weakBusy = busy;
        std::atomic<bool> later{false};
        std::atomic<bool> busyEnded{false};
        busy->async([&] {
            const auto deadline = Clock::now() + 5s;
            while (!later.load() && Clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            busyEnded = true;
        });
        // The target must be gone before its deadline is handed out, or the work is posted to it
        // and let go with it on this thread, which then waits for the busy work. The deadlines
        // are held back until then by a hand-out ahead of the target's that waits for this scope
        // to end, however long a loaded machine takes to get there.
        std::latch targetGone(1);
        zd::detail::scheduleAt(Clock::now(), [&targetGone] { targetGone.wait(); });
        {
            // Moved, not copied: the work must hold the last reference from the start.
            QueuePtr target = Queue::serial(QStringLiteral("test.gone"));
            target->after(300ms, [keep = std::move(busy)] {});
        }  // the target is gone: its work, and with it the busy queue, is let go at the deadline
        targetGone.count_down();
        std::atomic<bool> cameWhileBusy{false};
        Queue::main()->after(600ms, [&] {
            cameWhileBusy = !busyEnded.load();  // held up, it comes only once the busy work gave up
            later = true;
        });
        QVERIFY(waitFor([&] { return later.load(); }, 10000));
        QVERIFY(cameWhileBusy);
        QVERIFY(waitFor([&] { return busyEnded.load() && weakBusy.expired(); }));
    }

    void contextObjectsLiveOnTheQueueThread()
    {
        QueuePtr q = Queue::serial(QStringLiteral("test.context"));
        QObject* context = q->context();
        QVERIFY(context);
        QThread* queueThread = nullptr;
        q->sync([&] { queueThread = QThread::currentThread(); });
        QCOMPARE(context->thread(), queueThread);

        std::atomic<QThread*> timerThread{nullptr};
        QTimer::singleShot(0, context, [&] { timerThread = QThread::currentThread(); });
        QVERIFY(waitFor([&] { return timerThread.load() != nullptr; }));
        QCOMPARE(timerThread.load(), queueThread);

        QPointer<QObject> child;
        q->sync([&] { child = new QObject(q->context()); });
        QVERIFY(child);
        q.reset();
        QVERIFY(child.isNull());  // children of the context go with the queue
        QCOMPARE(Queue::main()->context(), qApp);
    }

    void runOnMainIsInlineOnMainAndQueuedElsewhere()
    {
        bool inlineRan = false;
        zd::runOnMain([&] { inlineRan = true; });
        QVERIFY(inlineRan);  // before returning

        std::atomic<bool> onMain{false};
        std::atomic<bool> ran{false};
        std::thread t([&] {
            zd::runOnMain([&] {
                onMain = QThread::currentThread() == qApp->thread();
                ran = true;
            });
        });
        t.join();
        QVERIFY(waitFor([&] { return ran.load(); }));
        QVERIFY(onMain);
    }
};

ZD_REGISTER_TEST(TstQueue)
#include "TstQueue.moc"
