#include "platform/Clock.h"
#include "platform/Queue.h"
#include "platform/Timer.h"
#include "tests/common/TestMain.h"
#include "tests/platform/Elapsed.h"

#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using zd::Queue;
using zd::QueuePtr;
using zd::Timer;

namespace {

using platformtest::Clock;
using platformtest::msSince;

// Fire times in ms since `t0`, recorded from whatever thread the handler runs on.
struct Fires {
    explicit Fires(Clock::time_point start) : t0(start) {}
    void record()
    {
        std::lock_guard lock(mutex);
        times.push_back(msSince(t0));
    }
    int count()
    {
        std::lock_guard lock(mutex);
        return int(times.size());
    }
    std::vector<qint64> snapshot()
    {
        std::lock_guard lock(mutex);
        return times;
    }
    Clock::time_point t0;
    std::mutex mutex;
    std::vector<qint64> times;
};

QString joined(const std::vector<qint64>& v)
{
    QStringList parts;
    for (qint64 x : v)
        parts << QString::number(x);
    return parts.join(' ');
}

} // namespace

class TstTimer : public QObject {
    Q_OBJECT

private slots:
    void firesAfterStartThenEveryInterval_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::newRow("main") << "main";
        QTest::newRow("serial") << "serial";
        QTest::newRow("global") << "global";
    }

    void firesAfterStartThenEveryInterval()
    {
        QFETCH(QString, queue);
        const QueuePtr q = queue == "main" ? Queue::main()
            : queue == "serial"            ? Queue::serial(QStringLiteral("test.timer"))
                                           : Queue::globalDefault();
        // One second start, half-second interval, at a tenth of real time.
        zd::ScopedTimeScale fast(0.1);
        Fires fires(Clock::now());
        std::atomic<bool> onQueue{true};
        auto timer = Timer::create(q, [&] {
            if (!q->isCurrent())
                onQueue = false;
            fires.record();
        });
        timer->setSchedule(1s, 500ms, 100ms);
        timer->resume();
        QVERIFY(QTest::qWaitFor([&] { return fires.count() >= 5; }, 10000));
        timer->cancel();
        const std::vector<qint64> t = fires.snapshot();
        QVERIFY(onQueue);
        // Not before the start; each later fire keeps the cadence rather than drifting, so the
        // n-th fire is never earlier than start + n * interval.
        for (size_t n = 0; n < t.size(); ++n)
            QVERIFY2(t[n] >= 100 + qint64(n) * 50, qPrintable(joined(t)));
        QVERIFY2(t[0] < 2000, qPrintable(joined(t)));
    }

    // The other side of the cadence: a fire that comes late does not push the later ones back.
    // The queue is held past the first deadline by half an interval, so the first fire runs late
    // by at least that; the second must still fall due one interval after the first deadline. A
    // timer that counts each interval from the fire before it (now + interval) cannot fire again
    // before the queue was released plus a whole interval, whatever the load.
    void aLateFireKeepsTheCadence_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::newRow("main") << "main";
        QTest::newRow("serial") << "serial";
    }

    void aLateFireKeepsTheCadence()
    {
        QFETCH(QString, queue);
        const QueuePtr q = queue == "main" ? Queue::main() : Queue::serial(QStringLiteral("test.cadence"));
        // One second start, two seconds interval, at a tenth of real time: 100 ms and 200 ms.
        zd::ScopedTimeScale fast(0.1);
        constexpr qint64 kStart = 100;
        constexpr qint64 kInterval = 200;
        // A stall of this machine may make the held fire later than one interval, when any timer
        // starts the cadence afresh; such a round proves nothing either way and is made again.
        // So may a stall of the second fire alone: the timer under test never passes a round a
        // drifting one would fail, so one passing round out of several is its proof.
        QStringList rounds;
        bool kept = false;
        for (int round = 0; round < 5 && !kept; ++round) {
            const auto t0 = Clock::now();
            Fires fires(t0);
            auto timer = Timer::create(q, [&] { fires.record(); });
            std::atomic<qint64> releasedAt{-1};
            // Held from before the first deadline until half an interval past it.
            q->async([&] {
                while (msSince(t0) < kStart + kInterval / 2)
                    std::this_thread::sleep_for(1ms);
                releasedAt = msSince(t0);
            });
            timer->setSchedule(1s, 2s, 0s);
            timer->resume();
            QVERIFY(QTest::qWaitFor([&] { return fires.count() >= 2; }, 10000));
            timer->cancel();
            const std::vector<qint64> t = fires.snapshot();
            rounds << QStringLiteral("released %1, fires %2").arg(releasedAt.load()).arg(joined(t));
            QVERIFY(t[0] >= releasedAt);
            if (t[0] >= kStart + kInterval)
                continue; // held or stalled past the second deadline: the cadence restarts
            QVERIFY2(t[1] >= kStart + kInterval, qPrintable(rounds.join(QStringLiteral("; "))));
            kept = t[1] < releasedAt + kInterval;
        }
        QVERIFY2(kept, qPrintable(rounds.join(QStringLiteral("; "))));
    }

    void oneShotFiresOnce()
    {
        zd::ScopedTimeScale fast(0.01);
        std::atomic<int> count{0};
        auto timer = Timer::create(Queue::main(), [&] { count++; });
        timer->setSchedule(1s, 0s, 0s);
        timer->resume();
        QVERIFY(QTest::qWaitFor([&] { return count.load() == 1; }, 5000));
        QTest::qWait(100);
        QCOMPARE(count.load(), 1);
        timer->suspend();
        timer->resume();  // nothing left to fire
        QTest::qWait(50);
        QCOMPARE(count.load(), 1);
    }

    void startsSuspendedUntilResumed()
    {
        std::atomic<int> count{0};
        auto timer = Timer::create(Queue::main(), [&] { count++; });
        timer->setSchedule(0ms, 10ms, 0ms);
        QTest::qWait(80);
        QCOMPARE(count.load(), 0);
        timer->resume();
        QVERIFY(QTest::qWaitFor([&] { return count.load() >= 2; }, 5000));
        timer->cancel();
    }

    void suspendStopsFiresAndResumeDeliversADueFireOnce()
    {
        std::atomic<int> count{0};
        const auto queue = Queue::serial(QStringLiteral("test.suspend"));
        auto timer = Timer::create(queue, [&] { count++; });
        timer->setSchedule(0ms, 20ms, 0ms);
        timer->resume();
        QVERIFY(QTest::qWaitFor([&] { return count.load() >= 1; }, 5000));
        timer->suspend();
        // A fire already handed to the queue may still land; an empty work item behind it is a
        // barrier that holds on a loaded machine, where a fixed wait would not.
        queue->sync([] {});
        const int atSuspend = count.load();
        QTest::qWait(150);  // several intervals
        QCOMPARE(count.load(), atSuspend);
        timer->resume();
        QVERIFY(QTest::qWaitFor([&] { return count.load() > atSuspend; }, 5000));
        timer->cancel();
    }

    void rescheduleReplacesThePendingFire()
    {
        std::atomic<int> count{0};
        const auto t0 = Clock::now();
        std::atomic<qint64> firstAt{-1};
        auto timer = Timer::create(Queue::main(), [&] {
            if (count++ == 0)
                firstAt = msSince(t0);
        });
        timer->setSchedule(30ms, 0ms, 0ms);
        timer->resume();
        timer->setSchedule(250ms, 0ms, 0ms);
        QVERIFY(QTest::qWaitFor([&] { return count.load() == 1; }, 5000));
        QVERIFY2(firstAt >= 250, qPrintable(QString::number(firstAt)));
        QTest::qWait(50);
        QCOMPARE(count.load(), 1);
    }

    // cancel() from another thread while fires are being handed out: once it has returned the
    // handler is never entered again.
    void cancelRacingAFireWinsForGood()
    {
        for (int round = 0; round < 100; ++round) {
            std::atomic<bool> cancelReturned{false};
            std::atomic<bool> enteredAfterCancel{false};
            std::atomic<bool> running{false};
            std::atomic<int> count{0};
            auto timer = Timer::create(Queue::globalDefault(), [&] {
                running = true;
                if (cancelReturned.load())
                    enteredAfterCancel = true;
                count++;
                std::this_thread::sleep_for(std::chrono::microseconds(200 + round % 5 * 100));
                running = false;
            });
            timer->setSchedule(0ms, 1ms, 0ms);
            timer->resume();
            while (count.load() < 1 + round % 3)
                std::this_thread::yield();
            timer->cancel();  // the handler runs on pool threads, never on this one
            const bool stillRunning = running.load();
            cancelReturned = true;
            QVERIFY(!stillRunning);  // a handler under way was waited for
            QVERIFY(timer->isCancelled());
            const int atCancel = count.load();
            std::this_thread::sleep_for(5ms);
            QCOMPARE(count.load(), atCancel);
            QVERIFY(!enteredAfterCancel);
        }
    }

    void cancelFromInsideTheHandler()
    {
        std::atomic<int> count{0};
        std::shared_ptr<Timer> timer;
        timer = Timer::create(Queue::serial(QStringLiteral("test.selfcancel")), [&] {
            if (++count == 3)
                timer->cancel();  // must not wait for itself
        });
        timer->setSchedule(0ms, 5ms, 0ms);
        timer->resume();
        QVERIFY(QTest::qWaitFor([&] { return count.load() == 3; }, 5000));
        QTest::qWait(60);
        QCOMPARE(count.load(), 3);
        timer->resume();  // a cancelled timer stays cancelled
        QTest::qWait(30);
        QCOMPARE(count.load(), 3);
    }

    // On a concurrent queue a slow handler must not overlap itself.
    void handlerNeverOverlapsItself()
    {
        std::atomic<int> inside{0};
        std::atomic<int> maxInside{0};
        std::atomic<int> count{0};
        auto timer = Timer::create(Queue::globalDefault(), [&] {
            const int now = ++inside;
            int seen = maxInside.load();
            while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {}
            std::this_thread::sleep_for(8ms);
            --inside;
            ++count;
        });
        timer->setSchedule(0ms, 1ms, 0ms);
        timer->resume();
        QVERIFY(QTest::qWaitFor([&] { return count.load() >= 10; }, 10000));
        timer->cancel();
        QCOMPARE(maxInside.load(), 1);
    }

    // Fires that fall due while a slow handler runs are merged into one delivery after it, as a
    // dispatch source merges them, instead of queueing up (and holding pool threads) one by one.
    void firesDuringASlowHandlerAreMerged()
    {
        Fires fires(Clock::now());
        std::atomic<qint64> slowEnded{-1};
        std::atomic<int> count{0};
        auto timer = Timer::create(Queue::globalDefault(), [&] {
            if (count++ == 0) {
                std::this_thread::sleep_for(200ms);
                slowEnded = msSince(fires.t0);
                return;
            }
            fires.record();
        });
        timer->setSchedule(0ms, 10ms, 0ms);
        timer->resume();
        QVERIFY(QTest::qWaitFor([&] { return slowEnded.load() >= 0 && fires.count() >= 4; }, 10000));
        timer->cancel();
        const std::vector<qint64> t = fires.snapshot();
        // After the slow run come at most one merged delivery and then fires on the 10 ms
        // cadence, so the fourth is well clear of the slow run's end; a backlog of queued fires
        // would arrive all at once.
        QVERIFY2(t[3] - slowEnded >= 10, qPrintable(QStringLiteral("%1 | %2").arg(slowEnded).arg(joined(t))));
    }

    // A handler on the main queue that spins a nested event loop (a modal dialog does) must not be
    // entered again from inside it.
    void nestedEventLoopDoesNotReenterTheHandler()
    {
        int inside = 0;
        int maxInside = 0;
        int count = 0;
        auto timer = Timer::create(Queue::main(), [&] {
            maxInside = std::max(maxInside, ++inside);
            if (count++ == 0)
                QTest::qWait(60);  // several intervals
            --inside;
        });
        timer->setSchedule(0ms, 5ms, 0ms);
        timer->resume();
        QVERIFY(QTest::qWaitFor([&] { return count >= 4; }, 5000));
        timer->cancel();
        QCOMPARE(maxInside, 1);
    }

    // A start or interval given as "never" (the longest duration) or already over must neither
    // overflow the clock nor wrap round into a fire storm.
    void extremeScheduleValues_data()
    {
        QTest::addColumn<qint64>("startNs");
        QTest::addColumn<qint64>("intervalNs");
        QTest::addColumn<int>("fires");
        constexpr qint64 kLongest = std::numeric_limits<qint64>::max();
        QTest::newRow("start never") << kLongest << qint64(0) << 0;
        QTest::newRow("start never, repeating") << kLongest << qint64(1000000) << 0;
        QTest::newRow("interval never") << qint64(0) << kLongest << 1;
        QTest::newRow("start long past, interval never") << std::numeric_limits<qint64>::min() << kLongest << 1;
        QTest::newRow("start negative, once") << qint64(-3600) * 1000000000 << qint64(0) << 1;
    }

    void extremeScheduleValues()
    {
        QFETCH(qint64, startNs);
        QFETCH(qint64, intervalNs);
        QFETCH(int, fires);
        std::atomic<int> count{0};
        auto timer = Timer::create(Queue::main(), [&] { count++; });
        timer->setSchedule(zd::Duration(startNs), zd::Duration(intervalNs), 0ms);
        timer->resume();
        if (fires > 0)
            QVERIFY(QTest::qWaitFor([&] { return count.load() >= fires; }, 5000));
        QTest::qWait(60);
        timer->suspend();
        timer->resume();  // a due fire would come again at once; none is due
        QTest::qWait(30);
        QCOMPARE(count.load(), fires);
        timer->cancel();
    }

    void droppedTimerStopsFiring()
    {
        std::atomic<int> count{0};
        auto timer = Timer::create(Queue::globalDefault(), [&] { count++; });
        timer->setSchedule(0ms, 5ms, 0ms);
        timer->resume();
        QVERIFY(QTest::qWaitFor([&] { return count.load() >= 1; }, 5000));
        timer.reset();
        QTest::qWait(30);  // a fire already handed over may land
        const int after = count.load();
        QTest::qWait(80);
        QCOMPARE(count.load(), after);
    }
};

ZD_REGISTER_TEST(TstTimer)
#include "TstTimer.moc"
