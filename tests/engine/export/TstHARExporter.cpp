// HAR entries and documents built from connection records and their captured bodies.

#include "ExportFixtures.h"
#include "TestMain.h"

#include "engine/export/ZVHARExporter.h"

#include <QJsonArray>
#include <QTest>

using zd::test::exportTunnel;
using zd::test::httpTunnel;

namespace {

// Joins each header as name=value, so a whole list can be compared with one QCOMPARE, order
// included.
QStringList flat(const QList<ZVHeaderEntry>& headers) {
    QStringList list;
    for (const ZVHeaderEntry& h : headers)
        list.append(h.name + u'=' + h.value);
    return list;
}

// Does the same for HAR name/value arrays. An item missing either member gives an empty string on
// that side.
QStringList flatPairs(const QJsonArray& array) {
    QStringList list;
    for (const QJsonValue& v : array)
        list.append(v[QStringLiteral("name")].toString() + u'=' + v[QStringLiteral("value")].toString());
    return list;
}

// Builds one HAR entry and aborts the whole run if the exporter declines the record, so callers
// can index the object without checking.
QJsonObject entryOf(const ZVTunnelInfoPtr& info, const ZVCapturedBodyPair* bodies = nullptr) {
    const std::optional<QJsonObject> entry = ZVHARExporter::harEntryFromTunnelInfo(*info, bodies);
    if (!entry)
        qFatal("record without an entry");
    return *entry;
}

// A request with a Host header and no body, reused wherever the request itself does not matter.
const QString kGet = QStringLiteral("GET /a HTTP/1.1\r\nHost: example.com\r\n\r\n");

} // namespace

// QFETCH on a std::optional<ZVCapturedBody> column needs the type registered with the meta-type
// system.
Q_DECLARE_METATYPE(std::optional<ZVCapturedBody>)

class TstHARExporter : public QObject {
    Q_OBJECT

private slots:
    void headersFromBlock_data();
    void headersFromBlock();
    void tokenTest_data();
    void tokenTest();
    void requestMethodAndURL_data();
    void requestMethodAndURL();
    void responseStatus_data();
    void responseStatus();
    void statusText_data();
    void statusText();
    void content_data();
    void content();
    void postDataAndComments_data();
    void postDataAndComments();
    void cookies_data();
    void cookies();
    void queryParams_data();
    void queryParams();
    void dates();
    void entryMembers();
    void timingsAddUpToTime_data();
    void timingsAddUpToTime();
    void documentCountsOmitted();
    void startedDateTimeStaysValid_data();
    void startedDateTimeStaysValid();
    void urlStaysAbsolute_data();
    void urlStaysAbsolute();
};

void TstHARExporter::headersFromBlock_data() {
    QTest::addColumn<QString>("block");
    QTest::addColumn<QString>("startLine");  // "<none>" when absent
    QTest::addColumn<QStringList>("headers");
    // Parsing stops at the first empty line, so "Z: ignored" after it never appears. Values are
    // trimmed, so "  1 " becomes "1".
    QTest::newRow("CRLF, order, end at empty line")
        << "GET / HTTP/1.1\r\nHost: a\r\nX-A:  1 \r\n\r\nZ: ignored" << "GET / HTTP/1.1"
        << QStringList{"Host=a", "X-A=1"};
    // Empty and blank lines before the start line are skipped, and the start line itself is
    // trimmed.
    QTest::newRow("leading empty lines") << "\r\n \r\n  GET / HTTP/1.1 \nA: b" << "GET / HTTP/1.1"
                                         << QStringList{"A=b"};
    // A blank between name and colon makes the line invalid, and it is dropped rather than
    // repaired.
    QTest::newRow("blank before colon") << "S\nName : v\nB: c" << "S" << QStringList{"B=c"};
    QTest::newRow("nothing after colon") << "S\nA:\nB:x" << "S" << QStringList{"A=", "B=x"};
    QTest::newRow("line without colon") << "S\nnocolon\nA: 1" << "S" << QStringList{"A=1"};
    // Names must pass the token test: parentheses, a non-ASCII letter and an empty name each drop
    // their line.
    QTest::newRow("name not a token") << QStringLiteral("S\nBad(n): 1\n\u00c4: 2\n: 3\nA: 1") << "S"
                                      << QStringList{"A=1"};
    // Only the first colon separates name from value, so later colons stay in the value.
    QTest::newRow("first colon splits") << "S\nA: b: c" << "S" << QStringList{"A=b: c"};
    // A continuation line is not joined to the header above; after trimming it is parsed as a
    // header of its own.
    QTest::newRow("folded line read alone") << "S\nA: 1\n\t B: 2" << "S" << QStringList{"A=1", "B=2"};
    // A line of only spaces and tabs ends the headers, just like an empty line.
    QTest::newRow("blank line ends") << "S\nA: 1\n  \t\nB: 2" << "S" << QStringList{"A=1"};
    QTest::newRow("only blanks") << " \r\n\t" << "<none>" << QStringList{};
}

