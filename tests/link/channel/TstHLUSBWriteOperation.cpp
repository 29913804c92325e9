/*
 * Drives HLUSBWriteOperation through scripted write reports and checks how it ends. Each data row
 * schedules handleWriteDone calls on the main queue at scaled times. It then checks the single
 * completion call, its error, and whether the operation closed the channel, which shows through a
 * pending read on a socket pair. The rows expect failure once 15 s pass without completion, or
 * once 5 s pass without the remainder shrinking. A second test checks that calls made after the
 * finish neither report again nor close the channel.
 */
#include "link/channel/HLUSBWriteOperation.h"
#include "platform/Clock.h"
#include "tests/common/TestMain.h"
#include "tests/link/channel/SocketPair.h"

#include <QTest>

#include <cerrno>
#include <chrono>

namespace {

// One report of the write handler, `at` seconds after the start.
struct Step {
    // Seconds of operation time, before the time scale is applied.
    double at;
    quint64 remaining;
    bool done;
    int error;
};

} // namespace

// Lets QList<Step> be used as a test data column and read back by QFETCH.
Q_DECLARE_METATYPE(QList<Step>)

class TstHLUSBWriteOperation : public QObject {
    Q_OBJECT
private slots:
    void deadlines_data();
    void deadlines();
    void finishesOnceWhenCalledTwice();
};

void TstHLUSBWriteOperation::deadlines_data()
{
    QTest::addColumn<quint64>("expected");
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<int>("code");          // 0: success
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("closed");

    QTest::newRow("progress every 4 s, 14 s in all")
        << quint64(100) << QList<Step>{{4, 75, false, 0}, {8, 50, false, 0}, {12, 25, false, 0}, {14, 0, true, 0}}
        << 0 << QString() << false;
    QTest::newRow("silent for 5 s; a late end changes nothing")
        << quint64(100) << QList<Step>{{7, 0, true, 0}} << ETIMEDOUT
        << QStringLiteral("usbmux write made no progress before the deadline") << true;
    QTest::newRow("still progressing at 15 s")
        << quint64(100) << QList<Step>{{4, 90, false, 0}, {8, 80, false, 0}, {12, 70, false, 0}, {16, 0, true, 0}}
        << ETIMEDOUT << QStringLiteral("usbmux write did not complete before the deadline") << true;
    // Progress happens at 2 s (100 to 50), while 50 at 4 s and 80 at 6 s do not count, so at 7 s
    // five seconds have passed without progress, before the end report at 9 s.
    QTest::newRow("an equal or larger remainder is no progress")
        << quint64(100) << QList<Step>{{2, 50, false, 0}, {4, 50, false, 0}, {6, 80, false, 0}, {9, 0, true, 0}}
        << ETIMEDOUT << QStringLiteral("usbmux write made no progress before the deadline") << true;
    QTest::newRow("ends with bytes unwritten")
        << quint64(100) << QList<Step>{{1, 40, true, 0}} << EIO
        << QStringLiteral("usbmux write completed with unwritten data") << true;
    QTest::newRow("ends with an I/O error")
        << quint64(100) << QList<Step>{{1, 40, true, EPIPE}} << EPIPE << QString() << true;
    // With zero bytes expected, an end with nothing remaining is success and the channel stays
    // open.
    QTest::newRow("nothing to write")
        << quint64(0) << QList<Step>{{0.5, 0, true, 0}} << 0 << QString() << false;
}

void TstHLUSBWriteOperation::deadlines()
{
    QFETCH(quint64, expected);
    QFETCH(QList<Step>, steps);
    QFETCH(int, code);
    QFETCH(QString, description);
    QFETCH(bool, closed);

    // One second of the operation is 100 ms here.
    zd::ScopedTimeScale scale(0.1);
    IOPair pair;
    pair.read(1); // pending: cancelled when the operation closes the channel

    struct Outcome {
        int calls = 0;
        zd::Error error;
        int stepsRun = 0;
    };
    auto outcome = std::make_shared<Outcome>();
    // The 15 and 5 are the overall and no-progress limits in seconds, as the rows show; the
    // handler only counts calls and keeps the last error.
    auto op = HLUSBWriteOperation::create(pair.channel, zd::Queue::main(), expected, 15, 5,
                                          [outcome](const zd::Error& e) {
                                              ++outcome->calls;
                                              outcome->error = e;
                                          });
    op->start();
    for (const Step& step : steps) {
        zd::Queue::main()->after(
            std::chrono::duration_cast<zd::Duration>(std::chrono::duration<double>(step.at)),
            [op, step, outcome] {
                op->handleWriteDone(step.done, size_t(step.remaining), step.error);
                ++outcome->stepsRun;
            });
    }
    // Every step is allowed to run, even those after a failure, so a late report that caused a
    // second call would be caught; at scale 0.1 the latest step, at 16 s, comes at 1.6 s.
    QTRY_COMPARE_WITH_TIMEOUT(outcome->stepsRun, int(steps.size()), 5000);
    QTRY_COMPARE(outcome->calls, 1);
    if (code == 0) {
        QVERIFY(outcome->error.isNull());
    } else {
        QCOMPARE(outcome->error.domain, zd::kPOSIXErrorDomain);
        QCOMPARE(outcome->error.code, code);
        // Rows with an empty description, such as the EPIPE one, check only the code.
        if (!description.isEmpty())
            QCOMPARE(outcome->error.localizedDescription, description);
    }
    if (closed) {
        QTRY_COMPARE(pair.record->ends, 1);
        QCOMPARE(pair.record->readError, ECANCELED);
    } else {
        // Still open: the pending read gets the byte.
        pair.peerWrite("!");
        QTRY_COMPARE(pair.record->readsDone, 1);
        QCOMPARE(pair.record->readError, 0);
        QCOMPARE(pair.record->ends, 0);
    }
    // Checked again after the channel checks, which gave any delayed second call time to arrive.
    QCOMPARE(outcome->calls, 1);
}

void TstHLUSBWriteOperation::finishesOnceWhenCalledTwice()
{
    IOPair pair;
    int calls = 0;
    auto op = HLUSBWriteOperation::create(pair.channel, zd::Queue::main(), 10, 15, 5,
                                          [&calls](const zd::Error&) { ++calls; });
    op->start();
    // Expected 10 bytes with none remaining, so this finishes with success and the three calls
    // after it must be ignored.
    op->handleWriteDone(true, 0, 0);
    op->finishWithError(zd::Error::posix(ETIMEDOUT), true);
    op->handleWriteDone(true, 5, EPIPE);
    op->checkDeadline();
    QCOMPARE(calls, 1);
    // The channel was not closed by the later calls.
    pair.read(1);
    pair.peerWrite("x");
    QTRY_COMPARE(pair.record->readsDone, 1);
    QCOMPARE(pair.record->readError, 0);
}

ZD_REGISTER_TEST(TstHLUSBWriteOperation)
#include "TstHLUSBWriteOperation.moc"
