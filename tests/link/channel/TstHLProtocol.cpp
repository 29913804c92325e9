/*
 * Tests the frame protocol over a socket pair. It covers 16-byte big-endian headers, reading one
 * header, a read loop that stops at type 0, payload reads and discards, write time-out rules and
 * their enforcement, and one shared protocol per queue. TimedProtocol overrides the two write
 * time-outs so a stalled write fails in a fraction of a second. HeaderResult and WriteResult
 * gather callback values in shared objects, so late callbacks never touch a finished test's
 * locals.
 */
#include "link/channel/HLProtocol.h"
#include "link/channel/HLUSBWriteOperation.h"

#include "tests/common/TestMain.h"
#include "tests/link/channel/FrameWire.h"
#include "tests/link/channel/SocketPair.h"

#include <QTest>

#include <cerrno>
#include <cmath>
#include <limits>

namespace {

// A protocol whose write time-outs a test chooses.
class TimedProtocol : public HLProtocol {
public:
    TimedProtocol(double completion, double noProgress)
        : HLProtocol(zd::Queue::main()), m_completion(completion), m_noProgress(noProgress) {}
    // Returns the values given at construction in place of the base class's time-outs.
    double writeCompletionTimeout() const override { return m_completion; }
    double writeNoProgressTimeout() const override { return m_noProgress; }

private:
    double m_completion;
    double m_noProgress;
};

struct HeaderResult {
    int calls = 0;
    zd::Error error;
    // Starts at 99, so a check can tell that the callback set these fields.
    quint32 type = 99, tag = 99, size = 99;
};

struct WriteResult {
    int calls = 0;
    zd::Error error;
};

} // namespace

class TstHLProtocol : public QObject {
    Q_OBJECT
private slots:
    void headerIsBigEndianVersionOne();
    void readsOneHeader_data();
    void readsOneHeader();
    void frameLoopReadsPayloadsAndStopsAtTypeZero();
    void payloadCutShortIsIncomplete();
    void discardSkipsExactlyThePayload();
    void timeoutsInForce_data();
    void timeoutsInForce();
    void sendWritesHeaderThenPayloadOnce();
    void stalledWriteMissesItsDeadline_data();
    void stalledWriteMissesItsDeadline();
    void writeEndingWithBytesLeftIsAnError();
    void sharedProtocolIsOnePerQueue();
};

void TstHLProtocol::headerIsBigEndianVersionOne()
{
    // A header is version 1, type, tag and payload size, each 4 bytes big-endian. 3004 is 0x0bbc,
    // 898 is 0x382 and "hello" is 5 bytes, while a null payload gives size 0. newTag on a fresh
    // protocol starts at 1.
    const auto protocol = HLProtocol::create();
    QCOMPARE(protocol->createFrameHeader(3004, 898, QByteArray("hello")).toHex(),
             QByteArray("00000001" "00000bbc" "00000382" "00000005"));
    QCOMPARE(protocol->createFrameHeader(7, 0xfffffffe, std::nullopt).toHex(),
             QByteArray("00000001" "00000007" "fffffffe" "00000000"));
    QCOMPARE(protocol->newTag(), quint32(1));
    QCOMPARE(protocol->newTag(), quint32(2));
}

void TstHLProtocol::readsOneHeader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("description");
    QTest::addColumn<quint32>("type");

    // A valid header yields its type, tag 7 and size 3.
    QTest::newRow("frame") << framewire::header(3004, 7, 3) << false << QString() << quint32(3004);
    // Version 2 is refused with an empty description, and the type stays 0.
    QTest::newRow("version 2") << framewire::header(3004, 7, 3, 2) << true << QString() << quint32(0);
    // No bytes followed by the end of the stream is a clean end: no error and type 0.
    QTest::newRow("clean end") << QByteArray() << false << QString() << quint32(0);
    QTest::newRow("five bytes") << QByteArray::fromHex("0000000100") << true
                                << QStringLiteral("Incomplete frame data: expected 16 bytes, received 5")
                                << quint32(0);
}

