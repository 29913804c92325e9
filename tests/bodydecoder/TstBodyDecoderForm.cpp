/*
 * Checks the form and multipart side of ZVBodyDecoder. formFieldsOfText splits URL-encoded text,
 * partsOfData splits a multipart body by the boundary in its media type, and decodeMessage picks
 * the form or multipart kind. Bodies are assembled with part and closing, which write each
 * delimiter, header block, blank line and content with the line breaks the splitter expects. The
 * tables fix where part content starts and ends, which malformed parts are left out or given
 * defaults, how boundaries are read from the type, and when a part's content is offered as text.
 */
#include "bodydecoder/ZVBodyDecoder.h"

#include "ImageFixtures.h"
#include "tests/common/TestMain.h"

#include <QTest>

using Fields = QList<ZVDecodedBody::FormField>;
// Lets the Fields list travel through a QTest column and QFETCH.
Q_DECLARE_METATYPE(Fields)

class TstBodyDecoderForm : public QObject {
    Q_OBJECT
private slots:
    void formFields_data();
    void formFields();
    void multipartSplits();
    void boundary_data();
    void boundary();
    void partsThatAreLeftOutOrDefaulted();
    void partText_data();
    void partText();
    void imagePartIsMeasured();
    void partContentBounds_data();
    void partContentBounds();
};

namespace {

const QByteArray kCrlf = "\r\n";

// Writes one part as a delimiter line, a header block, a blank line, the content, and then a line
// break; the next delimiter claims that break as its own, so content comes back without it.
QByteArray part(const QByteArray& headers, const QByteArray& content, const QByteArray& boundary = "XyZ")
{
    return "--" + boundary + kCrlf + headers + kCrlf + kCrlf + content + kCrlf;
}

// The closing delimiter is the boundary with "--" on both sides.
QByteArray closing(const QByteArray& boundary = "XyZ")
{
    return "--" + boundary + "--" + kCrlf;
}

// A missing boundary and a boundary with no parts both come back as an empty list here; tests that
// need to tell them apart call partsOfData directly.
QList<ZVDecodedPart> partsOf(const QByteArray& body, const QString& type = "multipart/form-data; boundary=XyZ")
{
    const auto parts = ZVBodyDecoder::partsOfData(body, type);
    return parts.value_or(QList<ZVDecodedPart>{});
}

} // namespace

// Trace of "mixed": the empty item between && is dropped, and "b" has no = so it gets an empty
// value. %ZZ is no valid escape and stays literal while + becomes a space. %2B becomes + only
// after pluses were turned into spaces, giving c+d.
void TstBodyDecoderForm::formFields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Fields>("fields");
    QTest::newRow("mixed") << "a=1&&b&c=%ZZ+x&a+b=c%2Bd"
                           << Fields{{"a", "1"}, {"b", ""}, {"c", "%ZZ x"}, {"a b", "c+d"}};
    QTest::newRow("only separators") << "&&" << Fields{};
    // A blank name is kept as a field; only truly empty items drop out.
    QTest::newRow("blank item kept") << " &x=" << Fields{{" ", ""}, {"x", ""}};
    // Only the first = splits; everything after it belongs to the value.
    QTest::newRow("first = splits") << "k=v=w" << Fields{{"k", "v=w"}};
    QTest::newRow("duplicates in order") << "k=1&k=2" << Fields{{"k", "1"}, {"k", "2"}};
    QTest::newRow("escaped UTF-8") << "q=caf%C3%A9" << Fields{{"q", QStringLiteral("caf\u00e9")}};
    // %E9 alone is not UTF-8, so the escape stays literal, but the + has already become a space.
    QTest::newRow("escape that is no UTF-8 keeps the plus replacement")
        << "q=a+%E9" << Fields{{"q", "a %E9"}};
    // A % without two characters after it is kept as it is.
    QTest::newRow("cut escape") << "q=50%" << Fields{{"q", "50%"}};
    // A body made only of a byte-order mark gives no text, but an escaped one survives inside a
    // value.
    QTest::newRow("escaped byte-order mark stays in the value")
        << "q=%EF%BB%BFx" << Fields{{"q", QStringLiteral("\ufeffx")}};
}

