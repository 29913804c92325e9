/*
 * Tests the zd time-scale helpers. A ScopedTimeScale sets the scale for its scope and puts the
 * previous one back when it ends, and it nests. scaled() multiplies a duration by the current
 * scale and clamps at the nanosecond limits. deadlineAfter() adds a scaled delay to a base time
 * point, treats negative delays as now and caps long ones at kLongestDelay.
 */
#include "platform/Clock.h"
#include "tests/common/TestMain.h"

#include <QTest>

#include <limits>

using namespace std::chrono_literals;

class TstClock : public QObject {
    Q_OBJECT

private slots:
    void timeScaleScalesAndRestores()
    {
        QCOMPARE(zd::timeScale(), 1.0);
        QCOMPARE(zd::scaled(2s), std::chrono::nanoseconds(2s));
        {
            zd::ScopedTimeScale outer(0.01);
            // 2s × 0.01 = 20ms.
            QCOMPARE(zd::scaled(2s), std::chrono::nanoseconds(20ms));
            {
                zd::ScopedTimeScale inner(0.5);
                // The inner scale replaces the outer one rather than compounding: 2s × 0.5 = 1s,
                // not 2s × 0.01 × 0.5 = 10ms.
                QCOMPARE(zd::scaled(2s), std::chrono::nanoseconds(1s));
            }
            QCOMPARE(zd::timeScale(), 0.01);
            zd::setTimeScale(0);  // nonsense scales fall back to real time
            QCOMPARE(zd::timeScale(), 1.0);
        }
        // The outer scope still restores 1.0, even though setTimeScale changed the scale inside
        // it.
        QCOMPARE(zd::timeScale(), 1.0);
    }

    void scaledSaturatesInsteadOfOverflowing()
    {
        using ns = std::chrono::nanoseconds;
        zd::ScopedTimeScale slow(1000);
        QCOMPARE(zd::scaled(ns::max()), ns::max());
        QCOMPARE(zd::scaled(ns::min()), ns::min());
        // (max / 1000 + 1) × 1000 passes max by less than 1000 ns, and the result clamps to max
        // instead of wrapping.
        QCOMPARE(zd::scaled(ns(ns::max().count() / 1000 + 1)), ns::max());
        // Below the limit scaling is exact: 3ms × 1000 = 3s.
        QCOMPARE(zd::scaled(3ms), ns(3s));
    }

    void deadlineAfterStaysWithinTheClock_data()
    {
        QTest::addColumn<qint64>("delayNs");
        QTest::addColumn<double>("scale");
        QTest::addColumn<qint64>("expectedNs");  // -1: the longest delay
        QTest::newRow("ordinary") << qint64(2000000000) << 1.0 << qint64(2000000000);
        QTest::newRow("ordinary, scaled") << qint64(2000000000) << 0.01 << qint64(20000000);
        QTest::newRow("zero") << qint64(0) << 1.0 << qint64(0);
        // Any negative delay gives a deadline equal to `from`.
        QTest::newRow("negative is now") << qint64(-1) << 1.0 << qint64(0);
        QTest::newRow("lowest is now") << std::numeric_limits<qint64>::min() << 1.0 << qint64(0);
        QTest::newRow("longest") << std::numeric_limits<qint64>::max() << 1.0 << qint64(-1);
        QTest::newRow("longest, scaled down") << std::numeric_limits<qint64>::max() << 0.5 << qint64(-1);
        // max × 1000 would overflow, but the result still clamps to kLongestDelay.
        QTest::newRow("longest, scaled up") << std::numeric_limits<qint64>::max() << 1000.0 << qint64(-1);
    }

    void deadlineAfterStaysWithinTheClock()
    {
        QFETCH(qint64, delayNs);
        QFETCH(double, scale);
        QFETCH(qint64, expectedNs);
        zd::ScopedTimeScale s(scale);
        const auto expected = expectedNs < 0 ? zd::kLongestDelay : std::chrono::nanoseconds(expectedNs);
        // A base far in the future, as a repeating timer's next deadline may be.
        for (const auto from : {std::chrono::steady_clock::now(),
                                std::chrono::steady_clock::now() + zd::kLongestDelay}) {
            // Subtracting `from` recovers the offset that was actually applied, and it must match
            // for both bases.
            QCOMPARE((zd::deadlineAfter(std::chrono::nanoseconds(delayNs), from) - from).count(),
                     expected.count());
        }
    }
};

ZD_REGISTER_TEST(TstClock)
#include "TstClock.moc"