void TstHLProtocol::readsOneHeader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, failed);
    QFETCH(QString, description);
    QFETCH(quint32, type);

    // The peer writes the row's bytes and then closes, so every row ends at the end of the stream.
    IOPair pair;
    auto result = std::make_shared<HeaderResult>();
    HLProtocol::create()->readFrame(pair.channel, [result](const zd::Error& e, quint32 t, quint32 g, quint32 s) {
        ++result->calls;
        result->error = e;
        result->type = t;
        result->tag = g;
        result->size = s;
    });
    pair.peerWrite(bytes);
    pair.closePeer();
    QTRY_COMPARE(result->calls, 1);
    QCOMPARE(!result->error.isNull(), failed);
    QCOMPARE(result->type, type);
    // A failure reports size 0. A clean end, type 0, leaves the tag and size unchecked.
    if (failed) {
        QCOMPARE(result->error.domain, kHLProtocolErrorDomain);
        QCOMPARE(result->error.code, qint64(0));
        QCOMPARE(result->error.localizedDescription, description);
        QCOMPARE(result->size, quint32(0));
    } else if (type != 0) {
        QCOMPARE(result->tag, quint32(7));
        QCOMPARE(result->size, quint32(3));
    }
}

void TstHLProtocol::frameLoopReadsPayloadsAndStopsAtTypeZero()
{
    IOPair pair;
    auto protocol = HLProtocol::create();
    auto seen = std::make_shared<QStringList>();
    auto channel = pair.channel;
    // The loop passes each header with a resume function. The callback reads any payload and must
    // call resume to get the next header. Type 0 stops the loop after its own callback, so the
    // last frame is never read.
    protocol->readFrames(pair.channel, [seen, protocol, channel](const zd::Error& e, quint32 type, quint32 tag,
                                                                 quint32 size, HLProtocol::Resume resume) {
        if (!e.isNull()) {
            seen->append(QStringLiteral("error"));
            return;
        }
        if (size == 0) {
            seen->append(QStringLiteral("%1/%2 empty").arg(type).arg(tag));
            resume();
            return;
        }
        // The payload is optional, and value_or("-") marks an absent one.
        protocol->readPayload(size, channel, [seen, type, resume](const zd::Error&, const std::optional<QByteArray>& p) {
            seen->append(QStringLiteral("%1 %2").arg(type).arg(QString::fromLatin1(p.value_or("-"))));
            resume();
        });
    });
    pair.peerWrite(framewire::frame(5, 1, "abc") + framewire::frame(6, 2) + framewire::frame(0, 3) +
                   framewire::frame(5, 4, "never"));
    QTRY_COMPARE(seen->size(), 3);
    QCOMPARE(*seen, QStringList({"5 abc", "6/2 empty", "0/3 empty"}));
    // Nothing reads past the frame of type 0.
    QTest::qWait(50);
    QCOMPARE(seen->size(), 3);
}

void TstHLProtocol::payloadCutShortIsIncomplete()
{
    IOPair pair;
    auto errors = std::make_shared<QList<zd::Error>>();
    // Four of ten bytes, then the end of the stream, fails with no payload and a description
    // giving both counts.
    HLProtocol::create()->readPayload(10, pair.channel, [errors](const zd::Error& e, const std::optional<QByteArray>& p) {
        errors->append(e);
        QVERIFY(!p);
    });
    pair.peerWrite("abcd");
    pair.closePeer();
    QTRY_COMPARE(errors->size(), 1);
    QCOMPARE(errors->first().domain, kHLProtocolErrorDomain);
    QCOMPARE(errors->first().localizedDescription, QStringLiteral("Incomplete frame data: expected 10 bytes, received 4"));
}

