/*
 * Tests the HTTP body extractor, which takes raw bytes plus a request-or-response flag and returns
 * a type code with body bytes. Rows cover Content-Length, chunked coding, bodies cut short,
 * pipelined messages, an 80 KiB header bound and input that is not HTTP at all. Going by the rows,
 * 2 pairs with a completed message and 1 with a body cut short. 0 pairs with input handed back
 * whole, or with nothing when the headers never finish. A second test drives a parser object
 * directly and counts how often its callback fires for two messages.
 */
#include "bodydecoder/ZVHTTPDataParser.h"

#include "tests/common/TestMain.h"

#include <QTest>

class TstHTTPDataParser : public QObject {
    Q_OBJECT
private slots:
    void extracts_data();
    void extracts();
    void completesExactlyOnce();
};

namespace {

// Builds one header line whose value is valueLength 'v' bytes, so a row can put the header block
// just over or under 80 KiB.
QByteArray header(const char* name, qsizetype valueLength)
{
    return QByteArray(name) + ": " + QByteArray(valueLength, 'v') + "\r\n";
}

} // namespace

void TstHTTPDataParser::extracts_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("response");
    QTest::addColumn<qint64>("type");
    QTest::addColumn<QByteArray>("data");

    const QByteArray json = "{\"a\":[1,2]}";
    // Thirteen bytes, matching the Content-Length of 13 below. The parser must hand them back
    // exactly and not inflate them.
    const QByteArray gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x4b\x04\x00", 13);

    QTest::newRow("GET without body completes at its headers")
        << QByteArray("GET /x HTTP/1.1\r\nHost: example.test\r\n\r\n") << false << 2ll << QByteArray();
    QTest::newRow("POST with Content-Length")
        << QByteArray("POST /f HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\na=1") << false << 2ll
        << QByteArray("a=1");
    // The second chunk's size line carries an extension after ';', which must be skipped. The
    // trailer after the zero-size chunk is not part of the body.
    QTest::newRow("chunked response is de-chunked")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\nTrailer: x\r\n\r\n")
        << true << 2ll << QByteArray("hello world");
    QTest::newRow("Content-Length cuts trailing bytes")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA") << true << 2ll
        << QByteArray("hello");
    QTest::newRow("body cut short")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n") + QByteArray(40, 'b') << true
        << 1ll << QByteArray(40, 'b');
    // The second chunk declares hex 10, which is 16 bytes, but only "abc" follows. The result
    // keeps "hello" plus "abc" and drops to type 1.
    QTest::newRow("chunk cut short")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n10\r\nabc")
        << true << 1ll << QByteArray("helloabc");
    // ZZ is not a hex size. The five body bytes already read are kept, and the type is 1 rather
    // than 0.
    QTest::newRow("bad chunk size after a body byte keeps the bytes")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nZZ\r\n")
        << true << 1ll << QByteArray("hello");
    // With neither a length nor chunking, a response body runs to the end of the input, embedded
    // CRLF included.
    QTest::newRow("response read to end of input")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nall of\r\nit") << true << 2ll
        << QByteArray("all of\r\nit");
    QTest::newRow("204 has no body")
        << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << true << 2ll << QByteArray();
    QTest::newRow("Content-Length 0") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
                                      << true << 2ll << QByteArray();
    QTest::newRow("gzip body stays encoded")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 13\r\n\r\n") + gzip
        << true << 2ll << gzip;
    // Of two back-to-back responses only the first is extracted, so "two" is dropped.
    QTest::newRow("pipelined: first message only")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none"
                      "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\ntwo")
        << true << 2ll << QByteArray("one");
    QTest::newRow("bare JSON to a request parser") << json << false << 0ll << json;
    QTest::newRow("bare JSON to a response parser") << json << true << 0ll << json;
    QTest::newRow("binary bytes")
        << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << true << 0ll << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10);
    // A request line fed to a response parser counts as no HTTP, so type 0 returns the input
    // unchanged.
    QTest::newRow("a request to a response parser")
        << QByteArray("GET / HTTP/1.1\r\n\r\n") << true << 0ll << QByteArray("GET / HTTP/1.1\r\n\r\n");
    QTest::newRow("headers cut before the blank line")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/pl") << true << 0ll << QByteArray();
    // The end-of-input call fails on the missing body; that failure does not make the input a
    // bare body.
    QTest::newRow("ends right after the headers, body expected")
        << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\n") << false << 0ll
        << QByteArray();
    QTest::newRow("empty input") << QByteArray() << true << 0ll << QByteArray();
    {
        // An 81 KiB header value pushes the block over 80 KiB, giving type 0 and the whole input
        // back. The 79 KiB row stays under the bound and parses normally.
        const QByteArray over = "HTTP/1.1 200 OK\r\n" + header("X-Big", 81 * 1024) +
                                "Content-Length: 2\r\n\r\nok";
        QTest::newRow("headers over 80 KiB are no HTTP") << over << true << 0ll << over;
        const QByteArray under = "HTTP/1.1 200 OK\r\n" + header("X-Big", 79 * 1024) +
                                 "Content-Length: 2\r\n\r\nok";
        QTest::newRow("headers under 80 KiB") << under << true << 2ll << QByteArray("ok");
    }
}

void TstHTTPDataParser::extracts()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, response);
    QFETCH(qint64, type);
    QFETCH(QByteArray, data);

    const ZVHTTPDataParser::Result result = ZVHTTPDataParser::extract(input, response);
    QCOMPARE(result.type, type);
    QCOMPARE(result.data, data);
}

void TstHTTPDataParser::completesExactlyOnce()
{
    // Two complete messages in one input: the second message-complete must not call again.
    int calls = 0;
    QByteArray seen;
    {
        // The constructor argument 0 is used as it stands. This test feeds parserData with a
        // callback instead of calling extract.
        ZVHTTPDataParser parser(0);
        parser.parserData("GET /a HTTP/1.1\r\nHost: h\r\n\r\nGET /b HTTP/1.1\r\nHost: h\r\n\r\n",
                          [&](qint64 type, const QByteArray& data) {
                              ++calls;
                              QCOMPARE(type, 2ll);
                              seen = data;
                          });
        // The count is checked inside the scope and again after it. Neither the second message nor
        // the parser's destruction may fire the callback a second time.
        QCOMPARE(calls, 1);
    }
    QCOMPARE(calls, 1);
    // The first GET has no body, so the single call carried empty data.
    QVERIFY(seen.isEmpty());
}

ZD_REGISTER_TEST(TstHTTPDataParser)
#include "TstHTTPDataParser.moc"