void TstHARExporter::headersFromBlock() {
    QFETCH(QString, block);
    QFETCH(QString, startLine);
    QFETCH(QStringList, headers);
    // Starts as "unset" so the comparison proves headersFromBlock writes the out-parameter in
    // every case, including clearing it.
    std::optional<QString> start = QStringLiteral("unset");
    QCOMPARE(flat(ZVHARExporter::headersFromBlock(block, &start)), headers);
    QCOMPARE(start.value_or(QStringLiteral("<none>")), startLine);
}

void TstHARExporter::tokenTest_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("token");
    // Every listed mark plus letters and digits is allowed; each row below breaks exactly one
    // rule.
    QTest::newRow("marks") << "!#$%&'*+-.^_`|~aZ09" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blank") << "a b" << false;
    QTest::newRow("separator") << "a/b" << false;
    QTest::newRow("non-ASCII") << QStringLiteral("caf\u00e9") << false;
    QTest::newRow("DEL") << QStringLiteral("a\u007f") << false;
}

void TstHARExporter::tokenTest() {
    QFETCH(QString, text);
    QFETCH(bool, token);
    QCOMPARE(ZVHeaderBlock::isToken(text), token);
}

void TstHARExporter::requestMethodAndURL_data() {
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("url");
    // When the record has a host, the URL comes out absolute even though the request line carries
    // only a path.
    QTest::newRow("record URL wins") << QJsonObject{{"headerString", "PUT /p?q=1 HTTP/1.1\r\n"}} << true
                                     << "PUT" << "http://example.com/p?q=1";
    // With an empty host, the second space-separated word of the start line is returned unchanged.
    QTest::newRow("no host: second word") << QJsonObject{{"headerString", "GET /x HTTP/1.1"}, {"host", ""}}
                                          << true << "GET" << "/x";
    // Words are split on single spaces, so two blanks in a row leave an empty second word.
    QTest::newRow("two blanks: empty word") << QJsonObject{{"headerString", "GET  /x HTTP/1.1"}, {"host", ""}}
                                            << true << "GET" << "";
    // Without a header block the call returns false and leaves both out-parameters as they were.
    QTest::newRow("no block: untouched") << QJsonObject{} << false << "in" << "in";
}

void TstHARExporter::requestMethodAndURL() {
    QFETCH(QJsonObject, fields);
    QFETCH(bool, found);
    QFETCH(QString, method);
    QFETCH(QString, url);
    // Both start as "in" so the last row can show they are not overwritten on failure.
    QString m = QStringLiteral("in"), u = QStringLiteral("in");
    QCOMPARE(ZVHARExporter::requestMethod(&m, &u, *exportTunnel(1, fields)), found);
    QCOMPARE(m, method);
    QCOMPARE(u, url);
}

void TstHARExporter::responseStatus_data() {
    QTest::addColumn<QString>("response");
    QTest::addColumn<QString>("recordCode");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QString>("version");
    // A status line with only a code gives an empty statusText; the generic class text is not
    // filled in from the line.
    QTest::newRow("code alone") << "HTTP/1.1 200\r\nA: b\r\n\r\n" << "" << 200 << "" << "HTTP/1.1";
    QTest::newRow("reason kept") << "HTTP/1.1 404 Not Found\r\n" << "404" << 404 << "Not Found" << "HTTP/1.1";
    // The reason phrase is everything after the code, with inner blanks kept.
    QTest::newRow("reason blanks kept") << "HTTP/2 200 Very  Fine" << "" << 200 << "Very  Fine" << "HTTP/2";
    // Without a response block, the record's responseCode supplies the status and
    // statusTextForCode supplies the text.
    QTest::newRow("no block, record code") << QString() << "503" << 503 << "Server Error" << "";
    // An unreadable code falls back to the record's code, while the version is still taken from
    // the line.
    QTest::newRow("unreadable code, record code") << "HTTP/1.1 abc Whatever" << "201" << 201 << "OK"
                                                  << "HTTP/1.1";
    // A line not starting with HTTP gives no version, and with no record code the status ends up
    // 0.
    QTest::newRow("not HTTP, no record code") << "ICY 200 OK" << "" << 0 << "" << "";
}