// Each row is checked twice: through formFieldsOfText, and through decodeMessage under a form type
// with a charset, where text() returns the undecoded text.
void TstBodyDecoderForm::formFields()
{
    QFETCH(QString, text);
    QFETCH(Fields, fields);
    QCOMPARE(ZVBodyDecoder::formFieldsOfText(text), fields);

    const ZVDecodedBody body = ZVBodyDecoder::decodeMessage(
        text.toUtf8(), false, QStringLiteral("application/x-www-form-urlencoded; charset=utf-8"));
    QCOMPARE(body.kind(), ZVDecodedBodyKindForm);
    QCOMPARE(body.formFields(), std::optional(fields));
    QCOMPARE(body.text(), std::optional(text));
}

void TstBodyDecoderForm::multipartSplits()
{
    // The preamble before the first delimiter and the epilogue after the closing one are not
    // parts.
    const QByteArray body = "preamble" + kCrlf
                            + part("Content-Disposition: form-data; name=\"title\"", "Hello\r\nthere")
                            + part("content-disposition: form-data; name=\"doc\"; filename=\"a b.json\"\r\n"
                                   "Content-Type: application/json",
                                   "{\"k\":1}")
                            + part("Content-Disposition: form-data; name=bin\r\nContent-Type: application/octet-stream",
                                   QByteArray("\0\xff\x01", 3))
                            + closing() + "epilogue";
    const ZVDecodedBody decoded = ZVBodyDecoder::decodeMessage(
        body, false, QStringLiteral("multipart/form-data; boundary=XyZ"));
    QCOMPARE(decoded.kind(), ZVDecodedBodyKindMultipart);
    QVERIFY(decoded.parts().has_value());
    const QList<ZVDecodedPart>& parts = *decoded.parts();
    QCOMPARE(parts.size(), 3);

    QCOMPARE(parts[0].name(), QStringLiteral("title"));
    // An absent filename gives an empty string, and an absent Content-Type gives text/plain.
    QCOMPARE(parts[0].filename(), QString(""));
    QCOMPARE(parts[0].contentType(), QStringLiteral("text/plain"));
    // The line break inside the content is kept: 5 + 2 + 5 = 12 bytes.
    QCOMPARE(parts[0].size(), 12);
    QCOMPARE(parts[0].text(), std::optional(QStringLiteral("Hello\r\nthere")));

    QCOMPARE(parts[1].name(), QStringLiteral("doc"));
    // The header name was lower case and still matched, and the quoted filename keeps its space.
    QCOMPARE(parts[1].filename(), QStringLiteral("a b.json"));
    QCOMPARE(parts[1].contentType(), QStringLiteral("application/json"));
    QCOMPARE(parts[1].text(), std::optional(QStringLiteral("{\"k\":1}")));

    // An unquoted name value is read too.
    QCOMPARE(parts[2].name(), QStringLiteral("bin"));
    QCOMPARE(parts[2].size(), 3);
    // The NUL and 0xff bytes leave the octet-stream part without text.
    QVERIFY(!parts[2].text().has_value());
}

void TstBodyDecoderForm::boundary_data()
{
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<int>("parts"); // -1: no usable boundary
    QTest::newRow("plain") << "multipart/form-data; boundary=XyZ" << QByteArray("XyZ") << 1;
    // The quotes are stripped, and the space and parentheses inside them are kept.
    QTest::newRow("quoted") << "multipart/form-data; boundary=\"q-1 (x)\"" << QByteArray("q-1 (x)") << 1;
    // ";" cannot occur in a boundary: the parameter ends there and no delimiter matches.
    QTest::newRow("quoted value cut at a semicolon")
        << "multipart/form-data; boundary=\"a;b\"" << QByteArray("a;b") << 0;
    // The parameter name is matched regardless of case.
    QTest::newRow("parameter name in capitals") << "multipart/form-data; BOUNDARY=Qq" << QByteArray("Qq") << 1;
    // The value is compared exactly, so a body written with XyZ yields a list with no parts rather
    // than no list.
    QTest::newRow("case of the value matters") << "multipart/form-data; boundary=xyz" << QByteArray("XyZ") << 0;
    QTest::newRow("no boundary") << "multipart/form-data" << QByteArray("XyZ") << -1;
    // An empty quoted boundary counts as no boundary.
    QTest::newRow("empty boundary") << "multipart/form-data; boundary=\"\"" << QByteArray("XyZ") << -1;
}