void TstHLProtocol::discardSkipsExactlyThePayload()
{
    IOPair pair;
    auto protocol = HLProtocol::create();
    auto result = std::make_shared<HeaderResult>();
    auto channel = pair.channel;
    // Discarding exactly 6 bytes must leave the following header intact, so the nested readFrame
    // sees type 9 and tag 8.
    protocol->readAndDiscard(6, pair.channel, [protocol, channel, result](const zd::Error& e, bool end) {
        QVERIFY(e.isNull());
        QVERIFY(!end);
        protocol->readFrame(channel, [result](const zd::Error& e, quint32 t, quint32 g, quint32 s) {
            ++result->calls;
            result->error = e;
            result->type = t;
            result->tag = g;
            result->size = s;
        });
    });
    pair.peerWrite(QByteArray("skipme") + framewire::header(9, 8, 0));
    QTRY_COMPARE(result->calls, 1);
    QVERIFY(result->error.isNull());
    QCOMPARE(result->type, quint32(9));
    QCOMPARE(result->tag, quint32(8));

    // A stream that ends at once is the end of the stream, not an error.
    IOPair ended;
    auto outcome = std::make_shared<int>(0);
    // outcome becomes 1 for a null error with end set, and 2 for anything else.
    protocol->readAndDiscard(6, ended.channel, [outcome](const zd::Error& e, bool end) {
        *outcome = e.isNull() && end ? 1 : 2;
    });
    ended.closePeer();
    QTRY_COMPARE(*outcome, 1);
}

void TstHLProtocol::timeoutsInForce_data()
{
    // A completion time-out that is 0, not a number or above 300 falls back to 60. A no-progress
    // time-out that is negative or above the completion in force falls back to 20. An invalid
    // no-progress value with completion 10 becomes 10, while 5 with an invalid completion stays 5.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::addColumn<double>("completion");
    QTest::addColumn<double>("noProgress");
    QTest::addColumn<double>("completionInForce");
    QTest::addColumn<double>("noProgressInForce");

    QTest::newRow("defaults") << 60.0 << 20.0 << 60.0 << 20.0;
    QTest::newRow("completion above 300") << 500.0 << 20.0 << 60.0 << 20.0;
    QTest::newRow("completion 0") << 0.0 << 20.0 << 60.0 << 20.0;
    QTest::newRow("completion not a number") << nan << 5.0 << 60.0 << 5.0;
    QTest::newRow("no progress above completion") << 60.0 << 90.0 << 60.0 << 20.0;
    QTest::newRow("short completion, invalid no progress") << 10.0 << nan << 10.0 << 10.0;
    QTest::newRow("no progress negative") << 30.0 << -1.0 << 30.0 << 20.0;
}

void TstHLProtocol::timeoutsInForce()
{
    QFETCH(double, completion);
    QFETCH(double, noProgress);
    QFETCH(double, completionInForce);
    QFETCH(double, noProgressInForce);
    // The no-progress value is checked against the completion already in force, not the raw input.
    const double c = HLProtocol::effectiveWriteCompletionTimeout(completion);
    QCOMPARE(c, completionInForce);
    QCOMPARE(HLProtocol::effectiveWriteNoProgressTimeout(noProgress, c), noProgressInForce);
}

// The frame must reach the peer as header then payload, and the callback must run exactly once,
// even after a further wait.
void TstHLProtocol::sendWritesHeaderThenPayloadOnce()
{
    IOPair pair;
    auto result = std::make_shared<WriteResult>();
    HLProtocol::create()->sendFrame(3004, 999, QByteArray("payload"), pair.channel, [result](const zd::Error& e) {
        ++result->calls;
        result->error = e;
    });
    QTRY_COMPARE(result->calls, 1);
    QVERIFY(result->error.isNull());
    char buffer[64];
    // MSG_DONTWAIT takes what is already buffered. The callback has already reported success, so
    // the whole 23-byte frame (16 + 7) is expected there.
    const ssize_t n = ::recv(pair.fds[1], buffer, sizeof buffer, MSG_DONTWAIT);
    QCOMPARE(QByteArray(buffer, int(n)), framewire::frame(3004, 999, "payload"));
    QTest::qWait(20);
    QCOMPARE(result->calls, 1);
}

