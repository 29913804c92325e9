#include "tests/common/TestMain.h"
#include "tools/enginesim/live/LiveEngine.h"
#include "tools/enginesim/live/SimBodies.h"

#include <QImage>
#include <QJsonDocument>
#include <QTest>
#include <QtEndian>

using zd::enginesim::LiveEngine;
using zd::enginesim::LiveEngineConfig;
using zd::enginesim::SimBodies;
using zd::enginesim::SimBodyKind;

namespace {

// The body after the blank line that ends the head.
QByteArray bodyOf(const QByteArray& message) {
    const qsizetype end = message.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : message.mid(end + 4);
}

QByteArray headOf(const QByteArray& message) {
    return message.left(message.indexOf("\r\n\r\n"));
}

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
    QByteArray wrapped(4, '\0');
    qToBigEndian(size, wrapped.data());
    wrapped += QByteArray("\x78\x9c", 2) + gz.mid(10, gz.size() - 18);
    char trailer[4];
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
        QCOMPARE(SimBodies::crc32("123456789"), 0xCBF43926u);
        QCOMPARE(SimBodies::crc32(QByteArray()), 0u);
    }

    void gzipRoundTrip() {
        const QByteArray text = QByteArray("gzip me, ").repeated(50);
        const QByteArray gz = SimBodies::gzip(text);
        QVERIFY(gz.startsWith("\x1f\x8b\x08"));
        QCOMPARE(qFromLittleEndian<quint32>(gz.constData() + gz.size() - 4), quint32(text.size()));
        QCOMPARE(qFromLittleEndian<quint32>(gz.constData() + gz.size() - 8), SimBodies::crc32(text));
        QCOMPARE(gunzip(gz, quint32(text.size()), adler32(text)), text);
    }

    void pngDecodes() {
        const QImage image = QImage::fromData(SimBodies::png(13, 7, 5), "PNG");
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(13, 7));
        QCOMPARE(qRed(image.pixel(12, 0)), 255);
        QCOMPARE(qGreen(image.pixel(0, 6)), 255);
    }

    void everyKind_data() {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<SimBodyKind>("kind");
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("text") << qint64(6) << SimBodyKind::Text << QByteArray("text/plain; charset=utf-8");
        QTest::newRow("json") << qint64(7) << SimBodyKind::Json << QByteArray("application/json");
        QTest::newRow("gzip") << qint64(8) << SimBodyKind::GzipJson << QByteArray("application/json");
        QTest::newRow("image") << qint64(9) << SimBodyKind::Image << QByteArray("image/png");
        QTest::newRow("binary") << qint64(10) << SimBodyKind::Binary << QByteArray("application/octet-stream");
        QTest::newRow("multipart") << qint64(11) << SimBodyKind::Multipart << QByteArray("multipart/form-data; boundary=simboundary11");
        QTest::newRow("large") << qint64(149) << SimBodyKind::Large << QByteArray("text/plain");
    }
    void everyKind() {
        QFETCH(qint64, id);
        QFETCH(SimBodyKind, kind);
        QFETCH(QByteArray, contentType);
        QCOMPARE(SimBodies::kindOf(id), kind);
        for (const bool request : {true, false}) {
            const QByteArray message = SimBodies::message(id, request);
            const QByteArray head = headOf(message);
            const QByteArray body = bodyOf(message);
            QVERIFY(head.startsWith(request ? "POST /upload/" : "HTTP/1.1 200 OK"));
            QVERIFY(head.contains("Content-Type: " + contentType + "\r\n"));
            QVERIFY(head.contains("Content-Length: " + QByteArray::number(body.size())));
            QCOMPARE(head.contains("Content-Encoding: gzip"), kind == SimBodyKind::GzipJson);
            QString type;
            QCOMPARE(SimBodies::body(id, request, &type), body);
            QCOMPARE(type.toLatin1(), contentType);
            switch (kind) {
            case SimBodyKind::Text:
                QVERIFY(QString::fromUtf8(body).contains(QStringLiteral("grüße")));
                break;
            case SimBodyKind::Json:
                QVERIFY(QJsonDocument::fromJson(body).isObject());
                break;
            case SimBodyKind::GzipJson: {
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
                QCOMPARE(body.left(256), [] { QByteArray all(256, '\0'); for (int i = 0; i < 256; ++i) all[i] = char(i); return all; }());
                break;
            case SimBodyKind::Multipart:
                QVERIFY(body.startsWith("--simboundary11\r\n"));
                QVERIFY(body.endsWith("--simboundary11--\r\n"));
                QVERIFY(body.contains("filename=\"dot.png\""));
                break;
            case SimBodyKind::Large:
                QCOMPARE(body.size(), SimBodies::kLargeBytes);
                break;
            case SimBodyKind::TooLarge:
                break;
            }
        }
        QVERIFY(SimBodies::message(id, true) != SimBodies::message(id, false));
    }

    // Served by the engine: every connection it made has its bodies, except one over its limit.
    void servedBodiesAndRefusals() {
        LiveEngineConfig config;
        config.initialHistory = 120;
        config.openTarget = 5;
        LiveEngine engine(config);
        for (const qint64 id : {qint64(1), qint64(49), qint64(121)}) {
            const auto reply = engine.reply(20, {{"tunnel_id", id}});
            QVERIFY(reply);
            QCOMPARE(reply->code, 1);
            const QByteArray sent = QByteArray::fromBase64(reply->data.value("data").toString().toLatin1());
            QCOMPARE(sent, SimBodies::message(id, true));
            // Under the frame limit even for the large kind.
            QVERIFY(reply->data.value("data").toString().size() < 4 * 1024 * 1024 - 4096);
        }
        const auto tooLarge = engine.reply(21, {{"tunnel_id", 99}});
        QCOMPARE(tooLarge->code, -9);
        QCOMPARE(tooLarge->message.value_or(QString()), QStringLiteral("too large"));
        QCOMPARE(tooLarge->data.value("tunnel_id").toInteger(), 99);
        const auto unknown = engine.reply(21, {{"tunnel_id", 5000}});
        QCOMPARE(unknown->code, -10);
        QCOMPARE(unknown->data.value("tunnel_id").toInteger(), 5000);
    }
};

ZD_REGISTER_TEST(TstSimBodies)
#include "TstSimBodies.moc"