void TstHARExporter::responseStatus() {
    QFETCH(QString, response);
    QFETCH(QString, recordCode);
    QFETCH(int, status);
    QFETCH(QString, statusText);
    QFETCH(QString, version);
    QJsonObject extra;
    // Only rows that give a code put responseCode on the record; an empty column means the field
    // is absent.
    if (!recordCode.isEmpty())
        extra.insert("responseCode", recordCode);
    const QJsonObject r = entryOf(httpTunnel(1, kGet, response, extra))["response"].toObject();
    QCOMPARE(r["status"].toInt(), status);
    QCOMPARE(r["statusText"].toString(), statusText);
    QCOMPARE(r["httpVersion"].toString(), version);
    // These two members have the same values in every row.
    QCOMPARE(r["redirectURL"].toString(), QString(""));
    QCOMPARE(r["headersSize"].toInt(), -1);
}

void TstHARExporter::statusText_data() {
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("text");
    // Below 200, including the -1 used for no code, there is no text. Each hundred from 200 up
    // maps to one class name.
    QTest::newRow("none") << qint64(-1) << "";
    QTest::newRow("199") << qint64(199) << "";
    QTest::newRow("200") << qint64(200) << "OK";
    QTest::newRow("299") << qint64(299) << "OK";
    QTest::newRow("300") << qint64(300) << "Redirect";
    QTest::newRow("399") << qint64(399) << "Redirect";
    QTest::newRow("400") << qint64(400) << "Client Error";
    // 404 is the one code with its own text; its neighbours 400 and 499 get the class name.
    QTest::newRow("404") << qint64(404) << "Not Found";
    QTest::newRow("499") << qint64(499) << "Client Error";
    QTest::newRow("500") << qint64(500) << "Server Error";
    // Anything from 500 up, 999 included, reads as a server error.
    QTest::newRow("999") << qint64(999) << "Server Error";
}

void TstHARExporter::statusText() {
    QFETCH(qint64, code);
    QFETCH(QString, text);
    QCOMPARE(ZVHARExporter::statusTextForCode(code), text);
}

