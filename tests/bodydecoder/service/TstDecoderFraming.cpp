/*
 * Tests the length-prefixed framing used with the decoder child, where each frame is a four-byte
 * big-endian length followed by its payload. readAll feeds the reader chunk by chunk and drains
 * next() until NeedMore, so the data rows check that the same frames and oversized reports come
 * out however the stream is cut. The last two tests check that an oversized frame is skipped
 * without keeping its body, and that skipping ends only once its report is taken.
 */
#include "TestMain.h"

#include "engine/decoded/ZVDecoderFraming.h"

#include <QTest>

namespace {

using Status = ZVDecoderFrameReader::Status;

// Feeds `stream` in pieces of `chunk` bytes and collects what the reader reports, as "F:<payload>"
// or "O:<length>".
QStringList readAll(const QByteArray& stream, qsizetype chunk, std::uint32_t maximum)
{
    ZVDecoderFrameReader reader(maximum);
    QStringList events;
    for (qsizetype at = 0; at < stream.size(); at += chunk) {
        reader.append(stream.mid(at, chunk));
        // Draining after every append is needed because one chunk can complete several frames;
        // stopping at the first result would leave the rest unreported once the last chunk is in.
        for (auto next = reader.next(); next.status != Status::NeedMore; next = reader.next()) {
            if (next.status == Status::Frame)
                events << QStringLiteral("F:") + QString::fromLatin1(next.payload);
            else
                events << QStringLiteral("O:%1").arg(next.length);
        }
    }
    return events;
}

} // namespace

class TstDecoderFraming : public QObject {
    Q_OBJECT
private slots:
    void header()
    {
        const QByteArray frame = ZVDecoderFrame(QByteArray(0x0102, 'x'));
        QCOMPARE(frame.size(), 4 + 0x0102);
        // Length 258 (0x0102) is written most significant byte first: 00 00 01 02.
        QCOMPARE(frame.left(4), QByteArray::fromHex("00000102"));
        QCOMPARE(ZVDecoderFrame({}), QByteArray(4, '\0'));
        QCOMPARE(ZVDecoderFrameHeader(0x01020304), QByteArray::fromHex("01020304"));
        QCOMPARE(ZVDecoderFrameHeader(0x0102) + QByteArray(0x0102, 'x'), frame);
    }

    void stream_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<qsizetype>("chunk");
        QTest::addColumn<QStringList>("expected");

        const QByteArray three = ZVDecoderFrame("one") + ZVDecoderFrame("") + ZVDecoderFrame("three");
        const QStringList threeEvents{"F:one", "F:", "F:three"};
        QTest::newRow("all at once") << three << three.size() << threeEvents;
        QTest::newRow("byte by byte") << three << qsizetype(1) << threeEvents;
        QTest::newRow("split inside header") << three << qsizetype(2) << threeEvents;
        QTest::newRow("odd pieces") << three << qsizetype(5) << threeEvents;

        // A frame over the limit (10 here) is skipped whole and the stream stays in step.
        const QByteArray oversized = ZVDecoderFrame("a") + ZVDecoderFrame(QByteArray(11, 'z'))
                                     + ZVDecoderFrame("after");
        // O:11 reports the declared length without the payload, and "after" still arrives because
        // exactly 11 bytes are dropped.
        const QStringList oversizedEvents{"F:a", "O:11", "F:after"};
        QTest::newRow("oversized whole") << oversized << oversized.size() << oversizedEvents;
        QTest::newRow("oversized byte by byte") << oversized << qsizetype(1) << oversizedEvents;
        QTest::newRow("oversized in threes") << oversized << qsizetype(3) << oversizedEvents;

        const QByteArray atLimit = ZVDecoderFrame("0123456789");
        // The limit is inclusive: a 10-byte payload with maximum 10 comes out as a Frame, not
        // Oversized.
        QTest::newRow("exactly the limit") << atLimit << qsizetype(4) << QStringList{"F:0123456789"};

        // left(7) keeps the header and "com", so the 8 declared bytes never all arrive and nothing
        // is reported.
        QTest::newRow("truncated frame waits")
            << ZVDecoderFrame("complete").left(7) << qsizetype(3) << QStringList{};
    }

    void stream()
    {
        QFETCH(QByteArray, stream);
        QFETCH(qsizetype, chunk);
        QFETCH(QStringList, expected);
        QCOMPARE(readAll(stream, chunk, 10), expected);
    }

    void hugeDeclaredLengthIsNotBuffered()
    {
        // A header that declares 4 GiB - 1 must not make the reader keep what follows.
        ZVDecoderFrameReader reader(1024);
        QVERIFY(!reader.isSkipping());
        reader.append(QByteArray::fromHex("ffffffff"));
        QCOMPARE(reader.next().status, Status::NeedMore);
        // 0xffffffff is over the 1024 limit, so the megabyte appended next is discarded rather
        // than held, leaving buffered() at 0.
        QVERIFY(reader.isSkipping()); // known from the header alone
        reader.append(QByteArray(1 << 20, 'x'));
        QCOMPARE(reader.next().status, Status::NeedMore);
        QCOMPARE(reader.buffered(), qsizetype(0));
    }

    void skippingEndsWithTheReport()
    {
        ZVDecoderFrameReader reader(4);
        // left(6) is the header declaring 5 plus "12"; the other three payload bytes come in the
        // next append.
        reader.append(ZVDecoderFrame("12345").left(6));
        QCOMPARE(reader.next().status, Status::NeedMore);
        QVERIFY(reader.isSkipping());
        reader.append(QByteArray("345") + ZVDecoderFrame("ok"));
        QVERIFY(reader.isSkipping()); // until the oversized frame is reported
        const auto oversized = reader.next();
        QCOMPARE(oversized.status, Status::Oversized);
        QCOMPARE(oversized.length, 5u);
        QVERIFY(!reader.isSkipping());
        // The "ok" frame arrived in the same append as the skipped tail, so the reader split them
        // at the declared length of 5.
        const auto next = reader.next();
        QCOMPARE(next.status, Status::Frame);
        QCOMPARE(next.payload, QByteArray("ok"));
    }
};

ZD_REGISTER_TEST(TstDecoderFraming)
#include "TstDecoderFraming.moc"
