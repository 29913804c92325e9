/*
 * Drives ZVBodyDecoder::decodeMessage and textOfBody with table rows and checks what the returned
 * ZVDecodedBody exposes. Each row gives the raw message, whether it is a response, and an optional
 * media type. It then gives the expected kind number, whether HTTP framing was found, the body
 * that was extracted, and whether text came out. The rows pin down how framing is stripped, how
 * far JSON is sniffed, which bytes count as UTF-8 text, and the order in which the media type and
 * the bytes themselves pick the kind.
 */
#include "bodydecoder/ZVBodyDecoder.h"

#include "ImageFixtures.h"
#include "tests/common/TestMain.h"

#include <QJsonArray>
#include <QTest>

// Each _data slot fills the table that its same-named slot reads through QFETCH, so the column
// names and types in both must match.
class TstBodyDecoder : public QObject {
    Q_OBJECT
private slots:
    void decodes_data();
    void decodes();
    void textOfBody_data();
    void textOfBody();
    void jsonMessageCarriesTreeAndPrettyText();
    void kindFollowsItsOrder_data();
    void kindFollowsItsOrder();
};

namespace {

// Marks rows that pass no media type; decodes turns it into std::nullopt, so it must differ from
// every real type string used in the rows.
const QString kNoType = QStringLiteral("<none>");

} // namespace