void TstHARExporter::content_data() {
    QTest::addColumn<std::optional<ZVCapturedBody>>("body");
    QTest::addColumn<QJsonObject>("content");
    QTest::addColumn<qint64>("bodySize");
    QTest::addColumn<QString>("comment");
    const QString mime = QStringLiteral("text/plain");
    // A std::optional holding a length stands for a body left out. At exactly 524288 the length is
    // not over the per-body limit, so the note blames the export-wide cap instead.
    QTest::newRow("left out at the per-body limit")
        << std::optional<ZVCapturedBody>(quint64(524288)) << QJsonObject{{"size", 524288}, {"mimeType", mime}}
        << qint64(524288) << "body omitted: the export carries at most 67108864 bytes of bodies";
    // One byte more, and the note names the length and the per-entry limit.
    QTest::newRow("left out over the per-body limit")
        << std::optional<ZVCapturedBody>(quint64(524289)) << QJsonObject{{"size", 524289}, {"mimeType", mime}}
        << qint64(524289) << "body omitted: 524289 bytes exceeds the 524288 byte per-entry limit";
    // Valid UTF-8 goes into text as decoded characters. Size counts bytes: 7 here, though the text
    // has 6 characters.
    QTest::newRow("UTF-8 text") << std::optional<ZVCapturedBody>(QByteArray("h\xc3\xa9llo\n"))
                                << QJsonObject{{"size", 7}, {"mimeType", mime}, {"text", QStringLiteral("h\u00e9llo\n")}}
                                << qint64(7) << "";
    // The byte-order mark is decoded as U+FEFF rather than dropped.
    QTest::newRow("byte-order mark kept") << std::optional<ZVCapturedBody>(QByteArray("\xef\xbb\xbf{}"))
                                          << QJsonObject{{"size", 5}, {"mimeType", mime}, {"text", QStringLiteral("\ufeff{}")}}
                                          << qint64(5) << "";
    // A NUL byte is valid UTF-8 and stays as text.
    QTest::newRow("NUL is text") << std::optional<ZVCapturedBody>(QByteArray("a\0b", 3))
                                 << QJsonObject{{"size", 3}, {"mimeType", mime}, {"text", QString(QStringLiteral("a") + QChar(0) + "b")}}
                                 << qint64(3) << "";
    // Bytes that are not valid UTF-8 are base64-encoded, and encoding is set to base64.
    QTest::newRow("binary") << std::optional<ZVCapturedBody>(QByteArray("\xff\x00\x80", 3))
                            << QJsonObject{{"size", 3}, {"mimeType", mime}, {"encoding", "base64"}, {"text", "/wCA"}}
                            << qint64(3) << "";
    // A multi-byte sequence cut short at the end counts as invalid, so the whole body goes to
    // base64.
    QTest::newRow("cut UTF-8 sequence") << std::optional<ZVCapturedBody>(QByteArray("ab\xe2\x82"))
                                        << QJsonObject{{"size", 4}, {"mimeType", mime}, {"encoding", "base64"}, {"text", "YWLigg=="}}
                                        << qint64(4) << "";
    // UTF-8 that encodes a surrogate is rejected the same way.
    QTest::newRow("encoded surrogate") << std::optional<ZVCapturedBody>(QByteArray("\xed\xa0\x80"))
                                       << QJsonObject{{"size", 3}, {"mimeType", mime}, {"encoding", "base64"}, {"text", "7aCA"}}
                                       << qint64(3) << "";
    // Empty data and an absent body both give size 0 and no text, but bodySizeForBody tells them
    // apart: 0 against -1.
    QTest::newRow("empty data") << std::optional<ZVCapturedBody>(QByteArray())
                                << QJsonObject{{"size", 0}, {"mimeType", mime}} << qint64(0) << "";
    QTest::newRow("absent") << std::optional<ZVCapturedBody>() << QJsonObject{{"size", 0}, {"mimeType", mime}}
                            << qint64(-1) << "";
}

void TstHARExporter::content() {
    QFETCH(std::optional<ZVCapturedBody>, body);
    QFETCH(QJsonObject, content);
    QFETCH(qint64, bodySize);
    QFETCH(QString, comment);
    // Receives the omission note; it stays empty for bodies that were kept.
    QString note;
    QCOMPARE(ZVHARExporter::contentForBody(body, QStringLiteral("text/plain"), &note), content);
    QCOMPARE(note, comment);
    QCOMPARE(ZVHARExporter::bodySizeForBody(body), bodySize);
    // Without a MIME type the member is still present, as an empty string.
    QCOMPARE(ZVHARExporter::contentForBody(body, std::nullopt)["mimeType"].toString(), QString(""));
}

void TstHARExporter::postDataAndComments_data() {
    QTest::addColumn<std::optional<ZVCapturedBody>>("request");
    QTest::addColumn<std::optional<ZVCapturedBody>>("response");
    QTest::addColumn<QJsonValue>("postData");
    QTest::addColumn<QString>("comment");  // "<none>" without one
    const QString type = QStringLiteral("application/x-www-form-urlencoded");
    // A text request body becomes postData carrying the request's Content-Type and the body as
    // text.
    QTest::newRow("text body") << std::optional<ZVCapturedBody>(QByteArray("a=1"))
                               << std::optional<ZVCapturedBody>()
                               << QJsonValue(QJsonObject{{"mimeType", type}, {"text", "a=1"}}) << "<none>";
    // postData has no encoding member, so a binary body is written as base64 text with a comment
    // saying so.
    QTest::newRow("binary body: comment, no encoding member")
        << std::optional<ZVCapturedBody>(QByteArray("\xfe", 1)) << std::optional<ZVCapturedBody>()
        << QJsonValue(QJsonObject{{"mimeType", type}, {"text", "/g=="}, {"comment", "text is base64-encoded"}})
        << "<none>";
    // A left-out request body gives no postData at all. Its note goes to the entry comment with a
    // "request: " prefix.
    QTest::newRow("left-out request body: no postData")
        << std::optional<ZVCapturedBody>(quint64(600000)) << std::optional<ZVCapturedBody>()
        << QJsonValue(QJsonValue::Undefined)
        << "request: body omitted: 600000 bytes exceeds the 524288 byte per-entry limit";
    // When both bodies are left out, the two prefixed notes are joined with "; ", request first.
    QTest::newRow("both left out")
        << std::optional<ZVCapturedBody>(quint64(10)) << std::optional<ZVCapturedBody>(quint64(524289))
        << QJsonValue(QJsonValue::Undefined)
        << "request: body omitted: the export carries at most 67108864 bytes of bodies; "
           "response: body omitted: 524289 bytes exceeds the 524288 byte per-entry limit";
    // A left-out response body alone still produces the entry comment.
    QTest::newRow("response left out only")
        << std::optional<ZVCapturedBody>() << std::optional<ZVCapturedBody>(quint64(1))
        << QJsonValue(QJsonValue::Undefined)
        << "response: body omitted: the export carries at most 67108864 bytes of bodies";
}