void TstBodyDecoderForm::boundary()
{
    QFETCH(QString, contentType);
    QFETCH(QByteArray, written);
    QFETCH(int, parts);
    // The body is written with the row's boundary, which may differ from the one in the type.
    const QByteArray body = part("Content-Disposition: form-data; name=\"f\"", "value", written)
                            + closing(written);
    const auto split = ZVBodyDecoder::partsOfData(body, contentType);
    // has_value only tells whether the type gave a usable boundary, whatever number of parts then
    // matched.
    QCOMPARE(split.has_value(), parts >= 0);
    if (parts >= 0)
        QCOMPARE(split->size(), parts);

    const ZVDecodedBody decoded = ZVBodyDecoder::decodeMessage(body, false, contentType);
    // Without a usable boundary the kind follows from the text.
    QCOMPARE(decoded.kind(), parts >= 0 ? ZVDecodedBodyKindMultipart : ZVDecodedBodyKindText);
}

void TstBodyDecoderForm::partsThatAreLeftOutOrDefaulted()
{
    // The first part's header block has no blank line before the next delimiter, so that part is
    // left out and two parts remain.
    const QByteArray body = "--XyZ" + kCrlf + "Content-Disposition: form-data; name=\"nohead\"" + kCrlf
                            + "no blank line" + kCrlf
                            + part(QByteArray("Content-Disposition: form-data; name=\"caf\xe9\""), "x")
                            + part("Content-Disposition: form-data; name=\"last\"", "end") + closing();
    const QList<ZVDecodedPart> parts = partsOf(body);
    QCOMPARE(parts.size(), 2);
    // Headers that are not UTF-8 give the defaults.
    QCOMPARE(parts[0].name(), QString(""));
    QCOMPARE(parts[0].filename(), QString(""));
    QCOMPARE(parts[0].contentType(), QStringLiteral("text/plain"));
    QCOMPARE(parts[0].text(), std::optional(QStringLiteral("x")));
    QCOMPARE(parts[1].name(), QStringLiteral("last"));
    QCOMPARE(parts[1].text(), std::optional(QStringLiteral("end")));
}

void TstBodyDecoderForm::partText_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("hasText");
    QTest::addColumn<int>("textLength");
    // 65,535 ASCII bytes and then a two-byte character: the cut falls inside it.
    const QByteArray cut = QByteArray(65535, 'a') + "\xc3\xa9" + "tail";
    // Text stops at 65,536 bytes, while size() still reports all 100,000.
    QTest::newRow("100,000-byte text") << QByteArray(100000, 't') << "text/plain" << true << 65536;
    // The part then has no text at all, rather than a shorter one.
    QTest::newRow("cut inside a character") << cut << "text/plain; charset=utf-8" << false << 0;
    // 65,534 bytes plus the two-byte character end exactly at 65,536 bytes, which decode to 65,535
    // characters; text/csv counts as a text type.
    QTest::newRow("character ends at the cut") << QByteArray(65534, 'a') + "\xc3\xa9" + "tail"
                                               << "text/csv" << true << 65535;
    // Besides text types, application/xml counts as text, while application/javascript does not.
    QTest::newRow("xml") << QByteArray("<a/>") << "application/xml" << true << 4;
    QTest::newRow("javascript is no text part") << QByteArray("x()") << "application/javascript" << false << 0;
    // Content that is not UTF-8 gives no text, even under a text type.
    QTest::newRow("invalid UTF-8") << QByteArray("\xff") << "text/plain" << false << 0;
}

void TstBodyDecoderForm::partText()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, type);
    QFETCH(bool, hasText);
    QFETCH(int, textLength);
    // Each row's content sits alone in one part carrying the row's type.
    const QList<ZVDecodedPart> parts =
        partsOf(part("Content-Disposition: form-data; name=\"t\"\r\nContent-Type: " + type.toUtf8(), content)
                + closing());
    QCOMPARE(parts.size(), 1);
    QCOMPARE(parts[0].size(), content.size());
    QCOMPARE(parts[0].text().has_value(), hasText);
    if (hasText)
        QCOMPARE(parts[0].text()->size(), textLength);
}

