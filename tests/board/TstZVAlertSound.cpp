#include "TestMain.h"

#include "board/ZVAlertSound.h"

#include <QTest>

// The board's alert sound: every alert is counted and goes to the installed player; restoring
// hands the previous player back.
class TstZVAlertSound : public QObject {
    Q_OBJECT
private slots:
    void alertsReachThePlayerAndAreCounted()
    {
        int heard = 0;
        const ZVAlertSound::Player previous = ZVAlertSound::setPlayer([&heard] { ++heard; });
        const int before = ZVAlertSound::playCount();
        ZVAlertSound::play();
        ZVAlertSound::play();
        QCOMPARE(heard, 2);
        QCOMPARE(ZVAlertSound::playCount(), before + 2);

        const ZVAlertSound::Player mine = ZVAlertSound::setPlayer(previous);
        QVERIFY(mine);
        ZVAlertSound::play(); // the previous player (the system beep when none was set)
        QCOMPARE(heard, 2);
        QCOMPARE(ZVAlertSound::playCount(), before + 3);
    }
};

ZD_REGISTER_TEST(TstZVAlertSound)
#include "TstZVAlertSound.moc"