void TstHARExporter::postDataAndComments() {
    QFETCH(std::optional<ZVCapturedBody>, request);
    QFETCH(std::optional<ZVCapturedBody>, response);
    QFETCH(QJsonValue, postData);
    QFETCH(QString, comment);
    // Bodies are passed alongside the record; the record itself carries only header text.
    const ZVCapturedBodyPair bodies{request, response};
    const QJsonObject entry = entryOf(
        httpTunnel(3, "POST /f HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n",
                   "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"),
        &bodies);
    // A QJsonValue column lets Undefined stand for a postData member that must be missing.
    QCOMPARE(entry["request"]["postData"], postData);
    QCOMPARE(entry.value("comment").toString(QStringLiteral("<none>")), comment);
    // The response mimeType comes from the response's Content-Type header in every row, whatever
    // the bodies are.
    QCOMPARE(entry["response"]["content"]["mimeType"].toString(), QString("text/html"));
}

void TstHARExporter::cookies_data() {
    QTest::addColumn<QString>("headers");
    QTest::addColumn<QJsonArray>("cookies");
    // A request-side cookie carries path "/" and an empty domain.
    const auto sent = [](const QString& name, const QString& value) {
        return QJsonObject{{"name", name}, {"value", value}, {"path", "/"}, {"domain", ""}};
    };
    // A response-side cookie adds secure and httpOnly as false, and the listed attributes then
    // override them.
    const auto set = [&sent](const QString& name, const QString& value, const QJsonObject& attributes = {}) {
        QJsonObject cookie = sent(name, value);
        cookie.insert("secure", false);
        cookie.insert("httpOnly", false);
        for (auto it = attributes.begin(); it != attributes.end(); ++it)
            cookie.insert(it.key(), it.value());
        return cookie;
    };
    // Cookie pieces without = are skipped, and blanks around name and value are trimmed.
    QTest::newRow("Cookie: pairs, pieces without = skipped")
        << "Cookie: a=1; b; c = 2" << QJsonArray{sent("a", "1"), sent("c", "2")};
    // Header and attribute names match case-insensitively. Expires is rewritten as an ISO 8601 UTC
    // string with milliseconds.
    QTest::newRow("Set-Cookie: one cookie with its attributes")
        << "set-cookie: id=5; Path=/x; domain=.a.test; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Secure; HttpOnly"
        << QJsonArray{set("id", "5", {{"path", "/x"}, {"domain", ".a.test"},
                                      {"expires", "2015-10-21T07:28:00.000Z"}, {"secure", true}, {"httpOnly", true}})};
    // The older dashed date with a two-digit year is read too, with 70 becoming 1970. Max-Age is
    // not copied to any member.
    QTest::newRow("Set-Cookie: old date form, Max-Age not a cookie")
        << "Set-Cookie: s=1; expires=Thu, 01-Jan-70 00:00:01 GMT; Max-Age=0"
        << QJsonArray{set("s", "1", {{"expires", "1970-01-01T00:00:01.000Z"}})};
    // A Set-Cookie whose first piece has no = yields no cookie. An unreadable date, a path not
    // starting with "/" and an empty Domain each leave the defaults.
    QTest::newRow("Set-Cookie: unreadable date and path left out, no pair no cookie")
        << "Set-Cookie: flag; Path=/\nSet-Cookie: t=2; Expires=soon; Path=x; Domain="
        << QJsonArray{set("t", "2")};
    // A date naming a day that does not exist is treated as unreadable.
    QTest::newRow("Set-Cookie: impossible date left out")
        << "Set-Cookie: u=3; Expires=Sat, 30 Feb 2030 10:00:00 GMT" << QJsonArray{set("u", "3")};
    // Only the first = splits name and value. Cookies follow header order, and unrelated headers
    // between them are skipped.
    QTest::newRow("first = splits, both headers in order")
        << "COOKIE: t=a=b\nX: y\nSet-Cookie: z=q=r" << QJsonArray{sent("t", "a=b"), set("z", "q=r")};
    // Only headers named exactly Cookie or Set-Cookie count.
    QTest::newRow("other headers ignored") << "Cookies: a=1\nX-Cookie: b=2" << QJsonArray{};
}

