#include "link/channel/HLPropertyList.h"
#include "tests/common/TestMain.h"
#include "tests/link/channel/ChannelRig.h"

#include <QTest>

#include <cerrno>

using namespace channeltest;

// Packets coming from the daemon: both property-list forms, stray packets, every malformed
// shape and the size limits.
class TstHLUSBChannelPackets : public QObject {
    Q_OBJECT
private slots:
    void replyInEitherFormat_data();
    void replyInEitherFormat();
    void strayRepliesAndBroadcastsAreDropped();
    void readPacket_data();
    void readPacket();
    void malformedReplyGoesToItsRequestAndStops();
    void largestPacketIsRead();
};

// Each row runs the same exchange, with the reply encoded either as XML or as a binary property
// list.
void TstHLUSBChannelPackets::replyInEitherFormat_data()
{
    QTest::addColumn<bool>("binary");
    QTest::newRow("XML") << false;
    QTest::newRow("binary") << true;
}

void TstHLUSBChannelPackets::replyInEitherFormat()
{
    QFETCH(bool, binary);
    Rig rig;
    // The hook replies on the request's own tag with an extra key, to show that the whole
    // dictionary reaches the callback.
    rig.daemon.answer = [&rig, binary](const FakeUsbmuxd::Request& r) {
        rig.daemon.reply(r, {{QStringLiteral("Number"), 0}, {QStringLiteral("Extra"), QStringLiteral("yes")}}, binary);
        return true;
    };
    QVERIFY(rig.open());
    rig.channel->sendRequest(listen(), rig.request());
    QTRY_COMPARE(rig.log->replies.size(), 1);
    QCOMPARE(rig.log->replies[0].value(QStringLiteral("Extra")).toString(), QStringLiteral("yes"));
    QVERIFY(rig.log->requestErrors.isEmpty());
}

void TstHLUSBChannelPackets::strayRepliesAndBroadcastsAreDropped()
{
    Rig rig;
    // A failure reply on tag 999 and an Attached message on tag 0 come before the real reply. If
    // either reached the request, it would fail or get a second callback.
    rig.daemon.answer = [&rig](const FakeUsbmuxd::Request& r) {
        FakeUsbmuxd::Request other = r;
        other.tag = 999;
        rig.daemon.reply(other, {{QStringLiteral("Number"), 2}});
        rig.daemon.replyRaw(r, FakeUsbmuxd::packet(0, FakeUsbmuxd::xml({{QStringLiteral("MessageType"), QStringLiteral("Attached")}})));
        rig.daemon.reply(r, {{QStringLiteral("Number"), 0}});
        return true;
    };
    QVERIFY(rig.open());
    rig.channel->sendRequest(listen(), rig.request());
    QTRY_COMPARE(rig.log->replies.size(), 1);
    QCOMPARE(rig.log->replies[0].value(QStringLiteral("Number")).toInt(), 0);
    QVERIFY(rig.log->requestErrors.isEmpty());
    // Dropping those packets does not end the channel.
    QVERIFY(rig.channel->valid());
}

void TstHLUSBChannelPackets::readPacket_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("hangUp");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("text");
    // The tag the read reports. It is 0 where the length was rejected or the stream ended inside
    // the packet.
    QTest::addColumn<quint32>("tag");

    const QString h = kHLUSBHubErrorDomain;
    const QByteArray good = FakeUsbmuxd::xml({{QStringLiteral("Number"), 0}});
    // An empty domain marks a row that must succeed with a dictionary holding Number 0.
    QTest::newRow("XML") << FakeUsbmuxd::packet(7, good) << false << QString() << qint64(0) << QString() << 7u;
    QTest::newRow("binary") << FakeUsbmuxd::packet(7, FakeUsbmuxd::binary(QVariantMap{{QStringLiteral("Number"), 0}}))
                            << false << QString() << qint64(0) << QString() << 7u;
    // 15 is below the 16-byte header, so the packet is rejected before its tag counts.
    QTest::newRow("length 15") << FakeUsbmuxd::header(15, 7) << false << h << qint64(1)
                               << QStringLiteral("Received a packet smaller than the usbmux header") << 0u;
    // A length of 16 is a header with an empty payload: the tag is known, but there is no
    // dictionary.
    QTest::newRow("length 16") << FakeUsbmuxd::header(16, 7) << false << h << qint64(1)
                               << QStringLiteral("Expected a dictionary plist payload") << 7u;
    // One byte over the 16,777,216-byte packet limit.
    QTest::newRow("length 16777217") << FakeUsbmuxd::header(16777217, 7) << false << h << qint64(1)
                                     << QStringLiteral("Received a packet that exceeds the usbmux size limit") << 0u;
    QTest::newRow("protocol 2") << FakeUsbmuxd::packet(7, good, 2) << false << h << qint64(1)
                                << QStringLiteral("Unexpected packet protocol") << 7u;
    QTest::newRow("type 7") << FakeUsbmuxd::packet(7, good, 1, 7) << false << h << qint64(1)
                            << QStringLiteral("Unexpected packet type") << 7u;
    // Only the plist error domain and code are checked; the empty text means the message is not
    // compared.
    QTest::newRow("no property list") << FakeUsbmuxd::packet(7, "<plist>not") << false << hlplist::kErrorDomain
                                      << hlplist::kReadCorruptError << QString() << 7u;
    QByteArray deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    // Half a million nested arrays must come back as a corrupt-data error from the reader.
    deep += QByteArray("<array>").repeated(500000) + QByteArray("</array>").repeated(500000) + "</plist>";
    QTest::newRow("nested 500,000 deep") << FakeUsbmuxd::packet(7, deep) << false << hlplist::kErrorDomain
                                         << hlplist::kReadCorruptError << QString() << 7u;
    QTest::newRow("array root") << FakeUsbmuxd::packet(7, FakeUsbmuxd::binary(QVariantList{1, 2})) << false << h
                                << qint64(1) << QStringLiteral("Expected a dictionary plist payload") << 7u;
    // Only the first 40 bytes arrive before the daemon hangs up, and that end of stream is
    // reported as ECONNRESET.
    QTest::newRow("cut in the payload") << FakeUsbmuxd::packet(7, good).left(40) << true << zd::kPOSIXErrorDomain
                                        << qint64(ECONNRESET) << QStringLiteral("Unexpected end of usbmuxd stream") << 0u;
    // Two bytes, not even a whole length word.
    QTest::newRow("cut in the length") << QByteArray("\x20\x00", 2) << true << zd::kPOSIXErrorDomain
                                       << qint64(ECONNRESET) << QStringLiteral("Unexpected end of usbmuxd stream") << 0u;
}

