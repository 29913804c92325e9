/*
 * Checks that each kind of body the decoder produces survives a trip through the reply encoding
 * unchanged. The data function builds one message per kind, including JSON at the width and depth
 * limits. The test decodes each one and checks its numeric kind. It then encodes the result with
 * the interface, decodes that again, and requires the read copy to equal the original.
 */
#include "bodydecoder/ZVBodyDecoder.h"
#include "engine/decoded/ZVBodyDecoderInterface.h"

#include "ImageFixtures.h"
#include "tests/common/TestMain.h"

#include <QTest>

// What the decoder makes must pass the reader's checks on the other side of the pipe: the
// archive's depth and size bounds have to admit every body the decoder can produce.
class TstDecodedReply : public QObject {
    Q_OBJECT
private slots:
    void decodedBodiesCrossThePipe_data();
    void decodedBodiesCrossThePipe();
};

void TstDecodedReply::decodedBodiesCrossThePipe_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<qint64>("kind");

    // Starts with 0 and appends 149,999 more ",d" pairs, so the array holds 150,000 single-digit
    // values, which the row calls the value limit.
    QByteArray wide = "[0";
    for (int i = 1; i < 150000; ++i)
        wide += ',' + QByteArray::number(i % 10);
    wide += ']';
    // 200 opening and then 200 closing brackets, so arrays nest 200 deep, the depth the row calls
    // the limit.
    const QByteArray deep = QByteArray(200, '[') + QByteArray(200, ']');
    const QByteArray multipart = "--b\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\nv\r\n--b--\r\n";

    // The kind column is compared with qint64(decoded.kind()), so each row pins the numeric value
    // its message must decode to.
    QTest::newRow("wide JSON at the value limit") << wide << "application/json" << 3ll;
    QTest::newRow("deep JSON at the depth limit") << deep << "application/json" << 3ll;
    QTest::newRow("image") << fixtures::encoded(fixtures::halves(40, 20), "PNG") << "image/png" << 4ll;
    QTest::newRow("form") << QByteArray("a=1&b=%C3%A9") << "application/x-www-form-urlencoded" << 5ll;
    QTest::newRow("multipart") << multipart << "multipart/form-data; boundary=b" << 6ll;
    QTest::newRow("binary") << QByteArray("\0\xff\xfe", 3) << "application/octet-stream" << 1ll;
}

void TstDecodedReply::decodedBodiesCrossThePipe()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, contentType);
    QFETCH(qint64, kind);

    const ZVDecodedBody decoded = ZVBodyDecoder::decodeMessage(message, true, contentType);
    QCOMPARE(qint64(decoded.kind()), kind);
    // Encodes and decodes straight away, as the two ends of the pipe would. An empty optional
    // means the reader's bounds rejected a body the decoder made.
    const auto read = ZVBodyDecoderInterface::decodeReply(ZVBodyDecoderInterface::encodeReply(decoded));
    QVERIFY(read.has_value());
    QVERIFY(*read == decoded);
}

ZD_REGISTER_TEST(TstDecodedReply)
#include "TstDecodedReply.moc"
