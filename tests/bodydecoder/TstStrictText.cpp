/*
 * Tests three strict text helpers. utf8 yields text only for well-formed UTF-8, and
 * removingPercentEncoding only when every escape is two hex digits and the decoded bytes form
 * UTF-8. mediaType reduces an optional Content-Type to its lower-cased type and subtype. Each data
 * function pairs an input with a validity flag and an expected result. For invalid rows the
 * expected string is empty and is never compared.
 */
#include "bodydecoder/ZVStrictText.h"

#include "tests/common/TestMain.h"

#include <QTest>

class TstStrictText : public QObject {
    Q_OBJECT
private slots:
    void utf8_data();
    void utf8();
    void percentDecoding_data();
    void percentDecoding();
    void mediaType_data();
    void mediaType();
};

void TstStrictText::utf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QByteArray("plain") << true << "plain";
    QTest::newRow("two-byte") << QByteArray("caf\xc3\xa9") << true << QString::fromUtf8("caf\xc3\xa9");
    QTest::newRow("four-byte") << QByteArray("\xf0\x9f\x98\x80") << true << QString::fromUtf8("\xf0\x9f\x98\x80");
    // NUL and other control bytes are valid UTF-8 and must come through intact. The expected
    // string is therefore built with an explicit length of 4 so the NUL is not taken as its end.
    QTest::newRow("control bytes are text") << QByteArray("a\0\x01z", 4) << true << QString::fromLatin1("a\0\x01z", 4);
    QTest::newRow("empty") << QByteArray() << true << QString();
    QTest::newRow("lone continuation") << QByteArray("a\x80") << false << QString();
    // Each invalid row breaks the UTF-8 rule named in its row name. The whole result must then be
    // absent, with no partial or substituted text.
    QTest::newRow("overlong NUL") << QByteArray("\xc0\x80") << false << QString();
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false << QString();
    QTest::newRow("cut inside a character") << QByteArray("ok\xe2\x82") << false << QString();
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false << QString();
    QTest::newRow("latin-1") << QByteArray("caf\xe9") << false << QString();
    QTest::newRow("overlong three-byte") << QByteArray("\xe0\x80\xaf") << false << QString();
    QTest::newRow("overlong four-byte") << QByteArray("\xf0\x80\x80\xaf") << false << QString();
    // The highest code point, the boundary just below the "above U+10FFFF" row, must be accepted.
    QTest::newRow("U+10FFFF") << QByteArray("\xf4\x8f\xbf\xbf") << true << QString::fromUcs4(U"\U0010FFFF", 1);
    // The bad pair follows 37 ASCII bytes, so the check must still examine bytes after a long
    // ASCII run. The next row has the same shape with a valid pair and must decode.
    QTest::newRow("bad byte after a long ASCII run")
        << QByteArray(37, 'a') + "\xc3\x28" + QByteArray(20, 'b') << false << QString();
    QTest::newRow("long valid run") << QByteArray(37, 'a') + "\xc3\xa9" + QByteArray(20, 'b') << true
                                    << QString(37, u'a') + QChar(0xe9) + QString(20, u'b');
    // A leading byte-order mark is stripped from the decoded text.
    QTest::newRow("byte-order mark is dropped") << QByteArray("\xef\xbb\xbfhi") << true << "hi";
    // Only the first is the mark; a second is the text's first character.
    QTest::newRow("U+FEFF after the byte-order mark is kept")
        << QByteArray("\xef\xbb\xbf\xef\xbb\xbfhi") << true << QStringLiteral("\ufeffhi");
    QTest::newRow("bad trailing byte") << QByteArray("\xe2\x28\xa1") << false << QString();
}

void TstStrictText::utf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(QString, text);
    const auto decoded = ZVStrictText::utf8(bytes);
    QCOMPARE(decoded.has_value(), valid);
    // Text is compared only for valid rows, so an invalid row's empty expectation is never
    // checked.
    if (valid)
        QCOMPARE(*decoded, text);
}

void TstStrictText::percentDecoding_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("output");
    QTest::newRow("no escapes") << "a b" << true << "a b";
    QTest::newRow("escaped letter") << "%41b" << true << "Ab";
    QTest::newRow("lower-case hex") << "%2b%2F" << true << "+/";
    QTest::newRow("escaped UTF-8") << "caf%C3%A9!" << true << QStringLiteral("caf\u00e9!");
    QTest::newRow("text around escapes stays") << QStringLiteral("\u00e9%20\u00e9") << true
                                               << QStringLiteral("\u00e9 \u00e9");
    QTest::newRow("not hex") << "%ZZ" << false << QString();
    // A '%' needs exactly two hex digits after it. One digit, none, or non-hex digits make the
    // whole input invalid.
    QTest::newRow("one hex digit") << "a%4" << false << QString();
    QTest::newRow("bare percent") << "100%" << false << QString();
    QTest::newRow("half a character") << "%C3" << false << QString();
    // Escapes are turned into bytes, and those bytes must be UTF-8. A lone E9 is not UTF-8, so it
    // fails just as half of a two-byte character does.
    QTest::newRow("latin-1 byte") << "%E9" << false << QString();
    // Unlike utf8, removingPercentEncoding keeps an escaped byte-order mark as text.
    QTest::newRow("escaped byte-order mark is kept") << "%EF%BB%BFk" << true << QStringLiteral("\ufeffk");
    QTest::newRow("escaped NUL") << "a%00b" << true << QString::fromLatin1("a\0b", 3);
}

void TstStrictText::percentDecoding()
{
    QFETCH(QString, input);
    QFETCH(bool, valid);
    QFETCH(QString, output);
    const auto decoded = ZVStrictText::removingPercentEncoding(input);
    QCOMPARE(decoded.has_value(), valid);
    if (valid)
        QCOMPARE(*decoded, output);
}

void TstStrictText::mediaType_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("media");
    QTest::newRow("with parameters") << true << "Application/JSON; charset=utf-8" << "application/json";
    // Leading blanks and tabs and a trailing CRLF are trimmed, and the result is lower-cased.
    QTest::newRow("blanks and breaks") << true << " \t text/HTML \r\n" << "text/html";
    QTest::newRow("empty") << true << "" << "";
    // Parameters with no type before the ';' give an empty media type.
    QTest::newRow("only parameters") << true << "; boundary=x" << "";
    QTest::newRow("absent") << false << QString() << "";
}

void TstStrictText::mediaType()
{
    QFETCH(bool, present);
    QFETCH(QString, contentType);
    QFETCH(QString, media);
    // std::optional(contentType) deduces optional<QString>, so an absent Content-Type and an empty
    // one reach mediaType as different inputs. Both expect "".
    QCOMPARE(ZVStrictText::mediaType(present ? std::optional(contentType) : std::nullopt), media);
}

ZD_REGISTER_TEST(TstStrictText)
#include "TstStrictText.moc"