void TstBodyDecoder::decodes_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("response");
    QTest::addColumn<QString>("contentType");
    // Kind is held as the enum's number; the named rows of kindFollowsItsOrder_data tie 1, 3, 4, 5
    // and 6 to binary, JSON, image, form and multipart.
    QTest::addColumn<qint64>("kind");
    QTest::addColumn<bool>("http");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("hasText");

    // An 8 by 8 image encoded by Qt, so the rows below see real PNG bytes.
    const QByteArray png = fixtures::encoded(fixtures::halves(8, 8), "PNG");
    const QByteArray gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x4b\x04\x00", 13);
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>";

    // An empty message is not HTTP, has an empty body and no text, and gets kind 0.
    QTest::newRow("empty message") << QByteArray() << true << "text/plain" << 0ll << false << QByteArray() << false;
    // Content-Length 0 ends the body at once: the framing is recognised, but an empty body gets
    // kind 0 despite the JSON type.
    QTest::newRow("response with Content-Length 0")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << true << "application/json" << 0ll
        << true << QByteArray() << false;
    // Without the blank line that ends the headers, the message is not treated as HTTP and nothing
    // becomes body.
    QTest::newRow("headers only, cut") << QByteArray("HTTP/1.1 200 OK\r\nX-A: 1") << true << kNoType << 0ll
                                       << false << QByteArray() << false;
    // The text/plain type is overruled here because the bytes parse as JSON, giving kind 3.
    QTest::newRow("bare JSON array sent as text/plain")
        << QByteArray("[1,2]") << false << "text/plain" << 3ll << false << QByteArray("[1,2]") << true;
    // The chunk sizes 3 and 4 are stripped and the 7 data bytes are joined into {"a":1}; the media
    // type still matches despite its capitals and charset parameter.
    QTest::newRow("chunked JSON response")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n{\"a\r\n4\r\n\":1}\r\n0\r\n\r\n")
        << true << "Application/JSON; charset=utf-8" << 3ll << true << QByteArray("{\"a\":1}") << true;
    // A JSON type does not force the JSON kind when parsing fails; this row and the HTML row below
    // both fall back to kind 2 with the text kept.
    QTest::newRow("invalid JSON with a JSON type") << QByteArray("{oops") << true << "application/json" << 2ll
                                                   << false << QByteArray("{oops") << true;
    QTest::newRow("invalid JSON as HTML") << QByteArray("{oops") << true << "text/html" << 2ll << false
                                          << QByteArray("{oops") << true;
    // A vendor +json type still gives kind 1 and no text once the bytes are not UTF-8.
    QTest::newRow("binary with a JSON type") << QByteArray("\xff\xfe{") << true << "application/vnd.x+json"
                                             << 1ll << false << QByteArray("\xff\xfe{") << false;
    // The first non-space character lies at index 300, past the sniffing window, so the body stays
    // kind 2.
    QTest::newRow("JSON beyond the first 256 characters is not sniffed")
        << QByteArray(300, ' ') + "[1]" << true << "text/plain" << 2ll << false << QByteArray(300, ' ') + "[1]"
        << true;
    // 255 spaces fill indexes 0 to 254, so '[' is the 256th character and falls just inside the
    // window; compare the row above.
    QTest::newRow("JSON starting at the 256th character is sniffed")
        << QByteArray(255, ' ') + "[1]" << true << "text/plain" << 3ll << false << QByteArray(255, ' ') + "[1]"
        << true;
    // A leading newline and spaces are skipped before sniffing, and sniffing works with no type at
    // all.
    QTest::newRow("JSON sniffed without a type") << QByteArray("\n  {\"a\":1}") << true << kNoType << 3ll
                                                 << false << QByteArray("\n  {\"a\":1}") << true;
    // Control bytes do not stop valid UTF-8 from counting as text.
    QTest::newRow("valid UTF-8 with control bytes is text")
        << QByteArray("a\x01\x02z") << true << kNoType << 2ll << false << QByteArray("a\x01\x02z") << true;
    // The bytes are recognised as an image even though the type names a generic binary stream.
    QTest::newRow("PNG sent as octet-stream") << png << true << "application/octet-stream" << 4ll << false
                                              << png << false;
    // Content-Length is built from the PNG's size, so the body is exactly the image after the
    // headers.
    QTest::newRow("PNG in a response without a type")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: ") + QByteArray::number(png.size()) + "\r\n\r\n" + png
        << true << kNoType << 4ll << true << png << false;
    // An image type whose bytes no decoder reads falls back to text, since the SVG is UTF-8.
    QTest::newRow("SVG that no image decoder reads") << svg << true << "image/svg+xml" << 2ll << false << svg
                                                     << true;
    QTest::newRow("text claimed to be PNG") << QByteArray("hello") << true << "image/png" << 2ll << false
                                            << QByteArray("hello") << true;
    // The content encoding is not undone: body holds the compressed bytes, which are kind 1 with
    // no text even though they are typed JSON.
    QTest::newRow("gzip body stays encoded")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Type: application/json\r\n"
                      "Content-Length: 13\r\n\r\n") + gzip
        << true << "application/json" << 1ll << true << gzip << false;
    // A form type needs UTF-8, so the 0xff byte makes this body kind 1.
    QTest::newRow("binary form is no form") << QByteArray("a=\xff") << false << "application/x-www-form-urlencoded"
                                            << 1ll << false << QByteArray("a=\xff") << false;
    // Separators alone still make a form; formFieldsOfText turns "&&" into an empty list.
    QTest::newRow("empty form gives the form kind") << QByteArray("&&") << false
                                                    << "application/x-www-form-urlencoded" << 5ll << false
                                                    << QByteArray("&&") << true;
    // The body stops 60 bytes short of the declared 100: the 40 bytes present are returned, but
    // the message is not reported as HTTP.
    QTest::newRow("request body cut short")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\n") + QByteArray(40, 'b') << false
        << "text/plain" << 2ll << false << QByteArray(40, 'b') << true;
}

void TstBodyDecoder::decodes()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, response);
    QFETCH(QString, contentType);
    QFETCH(qint64, kind);
    QFETCH(bool, http);
    QFETCH(QByteArray, body);
    QFETCH(bool, hasText);

    // A row holding kNoType passes std::nullopt; any other string is passed as the media type.
    const ZVDecodedBody decoded = ZVBodyDecoder::decodeMessage(
        message, response, contentType == kNoType ? std::nullopt : std::optional(contentType));
    QCOMPARE(qint64(decoded.kind()), kind);
    QCOMPARE(decoded.isHTTPMessage(), http);
    QCOMPARE(decoded.body(), body);
    QCOMPARE(decoded.text().has_value(), hasText);
    // In these rows the JSON tree and the image are filled only for their own kind;
    // kindFollowsItsOrder covers the cases where they are kept under another kind.
    QCOMPARE(decoded.jsonTree().has_value(), kind == ZVDecodedBodyKindJSON);
    QCOMPARE(decoded.image().has_value(), kind == ZVDecodedBodyKindImage);
}