void TstHLProtocol::stalledWriteMissesItsDeadline_data()
{
    QTest::addColumn<double>("completion");
    QTest::addColumn<double>("noProgress");
    QTest::addColumn<QString>("description");
    // The no-progress row has its completion far off, so the 0.2 no-progress limit fires first.
    // When both limits are 0.2, the completion message is the one reported.
    QTest::newRow("no progress") << 30.0 << 0.2 << QStringLiteral("Frame write made no progress before the deadline");
    QTest::newRow("both passed") << 0.2 << 0.2 << QStringLiteral("Frame write did not complete before the deadline");
}

void TstHLProtocol::stalledWriteMissesItsDeadline()
{
    QFETCH(double, completion);
    QFETCH(double, noProgress);
    QFETCH(QString, description);

    IOPair pair; // the peer never reads
    auto protocol = std::make_shared<TimedProtocol>(completion, noProgress);
    auto result = std::make_shared<WriteResult>();
    // A peer that never reads cannot take 16 MiB, so the write stalls until a time-out fires.
    protocol->sendFrame(1, 1, QByteArray(16 * 1024 * 1024, 'x'), pair.channel, [result](const zd::Error& e) {
        ++result->calls;
        result->error = e;
    });
    // Allows up to 10 seconds for the time-out to fire.
    QTRY_COMPARE_WITH_TIMEOUT(result->calls, 1, 10000);
    QCOMPARE(result->error.code, qint64(ETIMEDOUT));
    QCOMPARE(result->error.localizedDescription, description);
    // The failed write closed the stream: a read issued now is refused.
    pair.read(1);
    QTRY_COMPARE(pair.record->readsDone, 1);
    QCOMPARE(pair.record->readError, ECANCELED);
}

void TstHLProtocol::writeEndingWithBytesLeftIsAnError()
{
    IOPair pair;
    auto result = std::make_shared<WriteResult>();
    // The label Frame begins each error message this operation reports.
    auto op = HLUSBWriteOperation::create(pair.channel, zd::Queue::main(), 21, 60, 20, [result](const zd::Error& e) {
        ++result->calls;
        result->error = e;
    }, QStringLiteral("Frame"));
    op->start();
    // Calls the write handler directly with done set but 5 bytes remaining, which fails the
    // operation with EIO before the call returns.
    op->handleWriteDone(true, 5, 0);
    QCOMPARE(result->calls, 1);
    QCOMPARE(result->error.code, qint64(EIO));
    QCOMPARE(result->error.localizedDescription, QStringLiteral("Frame write completed with unwritten data"));
    // The failure closed the stream; a late handler call changes nothing.
    op->handleWriteDone(true, 0, 0);
    QCOMPARE(result->calls, 1);
    pair.read(1);
    QTRY_COMPARE(pair.record->readsDone, 1);
    QCOMPARE(pair.record->readError, ECANCELED);
}

// Repeated calls for one queue return the same protocol, while another queue gets its own.
// setQueue on a shared protocol leaves its queue unchanged.
void TstHLProtocol::sharedProtocolIsOnePerQueue()
{
    const auto main = zd::Queue::main();
    const auto first = HLProtocol::sharedProtocolForQueue(main);
    QCOMPARE(HLProtocol::sharedProtocolForQueue(main), first);
    QCOMPARE(first->queue(), main);
    auto serial = zd::Queue::serial(QStringLiteral("frame-test"));
    const auto other = HLProtocol::sharedProtocolForQueue(serial);
    QVERIFY(other != first);
    QCOMPARE(other->queue(), serial);
    // A shared protocol keeps the queue it was made for.
    other->setQueue(main);
    QCOMPARE(other->queue(), serial);
}

ZD_REGISTER_TEST(TstHLProtocol)
#include "TstHLProtocol.moc"
