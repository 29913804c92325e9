/*
 * Tests the request counters and the watchdog. Counters hand out request numbers starting at 1 and
 * keep a finished mark that only rises. A number counts as overdue only while it is above the
 * mark, so finishing a later request also covers earlier unfinished ones. The watchdog is armed
 * with a request number and, once its deadline passes, calls its handler with that number if the
 * request is still overdue. Overdue records those calls under a mutex because the handler runs on
 * the watchdog's thread.
 */
#include "TestMain.h"

#include "bodydecoder/service/ZVDecoderServiceCounters.h"
#include "bodydecoder/service/ZVDecoderWatchdog.h"

#include <QTest>

#include <atomic>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Collects the requests a watchdog found overdue instead of ending the test process.
struct Overdue {
    // Guards requests between the watchdog's thread, which appends, and the test thread, which
    // reads.
    std::mutex mutex;
    std::vector<std::uint64_t> requests;
    void operator()(std::uint64_t n)
    {
        std::lock_guard lock(mutex);
        requests.push_back(n);
    }
    // Returns a copy taken under the lock, so QTRY macros can poll it repeatedly while the
    // watchdog may still append.
    std::vector<std::uint64_t> snapshot()
    {
        std::lock_guard lock(mutex);
        return requests;
    }
};

} // namespace

class TstDecoderWatchdog : public QObject {
    Q_OBJECT
private slots:
    void requestNumbersStartAtOneAndAreUnique()
    {
        ZVDecoderServiceCounters counters;
        // Number 1 is taken before the threads start, so the 4000 numbers taken by the threads
        // must be exactly 2 to 4001.
        QCOMPARE(counters.takeRequestNumber(), 1u);
        std::vector<std::thread> threads;
        std::vector<std::vector<std::uint64_t>> taken(4);
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 1000; ++i)
                    taken[t].push_back(counters.takeRequestNumber());
            });
        for (auto& thread : threads)
            thread.join();
        std::set<std::uint64_t> all;
        for (const auto& list : taken)
            all.insert(list.begin(), list.end());
        // 4000 distinct values with a minimum of 2 and a maximum of 4001 can only be 2..4001 with
        // no duplicates or gaps.
        QCOMPARE(all.size(), size_t(4000));
        QCOMPARE(*all.begin(), 2u);
        QCOMPARE(*all.rbegin(), 4001u);
    }

    void finishedMarkOnlyRises()
    {
        ZVDecoderServiceCounters counters;
        counters.markFinished(5);
        counters.markFinished(4); // request 4 ends after request 5 of another connection
        QCOMPARE(counters.finishedMark(), 5u);
        // The mark stays at 5 after the late markFinished(4), so 4 and 5 are at or below it and
        // not overdue, while 6 is above it.
        QVERIFY(!counters.isOverdue(4));
        QVERIFY(!counters.isOverdue(5));
        QVERIFY(counters.isOverdue(6));
    }

    void finishedMarkUnderContention()
    {
        ZVDecoderServiceCounters counters;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                // Thread t marks n * 4 + t, so thread 3's last value, 5000 * 4 + 3 = 20003, is the
                // largest of all, and the mark must reach it despite the races.
                for (std::uint64_t n = 1; n <= 5000; ++n)
                    counters.markFinished(n * 4 + std::uint64_t(t));
            });
        for (auto& thread : threads)
            thread.join();
        QCOMPARE(counters.finishedMark(), 5000u * 4 + 3);
    }

    void overdueRequestIsReported()
    {
        ZVDecoderServiceCounters counters;
        Overdue overdue;
        // std::ref makes the watchdog call this very Overdue object rather than a copy, so
        // snapshot() sees what the watchdog recorded.
        ZVDecoderWatchdog watchdog(counters, 30ms, std::ref(overdue));
        const auto n = counters.takeRequestNumber();
        watchdog.arm(n);
        QTRY_COMPARE(overdue.snapshot(), std::vector<std::uint64_t>{n});
    }

    void finishedRequestIsLeftAlone()
    {
        ZVDecoderServiceCounters counters;
        Overdue overdue;
        {
            ZVDecoderWatchdog watchdog(counters, 30ms, std::ref(overdue));
            const auto first = counters.takeRequestNumber();
            watchdog.arm(first);
            counters.markFinished(first);
            // Request 4 still running while request 5 (another connection) finishes in time.
            const auto four = counters.takeRequestNumber();
            // Four is never marked finished, yet five's mark of 5 covers it, so the watchdog must
            // not report it.
            watchdog.arm(four);
            const auto five = counters.takeRequestNumber();
            watchdog.arm(five);
            counters.markFinished(five);
            // A request that never finishes shows that the checks before it have run.
            const auto stuck = counters.takeRequestNumber();
            watchdog.arm(stuck);
            QTRY_COMPARE(overdue.snapshot(), std::vector<std::uint64_t>{stuck});
        }
        // After the watchdog is destroyed, still only the stuck request has been reported; neither
        // first nor four was reported.
        QCOMPARE(overdue.snapshot().size(), size_t(1));
    }

    void checksRunAtLowPriority()
    {
        ZVDecoderServiceCounters counters;
        std::atomic<int> niceness{-100};
        // Runs on the watchdog's thread and reads that thread's own nice value through its kernel
        // thread id.
        ZVDecoderWatchdog watchdog(counters, 1ms, [&niceness](std::uint64_t) {
            // getpriority can legitimately return -1, so errno is cleared to keep an error
            // distinguishable from that value.
            errno = 0;
            niceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
        });
        watchdog.arm(counters.takeRequestNumber());
        // -100 lies outside the nice range of -20 to 19, so any other value means the handler has
        // run.
        QTRY_VERIFY(niceness != -100);
        // A higher nice value means a lower scheduling priority, so the check requires the thread
        // to be at least as low as kNice.
        QVERIFY2(niceness >= ZVDecoderWatchdog::kNice, qPrintable(QString::number(niceness)));
    }

    void checkWaitsForItsDeadline()
    {
        ZVDecoderServiceCounters counters;
        Overdue overdue;
        {
            // A 10-second deadline cannot pass during the 100 ms wait, so neither armed request
            // may be reported yet.
            ZVDecoderWatchdog watchdog(counters, 10s, std::ref(overdue));
            watchdog.arm(counters.takeRequestNumber());
            watchdog.arm(counters.takeRequestNumber());
            QTest::qWait(100);
            QVERIFY(overdue.snapshot().empty());
        }
        // Destroying a watchdog with checks pending returns without running them (a check run on
        // the way out would end a healthy service).
        QVERIFY(overdue.snapshot().empty());
    }
};

ZD_REGISTER_TEST(TstDecoderWatchdog)
#include "TstDecoderWatchdog.moc"
