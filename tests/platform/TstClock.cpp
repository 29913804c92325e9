#include "platform/Clock.h"
#include "tests/common/TestMain.h"

#include <QTest>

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
            QCOMPARE(zd::scaled(2s), std::chrono::nanoseconds(20ms));
            {
                zd::ScopedTimeScale inner(0.5);
                QCOMPARE(zd::scaled(2s), std::chrono::nanoseconds(1s));
            }
            QCOMPARE(zd::timeScale(), 0.01);
            zd::setTimeScale(0);  // nonsense scales fall back to real time
            QCOMPARE(zd::timeScale(), 1.0);
        }
        QCOMPARE(zd::timeScale(), 1.0);
    }
};

ZD_REGISTER_TEST(TstClock)
#include "TstClock.moc"