void TstHARExporter::cookies() {
    QFETCH(QString, headers);
    QFETCH(QJsonArray, cookies);
    // The "S" line is consumed as the start line, so every row's lines are parsed as headers.
    QCOMPARE(ZVHARExporter::cookiesFromHeaders(ZVHARExporter::headersFromBlock("S\n" + headers)), cookies);
}

void TstHARExporter::queryParams_data() {
    QTest::addColumn<QString>("url");  // "<absent>" for no text
    QTest::addColumn<QStringList>("params");
    // Names and values are percent-decoded, order and duplicates are kept, and an item without =
    // gets an empty value.
    QTest::newRow("decoded, in order, missing value") << "http://h/p?b=%20x&a=1&c&b=2"
                                                      << QStringList{"b= x", "a=1", "c=", "b=2"};
    // A plus sign is not turned into a blank.
    QTest::newRow("plus stays") << "http://h/?q=a+b" << QStringList{"q=a+b"};
    // Each empty item between or after ampersands becomes a pair with empty name and value.
    QTest::newRow("empty items kept") << "http://h/?a=1&&" << QStringList{"a=1", "=", "="};
    QTest::newRow("no query") << "http://h/p" << QStringList{};
    // A URL that cannot be parsed gives no parameters instead of failing.
    QTest::newRow("unparsable") << "http://[::1/?a=1" << QStringList{};
    QTest::newRow("absent") << "<absent>" << QStringList{};
}

void TstHARExporter::queryParams() {
    QFETCH(QString, url);
    QFETCH(QStringList, params);
    // Maps the "<absent>" marker to nullopt so the no-text case can share the table.
    const std::optional<QString> text = url == QLatin1String("<absent>") ? std::nullopt : std::optional(url);
    QCOMPARE(flatPairs(ZVHARExporter::queryParamsFromURL(text)), params);
}

void TstHARExporter::dates() {
    // Milliseconds are always written as three digits, and the zone as Z.
    QCOMPARE(ZVHARExporter::iso8601StringFromDate(QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC)),
             QString("2023-11-14T22:13:20.123Z"));
    const QDateTime offset = QDateTime::fromMSecsSinceEpoch(1700000000007, Qt::OffsetFromUTC, 3600 * 5);
    // A date carrying a five-hour offset is converted to UTC, so the same instant prints the same
    // as above.
    QCOMPARE(ZVHARExporter::iso8601StringFromDate(offset), QString("2023-11-14T22:13:20.007Z"));
    // An invalid date gives an empty string.
    QCOMPARE(ZVHARExporter::iso8601StringFromDate(QDateTime()), QString(""));
}