void TstBodyDecoderForm::imagePartIsMeasured()
{
    // 21 and 13 are unequal, so a swapped width and height would show.
    const QByteArray png = fixtures::encoded(fixtures::halves(21, 13), "PNG");
    const QList<ZVDecodedPart> parts = partsOf(
        part("Content-Disposition: form-data; name=\"img\"; filename=\"x.png\"\r\nContent-Type: image/png", png)
        + closing());
    QCOMPARE(parts.size(), 1);
    QCOMPARE(parts[0].imageWidth(), 21);
    QCOMPARE(parts[0].imageHeight(), 13);
    QCOMPARE(parts[0].size(), png.size());
    // The image part is measured but gets no text.
    QVERIFY(!parts[0].text().has_value());
}

void TstBodyDecoderForm::partContentBounds_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("parts");
    QTest::addColumn<QByteArray>("content"); // of the first part
    // A delimiter line and one header, ending in the blank line, so content starts right after it.
    const QByteArray head = "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n";
    QTest::newRow("line break before the delimiter is dropped")
        << head + "value\r\n--XyZ--\r\n" << 1 << QByteArray("value");
    // The two bytes before a delimiter are taken as its line break without looking at them.
    QTest::newRow("two bytes before the delimiter are dropped unchecked")
        << head + "valueXY--XyZ--" << 1 << QByteArray("value");
    // Without a closing delimiter, the last part runs to the end of the body.
    QTest::newRow("no closing delimiter: the part runs to the end")
        << head + "tail" << 1 << QByteArray("tail");
    // The line break right after the header block belongs to the closing delimiter, so the content
    // is empty and its text is an empty string rather than none.
    QTest::newRow("empty content") << head + "\r\n--XyZ--" << 1 << QByteArray();
    // Two delimiters in a row make an empty first part, which is left out, so the later part is
    // counted first.
    QTest::newRow("delimiter right after the start leaves the part out")
        << QByteArray("--XyZ\r\n--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n--XyZ--")
        << 1 << QByteArray("v");
    // Nothing after the closing delimiter is split, so the part written after it is not returned.
    QTest::newRow("closing delimiter first") << "--XyZ--\r\n" + head + "v\r\n" << 0 << QByteArray();
    // A delimiter with no line break after it starts no part.
    QTest::newRow("delimiter without a line after it") << QByteArray("--XyZ") << 0 << QByteArray();
    // With a usable boundary but no delimiter, the list is empty, not absent.
    QTest::newRow("no delimiter at all") << QByteArray("just text") << 0 << QByteArray();
    // The second part runs to the end, and the first ends at the line break before the second
    // delimiter.
    QTest::newRow("two parts, the second without a closing delimiter")
        << head + "one\r\n" + head + "two" << 2 << QByteArray("one");
}

void TstBodyDecoderForm::partContentBounds()
{
    QFETCH(QByteArray, body);
    QFETCH(int, parts);
    QFETCH(QByteArray, content);
    const auto split = ZVBodyDecoder::partsOfData(body, QStringLiteral("multipart/form-data; boundary=XyZ"));
    QVERIFY(split.has_value()); // a usable boundary always gives a list, possibly empty
    QCOMPARE(split->size(), parts);
    if (parts > 0) {
        QCOMPARE(split->first().size(), content.size());
        // Text is compared with the UTF-8 decoding of the content, which is an empty string when
        // the content is empty.
        QCOMPARE(split->first().text(), std::optional(QString::fromUtf8(content)));
    }

    // A multipart body is of the multipart kind even when it yields no part.
    const ZVDecodedBody decoded =
        ZVBodyDecoder::decodeMessage(body, false, QStringLiteral("multipart/form-data; boundary=XyZ"));
    QCOMPARE(decoded.kind(), ZVDecodedBodyKindMultipart);
    // The part list on the decoded body equals what partsOfData returned, even when that list is
    // empty.
    QCOMPARE(decoded.parts(), split);
}

ZD_REGISTER_TEST(TstBodyDecoderForm)
#include "TstBodyDecoderForm.moc"
