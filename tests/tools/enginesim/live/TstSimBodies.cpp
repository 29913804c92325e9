/*
 * Checks SimBodies, the source of the recorded bodies the simulated engine serves: its CRC-32,
 * gzip and PNG encoders, the body kind each id gets, the shares that make some ids large or too
 * large, and the TLS-like streams of undecrypted connections. Because qUncompress reads only
 * zlib-wrapped data, the gzip output is checked by stripping its gzip header and trailer and
 * rewrapping the deflate data with a size prefix and an Adler-32 computed here. The last test runs
 * the same bodies through LiveEngine commands 20 and 21 to check the base64 frames and the refusal
 * codes.
 */
#include "tests/common/TestMain.h"
#include "tools/enginesim/live/LiveEngine.h"
#include "tools/enginesim/live/SimBodies.h"

#include <QImage>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QTest>
#include <QtEndian>

using zd::enginesim::LiveEngine;
using zd::enginesim::LiveEngineConfig;
using zd::enginesim::SimBodies;
using zd::enginesim::SimBodyKind;

namespace {

// Adler-32 as zlib defines it: both sums are kept modulo 65521, a starts at 1, and b ends in the
// high half; empty input gives 1.
quint32 adler32(const QByteArray& data) {
    quint32 a = 1, b = 0;
    for (const char c : data) {
        a = (a + quint8(c)) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// A gzip member's deflate data, wrapped the way qUncompress reads it.
QByteArray gunzip(const QByteArray& gz, quint32 size, quint32 adler) {
    // qUncompress wants a 4-byte big-endian uncompressed size in front of the zlib stream.
    QByteArray wrapped(4, '\0');
    qToBigEndian(size, wrapped.data());
    // Drops the 10-byte gzip header and the 8-byte CRC and size trailer, putting a zlib header in
    // front; this assumes the header has no optional fields.
    wrapped += QByteArray("\x78\x9c", 2) + gz.mid(10, gz.size() - 18);
    char trailer[4];
    // The zlib trailer is the Adler-32 of the uncompressed data, big-endian.
    qToBigEndian(adler, trailer);
    wrapped.append(trailer, 4);
    return qUncompress(wrapped);
}

} // namespace

// The recorded bodies the simulated engine serves: one of each kind, decodable as its head says.
class TstSimBodies : public QObject {
    Q_OBJECT

private slots:
    void crcOfTheCheckString() {
        // The CRC-32 check value of "123456789" is 0xCBF43926, and empty input must give 0.
        QCOMPARE(SimBodies::crc32("123456789"), 0xCBF43926u);
        QCOMPARE(SimBodies::crc32(QByteArray()), 0u);
    }

    void gzipRoundTrip() {
        // 450 bytes of repeated text, so the deflate stream has something to compress.
        const QByteArray text = QByteArray("gzip me, ").repeated(50);
        const QByteArray gz = SimBodies::gzip(text);
        // The gzip magic bytes followed by the deflate method byte.
        QVERIFY(gz.startsWith("\x1f\x8b\x08"));
        // The trailer holds the input size in its last four bytes and the CRC-32 in the four
        // before, both little-endian.
        QCOMPARE(qFromLittleEndian<quint32>(gz.constData() + gz.size() - 4), quint32(text.size()));
        QCOMPARE(qFromLittleEndian<quint32>(gz.constData() + gz.size() - 8), SimBodies::crc32(text));
        QCOMPARE(gunzip(gz, quint32(text.size()), adler32(text)), text);
    }

    void pngDecodes() {
        const QImage image = QImage::fromData(SimBodies::png(13, 7, 5), "PNG");
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(13, 7));
        // A 13x7 image: the top-right pixel must be fully red and the bottom-left fully green.
        QCOMPARE(qRed(image.pixel(12, 0)), 255);
        QCOMPARE(qGreen(image.pixel(0, 6)), 255);
    }

    void everyKind_data() {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<bool>("request");
        QTest::addColumn<SimBodyKind>("kind");
        QTest::addColumn<QByteArray>("contentType");
        // Ids 6, 12 and 18 all give Text responses, but each carries a different content type.
        QTest::newRow("text") << qint64(6) << false << SimBodyKind::Text << QByteArray("text/plain; charset=utf-8");
        QTest::newRow("html") << qint64(12) << false << SimBodyKind::Text << QByteArray("text/html; charset=utf-8");
        QTest::newRow("xml") << qint64(18) << false << SimBodyKind::Text << QByteArray("application/xml");
        QTest::newRow("json") << qint64(7) << false << SimBodyKind::Json << QByteArray("application/json");
        QTest::newRow("gzip") << qint64(8) << false << SimBodyKind::GzipJson << QByteArray("application/json");
        QTest::newRow("image") << qint64(9) << false << SimBodyKind::Image << QByteArray("image/png");
        QTest::newRow("binary") << qint64(10) << false << SimBodyKind::Binary << QByteArray("application/octet-stream");
        QTest::newRow("multipart") << qint64(11) << false << SimBodyKind::Multipart << QByteArray("multipart/form-data; boundary=simboundary11");
        // Id 149 is large under the default shares, as the "defaults" row of shares shows.
        QTest::newRow("large") << qint64(149) << false << SimBodyKind::Large << QByteArray("text/plain");
        // Request kinds differ from response kinds for the same id, e.g. id 9 answers with an
        // image but sends JSON.
        QTest::newRow("JSON request") << qint64(9) << true << SimBodyKind::Json << QByteArray("application/json");
        QTest::newRow("form request") << qint64(10) << true << SimBodyKind::Form << QByteArray("application/x-www-form-urlencoded");
        QTest::newRow("multipart request") << qint64(11) << true << SimBodyKind::Multipart << QByteArray("multipart/form-data; boundary=simboundary11");
    }
    // Each body decodes as its kind and its header lines announce it exactly.
    void everyKind() {
        QFETCH(qint64, id);
        QFETCH(bool, request);
        QFETCH(SimBodyKind, kind);
        QFETCH(QByteArray, contentType);
        QCOMPARE(request ? SimBodies::requestKindOf(id) : SimBodies::kindOf(id), kind);
        QString type;
        const QByteArray body = SimBodies::body(id, request, &type);
        QCOMPARE(type.toLatin1(), contentType);
        const QString lines = SimBodies::headerLines(id, request);
        // The header lines open with Content-Type and close with a Content-Length equal to the
        // body size.
        QVERIFY(lines.startsWith("Content-Type: " + contentType + "\r\n"));
        QVERIFY(lines.endsWith(QStringLiteral("Content-Length: %1\r\n").arg(body.size())));
        QCOMPARE(lines.contains("Content-Encoding: gzip\r\n"), kind == SimBodyKind::GzipJson);
        // length() must agree with the size of the body actually built.
        QCOMPARE(SimBodies::length(id, request), body.size());
        switch (kind) {
        case SimBodyKind::Text:
            QVERIFY(QString::fromUtf8(body).contains(QStringLiteral("grüße"), Qt::CaseInsensitive));
            break;
        case SimBodyKind::Json:
            QVERIFY(QJsonDocument::fromJson(body).isObject());
            break;
        case SimBodyKind::GzipJson: {
            // The gzip trailer's last four bytes give the uncompressed size the rewrapped stream
            // needs.
            const quint32 size = qFromLittleEndian<quint32>(body.constData() + body.size() - 4);
            // The plain text is this id's JSON body; the wrapper qUncompress reads needs its
            // Adler-32, which gzip does not carry.
            const QByteArray json = QStringLiteral("{\"%1\":%2,\"items\":[1,2,3],\"nested\":{\"ok\":true,\"name\":\"sim\"}}")
                                        .arg(request ? "request" : "response").arg(id).toUtf8();
            QCOMPARE(gunzip(body, size, adler32(json)), json);
            break;
        }
        case SimBodyKind::Image:
            QVERIFY(!QImage::fromData(body, "PNG").isNull());
            break;
        case SimBodyKind::Binary:
            // The binary body begins with every byte value 0..255 in order.
            QCOMPARE(body.left(256), [] { QByteArray all(256, '\0'); for (int i = 0; i < 256; ++i) all[i] = char(i); return all; }());
            break;
        case SimBodyKind::Multipart:
            QVERIFY(body.startsWith("--simboundary11\r\n"));
            QVERIFY(body.endsWith("--simboundary11--\r\n"));
            QVERIFY(body.contains("filename=\"dot.png\""));
            break;
        case SimBodyKind::Form:
            QVERIFY(body.contains("&email=sim%40example.com&"));
            break;
        case SimBodyKind::Large:
            QCOMPARE(body.size(), SimBodies::kLargeBytes);
            break;
        case SimBodyKind::TooLarge:
            break;
        }
        // The request and response bodies of one id always differ.
        QVERIFY(SimBodies::body(id, true) != SimBodies::body(id, false));
    }

    // The shares pick the ids counting down from 49 and from 99; none at 0.
    void shares_data() {
        QTest::addColumn<int>("large");
        QTest::addColumn<int>("tooLarge");
        QTest::addColumn<QList<qint64>>("largeIds");
        QTest::addColumn<QList<qint64>>("tooLargeIds");
        QTest::newRow("defaults") << 1 << 1 << QList<qint64>{49, 149} << QList<qint64>{99, 199};
        QTest::newRow("three and two") << 3 << 2 << QList<qint64>{47, 48, 49, 147, 148, 149} << QList<qint64>{98, 99, 198, 199};
        QTest::newRow("none") << 0 << 0 << QList<qint64>{} << QList<qint64>{};
        // A share counts per hundred ids: 50 and 50 make ids 0..49 large and 50..99 too large in
        // each hundred.
        QTest::newRow("half and half") << 50 << 50 << QList<qint64>{0, 1, 49, 100, 149} << QList<qint64>{50, 51, 99, 150, 199};
    }
    void shares() {
        QFETCH(int, large);
        QFETCH(int, tooLarge);
        QFETCH(QList<qint64>, largeIds);
        QFETCH(QList<qint64>, tooLargeIds);
        const zd::enginesim::SimBodyShares shares{large, tooLarge};
        int largeCount = 0, tooLargeCount = 0;
        // Over ids 0..199 each share is met twice, once per hundred.
        for (qint64 id = 0; id < 200; ++id) {
            const SimBodyKind kind = SimBodies::kindOf(id, shares);
            if (kind == SimBodyKind::Large) {
                ++largeCount;
                QCOMPARE(SimBodies::length(id, false, shares), SimBodies::kLargeBytes);
            }
            if (kind == SimBodyKind::TooLarge) {
                ++tooLargeCount;
                // A too-large id is too large in both directions, reports over 2 MiB, and has no
                // body at all.
                QCOMPARE(SimBodies::requestKindOf(id, shares), SimBodyKind::TooLarge);
                QVERIFY(SimBodies::length(id, false, shares) > 2 * 1024 * 1024);
                QVERIFY(SimBodies::body(id, false, nullptr, shares).isEmpty());
            }
        }
        QCOMPARE(largeCount, 2 * large);
        QCOMPARE(tooLargeCount, 2 * tooLarge);
        for (const qint64 id : largeIds)
            QCOMPARE(SimBodies::kindOf(id, shares), SimBodyKind::Large);
        for (const qint64 id : tooLargeIds)
            QCOMPARE(SimBodies::kindOf(id, shares), SimBodyKind::TooLarge);
    }

    // Relayed TLS bytes read neither as HTTP nor as text.
    void encryptedStreams() {
        for (const bool request : {true, false}) {
            const QByteArray bytes = SimBodies::encryptedStream(77, request);
            QVERIFY(bytes.startsWith(QByteArray("\x16\x03\x03", 3)));
            QCOMPARE(bytes.at(5), request ? '\x01' : '\x02');
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString text = utf8.decode(bytes);
            QVERIFY(utf8.hasError());
            QCOMPARE(SimBodies::encryptedStream(77, request), bytes);
        }
    }

    // Served by the engine: every connection it made has its bodies, except one over its limit.
    void servedBodiesAndRefusals() {
        LiveEngineConfig config;
        config.initialHistory = 120;
        config.openTarget = 5;
        LiveEngine engine(config);
        // Id 1 is an ordinary record, 49 a large one, and 121 lies past the 120-record history.
        for (const qint64 id : {qint64(1), qint64(49), qint64(121)}) {
            for (const quint64 cmd : {20, 21}) {
                const auto reply = engine.reply(cmd, {{"tunnel_id", id}});
                QVERIFY(reply);
                QCOMPARE(reply->code, 1);
                const QByteArray sent = QByteArray::fromBase64(reply->data.value("data").toString().toLatin1());
                QCOMPARE(sent, engine.recordedMessage(id, cmd == 20));
                // Under the frame limit even for the large kind.
                QVERIFY(reply->data.value("data").toString().size() < 4 * 1024 * 1024 - 4096);
            }
        }
        // Id 99 is too large under the default shares and is refused with -9 and "too large".
        const auto tooLarge = engine.reply(21, {{"tunnel_id", 99}});
        QCOMPARE(tooLarge->code, -9);
        QCOMPARE(tooLarge->message.value_or(QString()), QStringLiteral("too large"));
        QCOMPARE(tooLarge->data.value("tunnel_id").toInteger(), 99);
        // An id the engine never made is refused with -10, still echoing the id.
        const auto unknown = engine.reply(21, {{"tunnel_id", 5000}});
        QCOMPARE(unknown->code, -10);
        QCOMPARE(unknown->data.value("tunnel_id").toInteger(), 5000);
    }
};

ZD_REGISTER_TEST(TstSimBodies)
#include "TstSimBodies.moc"
