/*
 * Tests the encoding of decoder requests and replies by ZVBodyDecoderInterface. Requests are
 * encoded, checked against the maximum request length and decoded back field by field. Hand-built
 * CBOR payloads check which malformed requests decodeRequest refuses and which it reads with
 * defaults. Replies are round-tripped, and empty or damaged reply payloads must decode to nothing.
 */
#include "engine/decoded/ZVBodyDecoderInterface.h"

#include "tests/common/TestMain.h"

#include <QCborMap>
#include <QCborValue>
#include <QTest>

class TstBodyDecoderInterface : public QObject {
    Q_OBJECT
private slots:
    void requestRoundTrips_data();
    void requestRoundTrips();
    void invalidRequestIsRefused_data();
    void invalidRequestIsRefused();
    void contentTypeThatIsNotTextIsAbsent();
    void replyRoundTrips();
    void emptyOrDamagedReplyIsNothing_data();
    void emptyOrDamagedReplyIsNothing();
};

void TstBodyDecoderInterface::requestRoundTrips_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("response");
    QTest::addColumn<bool>("hasType");
    QTest::addColumn<QString>("type");
    QTest::newRow("response with type")
        << QByteArray("HTTP/1.1 200 OK\r\n\r\n") << true << true << "application/json";
    QTest::newRow("request without type") << QByteArray("a=1") << false << false << QString();
    // The message holds a NUL and a 0xff byte, so the round trip must keep arbitrary bytes; the
    // present but empty type must stay distinct from an absent one.
    QTest::newRow("empty type") << QByteArray("\0\xff", 2) << false << true << QString("");
    QTest::newRow("empty message") << QByteArray() << true << false << QString();
    // The limits of message and content type are separate; both at once still make a request
    // the service reads.
    QTest::newRow("longest message, longest content type")
        << QByteArray(qsizetype(ZVDecoderMaximumInputLength), 'm') << true << true
        << QString(ZVBodyDecoderInterface::kMaximumContentTypeLength, QLatin1Char('t'));
    // U+00E9 takes two bytes in UTF-8, so half the limit in characters fills the limit exactly in
    // bytes.
    QTest::newRow("longest content type in UTF-8")
        << QByteArray("x") << true << true
        << QString(ZVBodyDecoderInterface::kMaximumContentTypeLength / 2, QChar(0xe9));
}

void TstBodyDecoderInterface::requestRoundTrips()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, response);
    QFETCH(bool, hasType);
    QFETCH(QString, type);
    // Without a type, nullopt is passed, so this case round-trips as absent rather than as an
    // empty string.
    ZVBodyDecoderRequest request{message, response, hasType ? std::optional(type) : std::nullopt};
    const QByteArray payload = ZVBodyDecoderInterface::encodeRequest(request);
    // The encoded payload must fit the request limit even with the message and the content type
    // each at its own maximum.
    QVERIFY(quint64(payload.size()) <= ZVBodyDecoderInterface::kMaximumRequestLength);
    const auto read = ZVBodyDecoderInterface::decodeRequest(payload);
    QVERIFY(read.has_value());
    QCOMPARE(read->message, message);
    QCOMPARE(read->response, response);
    QCOMPARE(read->contentType.has_value(), hasType);
    if (hasType)
        QCOMPARE(*read->contentType, type);
}

void TstBodyDecoderInterface::invalidRequestIsRefused_data()
{
    QTest::addColumn<QByteArray>("payload");
    // The message must be a byte string; text in its place makes the whole request invalid.
    QTest::newRow("message as text")
        << QCborValue(QCborMap{{"message", "GET / HTTP/1.1"}, {"response", false}}).toCbor();
    QTest::newRow("no message") << QCborValue(QCborMap{{"response", true}}).toCbor();
    QTest::newRow("not a map") << QCborValue(QByteArray("x")).toCbor();
    QTest::newRow("not CBOR") << QByteArray("\xff\xff", 2);
    QTest::newRow("empty") << QByteArray();
    const qsizetype longest = ZVBodyDecoderInterface::kMaximumContentTypeLength;
    const auto withType = [](const QString& type) {
        return ZVBodyDecoderInterface::encodeRequest({QByteArray("x"), true, type});
    };
    // One character over the limit is refused, so the limit is inclusive: the rows in
    // requestRoundTrips at exactly the limit are accepted.
    QTest::newRow("content type one byte too long") << withType(QString(longest + 1, 'a'));
    // Short enough in characters, too long in bytes.
    QTest::newRow("content type too long in UTF-8")
        << withType(QString(longest / 2 + 1, QChar(0xe9)));
}

void TstBodyDecoderInterface::invalidRequestIsRefused()
{
    QFETCH(QByteArray, payload);
    QVERIFY(!ZVBodyDecoderInterface::decodeRequest(payload).has_value());
}

void TstBodyDecoderInterface::contentTypeThatIsNotTextIsAbsent()
{
    // Unlike a wrong message, a contentType of the wrong type does not refuse the request, and a
    // response that is not a boolean reads as false.
    const QByteArray payload = QCborValue(QCborMap{{"message", QByteArray("x")},
                                                   {"response", "yes"},
                                                   {"contentType", 12}})
                                   .toCbor();
    const auto read = ZVBodyDecoderInterface::decodeRequest(payload);
    QVERIFY(read.has_value());
    QVERIFY(!read->contentType.has_value());
    QVERIFY(!read->response);
    QCOMPARE(read->message, QByteArray("x"));
}

void TstBodyDecoderInterface::replyRoundTrips()
{
    ZVDecodedBody body;
    body.setBody("a=1");
    body.setKind(ZVDecodedBodyKindForm);
    body.setText(QStringLiteral("a=1"));
    body.setFormFields(QList<ZVDecodedBody::FormField>{{"a", "1"}});
    const auto read = ZVBodyDecoderInterface::decodeReply(ZVBodyDecoderInterface::encodeReply(body));
    QVERIFY(read.has_value());
    QVERIFY(*read == body);
}

void TstBodyDecoderInterface::emptyOrDamagedReplyIsNothing_data()
{
    QTest::addColumn<QByteArray>("payload");
    // encodeReply of nullopt gives a payload that decodes back to no body, the same result as a
    // damaged one.
    QTest::newRow("nothing") << ZVBodyDecoderInterface::encodeReply(std::nullopt);
    // A bare map holding only a kind is not accepted as a reply.
    QTest::newRow("plain map") << QCborValue(QCborMap{{"kind", 2}}).toCbor();
    QTest::newRow("garbage") << QByteArray("not cbor at all");
}

void TstBodyDecoderInterface::emptyOrDamagedReplyIsNothing()
{
    QFETCH(QByteArray, payload);
    QVERIFY(!ZVBodyDecoderInterface::decodeReply(payload).has_value());
}

ZD_REGISTER_TEST(TstBodyDecoderInterface)
#include "TstBodyDecoderInterface.moc"