void TstHARExporter::entryMembers() {
    // "OPTIONS *" has no version word, and no response is given, so the defaults below show.
    const QJsonObject entry = entryOf(httpTunnel(42, "OPTIONS *\r\nA: b\r\n",
                                                 QString(), {{"t_start", 1.0}, {"t_end", 2.2349}}));
    // t_start is seconds after the fixture's start time, so 1.0 lands one second after 22:13:20.
    QCOMPARE(entry["startedDateTime"].toString(), QString("2023-11-14T22:13:21.000Z"));
    // time is t_end minus t_start in whole milliseconds with the fraction dropped: 1.2349 s gives
    // 1234, not 1235.
    QCOMPARE(entry["time"].toInteger(), 1234);
    // connection is the record id written as a string.
    QCOMPARE(entry["connection"].toString(), QString("42"));
    QCOMPARE(entry["cache"].toObject(), QJsonObject());
    // The whole duration goes under wait; send and receive stay 0.
    QCOMPARE(entry["timings"].toObject(), (QJsonObject{{"send", 0}, {"wait", 1234}, {"receive", 0}}));
    const QJsonObject request = entry["request"].toObject();
    QCOMPARE(request["method"].toString(), QString("OPTIONS"));
    // With no version on the request line, httpVersion defaults to HTTP/1.1.
    QCOMPARE(request["httpVersion"].toString(), QString("HTTP/1.1"));
    // Without captured bodies both sides report bodySize -1, and the request has no postData.
    QCOMPARE(request["bodySize"].toInteger(), -1);
    QCOMPARE(flatPairs(request["headers"].toArray()), QStringList{"A=b"});
    QVERIFY(!request.contains("postData"));
    QVERIFY(!entry.contains("comment"));
    QCOMPARE(entry["response"]["bodySize"].toInteger(), -1);
    // A missing response block yields an empty headers array rather than no member.
    QCOMPARE(entry["response"]["headers"].toArray(), QJsonArray());
}

// HAR 1.2: send, wait and receive are never negative and add up to the entry's time.
void TstHARExporter::timingsAddUpToTime_data() {
    QTest::addColumn<double>("tEnd");
    QTest::addColumn<qint64>("time");
    // 12.0 lands 1.5 s after the fixture's start.
    QTest::newRow("closed") << 12.0 << qint64(1500);
    // Less than a millisecond rounds down to 0, and the phases must then sum to 0 too.
    QTest::newRow("under a millisecond") << 10.5004 << qint64(0);
}

void TstHARExporter::timingsAddUpToTime() {
    QFETCH(double, tEnd);
    QFETCH(qint64, time);
    const QJsonObject entry = entryOf(httpTunnel(1, kGet, QString(), {{"t_end", tEnd}}));
    QCOMPARE(entry["time"].toInteger(), time);
    const QJsonObject timings = entry["timings"].toObject();
    qint64 sum = 0;
    for (const char* phase : {"send", "wait", "receive"}) {
        // Each phase must be a non-negative JSON number; the phase name labels a failure.
        QVERIFY2(timings[phase].isDouble() && timings[phase].toDouble() >= 0, phase);
        sum += timings[phase].toInteger();
    }
    QCOMPARE(sum, time);
}

void TstHARExporter::documentCountsOmitted() {
    // Even with no records, the log carries version, creator and an empty entries array, but no
    // comment.
    const QJsonObject empty = ZVHARExporter::harFromTunnelInfos({}, {})["log"].toObject();
    QCOMPARE(empty["version"].toString(), QString("1.2"));
    QCOMPARE(empty["creator"].toObject(), (QJsonObject{{"name", "ZeltoDashboard"}, {"version", "1.0"}}));
    QCOMPARE(empty["entries"].toArray(), QJsonArray());
    QVERIFY(!empty.contains("comment"));

    // The middle record, built with type 4 and no request, is left out and counted in the log
    // comment.
    const QList<ZVTunnelInfoPtr> three{httpTunnel(1, kGet), exportTunnel(2, {{"type", 4}}), httpTunnel(3, kGet)};
    const QJsonObject log = ZVHARExporter::harFromTunnelInfos(three, {})["log"].toObject();
    const QJsonArray entries = log["entries"].toArray();
    // Entries keep the input order of the records that were kept.
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0]["connection"].toString(), QString("1"));
    QCOMPARE(entries[1]["connection"].toString(), QString("3"));
    QCOMPARE(log["comment"].toString(), QString("1 connection(s) omitted: no HTTP request was captured for them"));
}

void TstHARExporter::startedDateTimeStaysValid_data() {
    QTest::addColumn<double>("tStart");
    QTest::addColumn<QString>("date");
    QTest::newRow("ordinary") << 0.25 << "2023-11-14T22:13:20.250Z";
    // Start times past the range of a date are clamped to the last millisecond of year 9999.
    QTest::newRow("beyond year 9999") << 1e15 << "9999-12-31T23:59:59.999Z";
    // Even 1e300 seconds, far past what a millisecond count can hold, clamps the same way.
    QTest::newRow("beyond any clock") << 1e300 << "9999-12-31T23:59:59.999Z";
    // Negative times before year 1 clamp to its first instant.
    QTest::newRow("before year 1") << -1e14 << "0001-01-01T00:00:00.000Z";
}