void TstBodyDecoder::textOfBody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("hasText");
    QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9") << true;
    // A NUL byte does not disqualify UTF-8 text.
    QTest::newRow("UTF-8 with NUL") << QByteArray("a\0b", 3) << true;
    // 0xe9 alone is not a valid UTF-8 sequence, so Latin-1 bytes give no text.
    QTest::newRow("Latin-1 is not text") << QByteArray("caf\xe9") << false;
    QTest::newRow("Latin-1 with a forbidden control byte") << QByteArray("\x01\xe9") << false;
    // A body made only of a byte-order mark yields no text.
    QTest::newRow("only a byte-order mark") << QByteArray("\xef\xbb\xbf") << false;
}

void TstBodyDecoder::textOfBody()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, hasText);
    QCOMPARE(ZVBodyDecoder::textOfBody(body).has_value(), hasText);
}

void TstBodyDecoder::jsonMessageCarriesTreeAndPrettyText()
{
    // A request typed text/plain whose bytes are a JSON array, so sniffing picks JSON.
    const ZVDecodedBody decoded = ZVBodyDecoder::decodeMessage("[1,2]", false, QStringLiteral("text/plain"));
    QCOMPARE(decoded.jsonTree(), std::optional(QJsonValue(QJsonArray{1, 2})));
    QVERIFY(!decoded.jsonTruncated());
    QVERIFY(decoded.prettyJSON().has_value());
    // The pretty form spans several lines, while text() keeps the original compact bytes.
    QVERIFY(decoded.prettyJSON()->contains(u'\n'));
    QCOMPARE(decoded.text(), std::optional(QStringLiteral("[1,2]")));
}

// Fields filled on the way stay filled whatever kind wins; a JSON media type decides alone,
// otherwise image, form, multipart and text are taken in that order.
void TstBodyDecoder::kindFollowsItsOrder_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<qint64>("kind");
    QTest::addColumn<bool>("image");
    QTest::addColumn<bool>("tree");
    QTest::addColumn<bool>("form");
    QTest::addColumn<bool>("parts");

    const QByteArray png = fixtures::encoded(fixtures::halves(6, 4), "PNG");
    // A JSON type decides the kind alone, so the PNG becomes binary, yet the image decoded on the
    // way is kept.
    QTest::newRow("PNG under a JSON type is binary, image kept")
        << png << "application/json" << 1ll << true << false << false << false;
    // Under a type that is not JSON, the image check comes before the form check.
    QTest::newRow("PNG under a form type is an image")
        << png << "application/x-www-form-urlencoded" << 4ll << true << false << false << false;
    // The JSON parses, but the form type wins; both the tree and the fields stay filled.
    QTest::newRow("JSON-looking form is a form, tree kept")
        << QByteArray("[1]") << "application/x-www-form-urlencoded" << 5ll << false << true << true << false;
    // A boundary that never occurs in the body gives an empty part list, which still makes the
    // multipart kind.
    QTest::newRow("JSON under multipart without parts is multipart, tree kept")
        << QByteArray("[1]") << "multipart/form-data; boundary=b" << 6ll << false << true << false << true;
    // Without a boundary there is no part list, so the parsed JSON decides.
    QTest::newRow("JSON under multipart without a boundary is JSON")
        << QByteArray("[1]") << "multipart/form-data" << 3ll << false << true << false << false;
    // The +JSON suffix matches regardless of case.
    QTest::newRow("JSON media type inside a vendor type")
        << QByteArray("{\"a\":1}") << "application/problem+JSON" << 3ll << false << true << false << false;
}

void TstBodyDecoder::kindFollowsItsOrder()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, contentType);
    QFETCH(qint64, kind);
    QFETCH(bool, image);
    QFETCH(bool, tree);
    QFETCH(bool, form);
    QFETCH(bool, parts);

    // Every row here is decoded as a request.
    const ZVDecodedBody decoded = ZVBodyDecoder::decodeMessage(message, false, contentType);
    QCOMPARE(qint64(decoded.kind()), kind);
    QCOMPARE(decoded.image().has_value(), image);
    QCOMPARE(decoded.jsonTree().has_value(), tree);
    QCOMPARE(decoded.prettyJSON().has_value(), tree);
    QCOMPARE(decoded.formFields().has_value(), form);
    QCOMPARE(decoded.parts().has_value(), parts);
}

ZD_REGISTER_TEST(TstBodyDecoder)
#include "TstBodyDecoder.moc"