void TstHLUSBChannelPackets::readPacket()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, hangUp);
    QFETCH(QString, domain);
    QFETCH(qint64, code);
    QFETCH(QString, text);
    QFETCH(quint32, tag);

    Rig rig;
    QVERIFY(rig.open());
    // Waits until the daemon holds the channel's connection, so the raw bytes go to it.
    QTRY_COMPARE(rig.daemon.connectionCount(), 1);
    struct Outcome {
        int calls = 0;
        zd::Error error;
        Reply packet;
        quint32 tag = 99;
    };
    // Shared, so a callback that runs after the case returns still writes to live memory.
    auto outcome = std::make_shared<Outcome>();
    rig.channel->scheduleReadPacketWithCallback([outcome](const zd::Error& e, const Reply& p, quint32 t) {
        ++outcome->calls;
        outcome->error = e;
        outcome->packet = p;
        outcome->tag = t;
    });
    rig.daemon.sendRaw(bytes);
    // Hanging up turns a partial packet into an error instead of a wait for more bytes.
    if (hangUp)
        rig.daemon.closeConnections();
    // Exactly one callback per scheduled read, whatever the outcome.
    QTRY_COMPARE(outcome->calls, 1);
    QCOMPARE(outcome->tag, tag);
    if (domain.isEmpty()) {
        QVERIFY(outcome->error.isNull());
        QVERIFY(outcome->packet);
        QCOMPARE(outcome->packet->value(QStringLiteral("Number")).toInt(), 0);
        return;
    }
    // On failure no dictionary is passed.
    QVERIFY(!outcome->packet);
    QCOMPARE(outcome->error.domain, domain);
    QCOMPARE(outcome->error.code, code);
    if (!text.isEmpty())
        QCOMPARE(outcome->error.localizedDescription, text);
}

void TstHLUSBChannelPackets::malformedReplyGoesToItsRequestAndStops()
{
    Rig rig;
    rig.daemon.answer = [&rig](const FakeUsbmuxd::Request& r) {
        // Each reply carries the request's own tag but packet type 7, which the channel rejects.
        rig.daemon.replyRaw(r, FakeUsbmuxd::packet(r.tag, FakeUsbmuxd::xml({}), 1, 7));
        return true;
    };
    QVERIFY(rig.open());
    rig.channel->sendRequest(listen(), rig.request());
    QTRY_COMPARE(rig.log->ends, 1);
    QCOMPARE(rig.log->requestErrors.size(), 1);
    // The malformed reply fails the request that owns its tag with the type error, and the channel
    // ends.
    QCOMPARE(rig.log->requestErrors[0], hub(1, "Unexpected packet type"));
    QVERIFY(!rig.channel->valid());
    // A closed channel refuses further requests at once.
    rig.channel->sendRequest(listen(), rig.request());
    QCOMPARE(rig.log->requestErrors.size(), 2);
    QCOMPARE(rig.log->requestErrors[1], posix(ENOTCONN));
}

void TstHLUSBChannelPackets::largestPacketIsRead()
{
    // A binary reply padded to the largest packet there may be: 16,777,216 bytes with its
    // 16-byte header, the wire's figure rather than the code's own constant.
    constexpr qsizetype kLargestPayload = 16777216 - 16;
    QByteArray payload;
    // The pad starts 100 bytes short and is corrected by the encoded size's shortfall. The
    // encoding's own overhead can change as the pad grows, so up to eight rounds are allowed.
    qsizetype pad = kLargestPayload - 100;
    for (int i = 0; i < 8 && payload.size() != kLargestPayload; ++i) {
        payload = FakeUsbmuxd::binary(QVariantMap{{QStringLiteral("Number"), 0}, {QStringLiteral("Pad"), QByteArray(pad, 'p')}});
        // For example, if one round encodes to 16,777,190 bytes, the pad grows by 10 and the next
        // round is tried.
        pad += kLargestPayload - payload.size();
    }
    QCOMPARE(payload.size(), kLargestPayload);
    QCOMPARE(FakeUsbmuxd::packet(1, payload).size(), 16777216);
    Rig rig;
    // The lambda holds its own copy of the 16 MiB payload.
    rig.daemon.answer = [&rig, payload](const FakeUsbmuxd::Request& r) {
        rig.daemon.replyRaw(r, FakeUsbmuxd::packet(r.tag, payload));
        return true;
    };
    QVERIFY(rig.open());
    rig.channel->sendRequest(listen(), rig.request());
    // A large transfer, so the wait is longer than QTRY's default.
    QTRY_COMPARE_WITH_TIMEOUT(rig.log->replies.size(), 1, 20000);
    QCOMPARE(rig.log->replies[0].value(QStringLiteral("Pad")).toByteArray().size(), pad);
}

ZD_REGISTER_TEST(TstHLUSBChannelPackets)
#include "TstHLUSBChannelPackets.moc"