void TstHARExporter::startedDateTimeStaysValid() {
    QFETCH(double, tStart);
    QFETCH(QString, date);
    // t_end 0 lies before each start, yet time must not come out negative.
    const QJsonObject entry = entryOf(httpTunnel(1, kGet, QString(), {{"t_start", tStart}, {"t_end", 0}}));
    QCOMPARE(entry["startedDateTime"].toString(), date);
    QVERIFY(entry["time"].toInteger() >= 0);
}

void TstHARExporter::urlStaysAbsolute_data() {
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<QString>("url");
    QTest::newRow("Host header") << QJsonObject{{"host", ""}, {"headerString", "GET /x?q=1 HTTP/1.1\r\nHost: a.test:8080\r\n"}}
                                 << "http://a.test:8080/x?q=1";
    // Type 2 gives an https scheme. Without a Host header, the server address stands in as host.
    QTest::newRow("HTTPS, server address") << QJsonObject{{"host", ""}, {"type", 2}, {"ipAddr", "10.0.0.1"},
                                                          {"headerString", "GET /y HTTP/1.1\r\n"}}
                                           << "https://10.0.0.1/y";
    // An IPv6 address is put in brackets in the URL.
    QTest::newRow("IPv6 server address") << QJsonObject{{"host", ""}, {"ipAddr", "::1"}, {"headerString", "GET /y HTTP/1.1\r\n"}}
                                         << "http://[::1]/y";
    // With no host anywhere, the host "invalid" keeps the URL absolute.
    QTest::newRow("no host anywhere") << QJsonObject{{"host", ""}, {"headerString", "GET /z HTTP/1.1\r\n"}}
                                      << "http://invalid/z";
    // A Host value containing a blank is rejected and treated as no host.
    QTest::newRow("unusable Host header") << QJsonObject{{"host", ""}, {"headerString", "GET /z HTTP/1.1\r\nHost: a b\r\n"}}
                                          << "http://invalid/z";
    // A CONNECT target in authority form becomes the host and port, with path "/".
    QTest::newRow("authority target") << QJsonObject{{"host", ""}, {"headerString", "CONNECT a.test:443 HTTP/1.1\r\nHost: a.test:443\r\n"}}
                                      << "http://a.test:443/";
    // An already encoded absolute target is decoded and encoded again, ending as it began.
    QTest::newRow("decoded blank encoded again") << QJsonObject{{"host", "b.test"}, {"headerString", "GET http://b.test/a%20b?q=x%20y HTTP/1.1\r\n"}}
                                                 << "http://b.test/a%20b?q=x%20y";
    // Non-ASCII characters and "|" are percent-encoded as their UTF-8 bytes.
    QTest::newRow("non-ASCII path encoded") << QJsonObject{{"headerString", QStringLiteral("GET /caf\u00e9|x HTTP/1.1\r\n")}}
                                            << "http://example.com/caf%C3%A9%7Cx";
    // A no-break space does not split the request line; it stays in the target and is encoded.
    QTest::newRow("relative target with blank") << QJsonObject{{"host", ""}, {"headerString", "GET /a\u00a0b HTTP/1.1\r\nHost: h.test\r\n"}}
                                                << "http://h.test/a%C2%A0b";
    // An absolute target is used as it stands, even when the Host header names another host.
    QTest::newRow("absolute stays") << QJsonObject{{"host", ""}, {"headerString", "GET http://b.test/p HTTP/1.1\r\nHost: c\r\n"}}
                                    << "http://b.test/p";
}

void TstHARExporter::urlStaysAbsolute() {
    QFETCH(QJsonObject, fields);
    QFETCH(QString, url);
    const QJsonObject request = entryOf(exportTunnel(1, fields))["request"].toObject();
    QCOMPARE(request["url"].toString(), url);
    // Every row has at most one query parameter, so a '?' means exactly one queryString item.
    QCOMPARE(request["queryString"].toArray().size(), url.contains(u'?') ? 1 : 0);
}

ZD_REGISTER_TEST(TstHARExporter)
#include "TstHARExporter.moc"
