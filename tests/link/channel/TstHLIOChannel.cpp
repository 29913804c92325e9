/*
 * Tests the stream I/O channel over a socket pair, with the test acting as the peer. It checks
 * that reads gather an exact length or stop at the end of the stream, and that progress reports
 * come in low-water steps. It also checks that a stopping close cancels pending work before the
 * end report, that a plain close finishes writes first, and that a gone peer gives an error.
 * Results land in the pair's shared record and are polled with QTRY on the main queue.
 */
#include "tests/link/channel/SocketPair.h"

#include "tests/common/TestMain.h"

#include <QTest>

#include <cerrno>

class TstHLIOChannel : public QObject {
    Q_OBJECT
private slots:
    void readGathersTheWholeLength();
    void readEndsAtTheEndOfTheStream();
    void progressComesInLowWaterSteps();
    void stopCancelsPendingOperationsBeforeTheEnd();
    void closeWithoutStopFinishesWrites();
    void writeToAGonePeerIsAnErrorNotASignal();
};

void TstHLIOChannel::readGathersTheWholeLength()
{
    IOPair pair;
    QVERIFY(pair.channel);
    // Asks for 11 bytes. The first 6 arrive as a progress report, so data is recorded but the read
    // is not yet done.
    pair.read(11);
    pair.peerWrite("hello ");
    QTRY_VERIFY(!pair.record->read.isEmpty());
    QCOMPARE(pair.record->readsDone, 0);
    pair.peerWrite("world and more");
    QTRY_COMPARE(pair.record->readsDone, 1);
    QCOMPARE(pair.record->read, QByteArray("hello world"));
    // A read that got its full length finishes with error 0.
    QCOMPARE(pair.record->readError, 0);
    // The rest stays in the stream for the next read.
    pair.read(4);
    QTRY_COMPARE(pair.record->readsDone, 2);
    QCOMPARE(pair.record->read, QByteArray("hello world and"));
}

void TstHLIOChannel::readEndsAtTheEndOfTheStream()
{
    IOPair pair;
    // The peer closing after 3 bytes finishes this 10-byte read with what arrived and error 0.
    pair.read(10);
    pair.peerWrite("abc");
    pair.closePeer();
    QTRY_COMPARE(pair.record->readsDone, 1);
    QCOMPARE(pair.record->read, QByteArray("abc"));
    QCOMPARE(pair.record->readError, 0);
}

void TstHLIOChannel::progressComesInLowWaterSteps()
{
    IOPair pair;
    // With low water at 65536, every progress report must hold at least that many bytes. Thirty
    // writes of 10,000 bytes fill the 300,000-byte read.
    pair.channel->setLowWater(65536);
    pair.read(300000);
    for (int i = 0; i < 30; ++i)
        pair.peerWrite(QByteArray(10000, char('a' + i % 26)));
    QTRY_COMPARE(pair.record->readsDone, 1);
    QCOMPARE(pair.record->read.size(), 300000);
    for (qsizetype size : pair.record->partials)
        QVERIFY2(size >= 65536, qPrintable(QString::number(size)));
}

void TstHLIOChannel::stopCancelsPendingOperationsBeforeTheEnd()
{
    IOPair pair;
    pair.read(10);
    // close(true) ends the pending read with ECANCELED, and only then runs the end handler, as
    // endAfterRead records.
    pair.channel->close(true);
    QTRY_COMPARE(pair.record->ends, 1);
    QCOMPARE(pair.record->readsDone, 1);
    QCOMPARE(pair.record->readError, ECANCELED);
    QVERIFY(pair.record->endAfterRead);
    // Operations after the close are refused the same way.
    pair.read(1);
    QTRY_COMPARE(pair.record->readsDone, 2);
    QCOMPARE(pair.record->readError, ECANCELED);
    QCOMPARE(pair.record->ends, 1);
}

void TstHLIOChannel::closeWithoutStopFinishesWrites()
{
    IOPair pair;
    const QByteArray data(500000, 'z');
    auto written = std::make_shared<int>(-1);
    // written becomes 1 only when the write finishes with error 0 and nothing remaining.
    pair.channel->write(data, zd::Queue::main(), [written](bool done, size_t remaining, int error) {
        if (done)
            *written = error == 0 && remaining == 0 ? 1 : 0;
    });
    // close(false) lets the queued 500,000 bytes drain. The end is reported only after the test
    // has read them all from the peer.
    pair.channel->close(false);
    QByteArray got;
    while (got.size() < data.size()) {
        char buf[65536];
        // Blocking recv takes up to 64 KiB per call; a return of zero or less fails the test.
        const ssize_t n = ::recv(pair.fds[1], buf, sizeof buf, 0);
        QVERIFY(n > 0);
        got.append(buf, n);
    }
    QCOMPARE(got, data);
    QTRY_COMPARE(pair.record->ends, 1);
    QCOMPARE(*written, 1);
}

void TstHLIOChannel::writeToAGonePeerIsAnErrorNotASignal()
{
    IOPair pair;
    pair.closePeer();
    auto error = std::make_shared<int>(-1);
    // With the peer closed, the write must report EPIPE to its handler instead of raising a signal
    // that would end the test.
    pair.channel->write(QByteArray(100000, 'x'), zd::Queue::main(),
                        [error](bool done, size_t, int e) {
                            if (done)
                                *error = e;
                        });
    QTRY_COMPARE(*error, EPIPE);
}

ZD_REGISTER_TEST(TstHLIOChannel)
#include "TstHLIOChannel.moc"
