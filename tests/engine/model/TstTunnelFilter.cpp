/*
 * Data-driven tests of ZVTunnelFilter::matchesTunnel on records that the tunnelFrom fixture builds
 * from JSON objects. Each row carries a Setup callback that sets some criteria on a default
 * filter, a record, and the expected answer; matches() also checks that a default filter keeps the
 * record. Helpers build plain HTTP records with a request line and status code, responses with one
 * Content-Type line, and closed TCP records of a chosen duration. The other tests cover
 * isDefault(), reset(), and copies that change independently.
 */
#include "ModelFixtures.h"
#include "TestMain.h"

#include "engine/model/ZVTunnelFilter.h"
#include "engine/model/ZVTunnelInfo.h"

#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

using zd::test::tunnelFrom;

namespace {

using Setup = std::function<void(ZVTunnelFilter&)>;

// Type 1 record for a.example:80. The header is the request line, a Host line and a blank line,
// and the status code is given as text, defaulting to "200".
QJsonObject httpRecord(const QString& requestLine, const QString& code = QStringLiteral("200")) {
    return {{"type", 1}, {"host", "a.example"}, {"port", 80},
            {"headerString", requestLine + QStringLiteral("\r\nHost: a.example\r\n\r\n")},
            {"responseCode", code}};
}

// A null argument leaves the Content-Type line out entirely; callers pass QString() to get a
// response with no content type.
QJsonObject withResponse(const QString& contentTypeLine) {
    QString header = QStringLiteral("HTTP/1.1 200 OK\r\n");
    if (!contentTypeLine.isNull())
        header += contentTypeLine + QStringLiteral("\r\n");
    return {{"type", 1}, {"host", "a.example"}, {"responseHeader", header + QStringLiteral("\r\n")},
            {"responseCode", "200"}};
}

QJsonObject closedAfter(double seconds) {
    // A start of 1 s keeps end - start equal to the wanted duration for these values.
    return {{"type", 4}, {"t_start", 1.0}, {"t_end", 1.0 + seconds}, {"closeReason", 2}};
}

} // namespace

// Registers the std::function type with Qt's metatype system, so it can be a QTest column and come
// back through QFETCH.
Q_DECLARE_METATYPE(Setup)

class TstTunnelFilter : public QObject {
    Q_OBJECT

private slots:
    void matches_data();
    void matches();
    void defaultAndReset();
    void isDefault_data();
    void isDefault();
    void copiesAreIndependent();
};

void TstTunnelFilter::matches_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<bool>("passes");

    const Setup getOnly = [](ZVTunnelFilter& f) { f.setMethods(ZVTunnelFilter::kMethodGET); };
    const Setup postOnly = [](ZVTunnelFilter& f) { f.setMethods(ZVTunnelFilter::kMethodPOST); };
    const Setup connectOnly = [](ZVTunnelFilter& f) { f.setMethods(ZVTunnelFilter::kMethodCONNECT); };
    // An HTTPS record (type 2) whose only request line is CONNECT.
    const QJsonObject connectRecord{{"type", 2}, {"host", "a.example"}, {"port", 443},
                                    {"headerString", "CONNECT a.example:443 HTTP/1.1\r\n\r\n"}};
    // The plain side is still CONNECT, but the decrypted side is a GET, which is what the GET rows
    // below read.
    const QJsonObject decryptedGet{{"type", 2}, {"SSLHost", "a.example"}, {"host", "a.example"},
                                   {"headerString", "CONNECT a.example:443 HTTP/1.1\r\n\r\n"},
                                   {"SSLHeaderString", "GET /x HTTP/1.1\r\n\r\n"}};
    // Type 2 with no request line at all. It passes CONNECT but not GET.
    const QJsonObject bareHttps{{"type", 2}, {"host", "a.example"}};
    QTest::newRow("GET: CONNECT request fails") << getOnly << connectRecord << false;
    QTest::newRow("GET: decrypted GET passes") << getOnly << decryptedGet << true;
    QTest::newRow("GET: HTTPS without request line fails") << getOnly << bareHttps << false;
    QTest::newRow("CONNECT: HTTPS without request line passes") << connectOnly << bareHttps << true;
    QTest::newRow("CONNECT: CONNECT request passes") << connectOnly << connectRecord << true;
    // A type 1 record with no request line does not count as CONNECT.
    QTest::newRow("CONNECT: plain HTTP without request line fails") << connectOnly << QJsonObject{{"type", 1}} << false;
    QTest::newRow("POST: plain TCP fails") << postOnly << QJsonObject{{"type", 4}} << false;
    QTest::newRow("POST: TRACE fails") << postOnly << httpRecord("TRACE / HTTP/1.1") << false;
    // 255 sets the eight low method bits, and TRACE still matches none of them.
    QTest::newRow("all bits: TRACE still fails")
        << Setup([](ZVTunnelFilter& f) { f.setMethods(255); }) << httpRecord("TRACE / HTTP/1.1") << false;
    // Method names are compared without regard to case.
    QTest::newRow("POST: lower-case post passes") << postOnly << httpRecord("post /f HTTP/1.1") << true;
    // 256 is the first bit above the eight that 255 covers. Set alone, it keeps nothing, and the
    // same holds for the out-of-table status, state and content bits below.
    QTest::newRow("bit outside the table keeps nothing")
        << Setup([](ZVTunnelFilter& f) { f.setMethods(256); }) << httpRecord("GET / HTTP/1.1") << false;
    QTest::newRow("status bit outside the table keeps nothing")
        << Setup([](ZVTunnelFilter& f) { f.setStatusCodes(32); }) << httpRecord("GET / HTTP/1.1", "600") << false;
    QTest::newRow("state bit outside the table keeps nothing")
        << Setup([](ZVTunnelFilter& f) { f.setTrafficStatuses(8); })
        << QJsonObject{{"t_start", 1.0}, {"t_end", 2.0}, {"closeReason", 2}} << false;
    QTest::newRow("content bit outside the table keeps nothing")
        << Setup([](ZVTunnelFilter& f) { f.setContentTypes(64); }) << QJsonObject{} << false;

    const Setup twoXX = [](ZVTunnelFilter& f) { f.setStatusCodes(ZVTunnelFilter::kStatus2xx); };
    // The 2xx range is 200..299, inclusive at both ends. A missing code fails, "OK" reads as code
    // 0 and fails, and 600 lies beyond 5xx.
    QTest::newRow("2xx: no response fails") << twoXX << QJsonObject{{"type", 1}} << false;
    QTest::newRow("2xx: code 0 fails") << twoXX << httpRecord("GET / HTTP/1.1", "OK") << false;
    QTest::newRow("2xx: code 600 fails") << twoXX << httpRecord("GET / HTTP/1.1", "600") << false;
    QTest::newRow("2xx: 204 passes") << twoXX << httpRecord("GET / HTTP/1.1", "204") << true;
    QTest::newRow("2xx: 299 passes") << twoXX << httpRecord("GET / HTTP/1.1", "299") << true;
    QTest::newRow("2xx: 300 fails") << twoXX << httpRecord("GET / HTTP/1.1", "300") << false;
    // OR-ing bits accepts a code in either range, so 101 passes through the 1xx bit.
    QTest::newRow("1xx and 5xx: 101 passes")
        << Setup([](ZVTunnelFilter& f) { f.setStatusCodes(ZVTunnelFilter::kStatus1xx | ZVTunnelFilter::kStatus5xx); })
        << httpRecord("GET / HTTP/1.1", "101") << true;
    QTest::newRow("5xx: 599 passes")
        << Setup([](ZVTunnelFilter& f) { f.setStatusCodes(ZVTunnelFilter::kStatus5xx); })
        << httpRecord("GET / HTTP/1.1", "599") << true;

    const Setup suspended = [](ZVTunnelFilter& f) { f.setTrafficStatuses(ZVTunnelFilter::kTrafficSuspend); };
    // With an end time, close reason 1 counts as Suspend and close reason 2 does not; with no end
    // time, close reason 1 counts as Active.
    QTest::newRow("Suspend: manual close passes")
        << suspended << QJsonObject{{"t_start", 1.0}, {"t_end", 2.0}, {"closeReason", 1}} << true;
    QTest::newRow("Suspend: completed fails")
        << suspended << QJsonObject{{"t_start", 1.0}, {"t_end", 2.0}, {"closeReason", 2}} << false;
    QTest::newRow("Active: open passes")
        << Setup([](ZVTunnelFilter& f) { f.setTrafficStatuses(ZVTunnelFilter::kTrafficActive); })
        << QJsonObject{{"t_start", 1.0}, {"closeReason", 1}} << true;

    // Captures the text as given and decodes it as UTF-8 when the setup runs.
    const auto search = [](const char* text) {
        return Setup([text](ZVTunnelFilter& f) { f.setHostPattern(QString::fromUtf8(text)); });
    };
    // The search is a case-insensitive substring match over the record's shown texts: protocol
    // name, server host:port, process name, bundle id, policy and rule.
    QTest::newRow("search: -- matches a record without host") << search("--") << QJsonObject{{"type", 4}} << true;
    QTest::newRow("search: -- does not match a host") << search("--") << QJsonObject{{"host", "a"}, {"port", 1}} << false;
    QTest::newRow("search: protocol name in any case") << search("hTTpS") << bareHttps << true;
    QTest::newRow("search: server port") << search("a.example:443") << connectRecord << true;
    // "2001:DB8::1" shows as "[2001:db8::1]:443", so the search text "[2001:db8" is a prefix of
    // it.
    QTest::newRow("search: IPv6 server in brackets")
        << search("[2001:db8") << QJsonObject{{"host", "2001:DB8::1"}, {"port", 443}} << true;
    QTest::newRow("search: process name") << search("CURL") << QJsonObject{{"processName", "curl"}} << true;
    QTest::newRow("search: bundle id") << search("example.mail") << QJsonObject{{"bundleIdentifier", "com.example.mail"}} << true;
    QTest::newRow("search: policy") << search("stream") << QJsonObject{{"policyName", "Streaming"}} << true;
    QTest::newRow("search: rule") << search("suffix") << QJsonObject{{"ruleInfo", "DOMAIN-SUFFIX,x"}} << true;
    QTest::newRow("search: no field matches")
        << search("zzz") << QJsonObject{{"host", "a"}, {"processName", "curl"}, {"type", 1}} << false;

    const auto durations = [](double low, double high) {
        return Setup([low, high](ZVTunnelFilter& f) { f.setMinDuration(low); f.setMaxDuration(high); });
    };
    // Both duration bounds are inclusive: 0.1 s and 1.0 s both pass the range 0.1 to 1 s.
    QTest::newRow("0.1 to 1 s: 0.1 passes") << durations(0.1, 1) << closedAfter(0.1) << true;
    QTest::newRow("0.1 to 1 s: 1.0 passes") << durations(0.1, 1) << closedAfter(1.0) << true;
    QTest::newRow("0.1 to 1 s: 1.5 fails") << durations(0.1, 1) << closedAfter(1.5) << false;
    QTest::newRow("1 to 5 s: 1.0 passes") << durations(1, 5) << closedAfter(1.0) << true;
    // 4 s fails because of the minimum of 5 s.
    QTest::newRow("above 5 s: 4 fails") << durations(5, 0) << closedAfter(4.0) << false;
    QTest::newRow("below 0.1 s: 0.05 passes") << durations(0, 0.1) << closedAfter(0.05) << true;

    const auto sizes = [](qint64 low, qint64 high) {
        return Setup([low, high](ZVTunnelFilter& f) { f.setMinSize(low); f.setMaxSize(high); });
    };
    // Size is rx + tx, and both bounds are inclusive: 1000 + 24 = 1024 passes, 1023 fails, 102400
    // passes and 102401 fails.
    QTest::newRow("1 KB to 100 KB: 1000 + 24 passes") << sizes(1024, 102400) << QJsonObject{{"rx", 1000}, {"tx", 24}} << true;
    QTest::newRow("1 KB to 100 KB: 1023 fails") << sizes(1024, 102400) << QJsonObject{{"rx", 1000}, {"tx", 23}} << false;
    QTest::newRow("1 KB to 100 KB: 102400 passes") << sizes(1024, 102400) << QJsonObject{{"rx", 102400}} << true;
    QTest::newRow("1 KB to 100 KB: 102401 fails") << sizes(1024, 102400) << QJsonObject{{"tx", 102401}} << false;
    QTest::newRow("negative bound filters nothing") << sizes(-5, 0) << QJsonObject{} << true;
    // rx is INT64_MAX, so adding tx = 10 in 64-bit arithmetic would wrap negative. The row
    // requires the record to fail the 1000-byte maximum anyway.
    QTest::newRow("huge sizes do not wrap")
        << sizes(0, 1000) << QJsonObject{{"rx", "9223372036854775807"}, {"tx", 10}} << false;

    // The plain CONNECT record has no decrypted side and fails; decryptedGet passes.
    QTest::newRow("only decrypted: plain fails")
        << Setup([](ZVTunnelFilter& f) { f.setOnlyMitMIntercepted(true); }) << connectRecord << false;
    QTest::newRow("only decrypted: decrypted passes")
        << Setup([](ZVTunnelFilter& f) { f.setOnlyMitMIntercepted(true); }) << decryptedGet << true;
    const Setup modified = [](ZVTunnelFilter& f) { f.setOnlyModified(true); };
    // Either a modified SSL response or a modified body (here the number 1) counts; hasReceive
    // alone does not.
    QTest::newRow("only modified: response header") << modified << QJsonObject{{"SSLResponseModified", true}} << true;
    QTest::newRow("only modified: body") << modified << QJsonObject{{"bodyModified", 1}} << true;
    QTest::newRow("only modified: untouched") << modified << QJsonObject{{"hasReceive", true}} << false;
    const Setup answered = [](ZVTunnelFilter& f) { f.setOnlyWithResponse(true); };
    // Passing needs a non-zero response code: "x" reads as 0, and a TCP record has no code.
    QTest::newRow("with response: 200") << answered << httpRecord("GET / HTTP/1.1") << true;
    QTest::newRow("with response: code 0") << answered << httpRecord("GET / HTTP/1.1", "x") << false;
    QTest::newRow("with response: TCP") << answered << QJsonObject{{"type", 4}} << false;

    const auto types = [](quint64 mask) { return Setup([mask](ZVTunnelFilter& f) { f.setContentTypes(mask); }); };
    const QJsonObject html = withResponse("Content-Type: text/html; charset=utf-8");
    const QJsonObject xhtml = withResponse("Content-Type: application/xhtml+xml");
    const QJsonObject octets = withResponse("content-type: application/octet-stream");
    const QJsonObject noType = withResponse(QString());
    // "text/html" with a charset parameter sets both the HTML and Text bits, so one type can match
    // several bits.
    QTest::newRow("html passes HTML") << types(ZVTunnelFilter::kContentHTML) << html << true;
    QTest::newRow("html passes Text") << types(ZVTunnelFilter::kContentText) << html << true;
    // "application/xhtml+xml" counts as HTML, not XML, while "rss+XML" counts as XML, with case
    // ignored.
    QTest::newRow("xhtml passes HTML") << types(ZVTunnelFilter::kContentHTML) << xhtml << true;
    QTest::newRow("xhtml fails XML") << types(ZVTunnelFilter::kContentXML) << xhtml << false;
    QTest::newRow("xml passes XML") << types(ZVTunnelFilter::kContentXML)
                                    << withResponse("Content-Type: application/rss+XML") << true;
    QTest::newRow("json passes JSON") << types(ZVTunnelFilter::kContentJSON)
                                      << withResponse("Content-Type: application/problem+json") << true;
    QTest::newRow("image passes Image") << types(ZVTunnelFilter::kContentImage)
                                        << withResponse("Content-Type: image/webp") << true;
    // 63 sets every content bit, since 64 is outside the table. application/octet-stream still
    // matches none, Binary included; Binary matches a missing content type instead.
    QTest::newRow("octet stream passes no bit") << types(63) << octets << false;
    QTest::newRow("no content type passes Binary") << types(ZVTunnelFilter::kContentBinary) << noType << true;
    QTest::newRow("no content type fails the others") << types(31) << noType << false;
    QTest::newRow("no response passes Binary") << types(ZVTunnelFilter::kContentBinary) << QJsonObject{} << true;
    // A Content-Type header with only blanks as its value counts as missing.
    QTest::newRow("empty first content-type passes Binary")
        << types(ZVTunnelFilter::kContentBinary) << withResponse("Content-Type:   ") << true;
    // The plain response has no content type, so the one in the decrypted response is used.
    QTest::newRow("decrypted type read when plain has none") << types(ZVTunnelFilter::kContentJSON)
        << QJsonObject{{"responseHeader", "HTTP/1.1 200 Connection established\r\n\r\n"},
                       {"SSLResponseHeader", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n"}}
        << true;

    // All criteria set together must hold at once; the search "a.example" matches the server text.
    QTest::newRow("several criteria, all met")
        << Setup([](ZVTunnelFilter& f) {
               f.setMethods(ZVTunnelFilter::kMethodGET);
               f.setStatusCodes(ZVTunnelFilter::kStatus2xx);
               f.setHostPattern("a.example");
               f.setContentTypes(ZVTunnelFilter::kContentText);
           })
        << [] {
               QJsonObject o = httpRecord("GET /x HTTP/1.1");
               o.insert("responseHeader", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n");
               return o;
           }()
        << true;
}

void TstTunnelFilter::matches() {
    QFETCH(Setup, setup);
    QFETCH(QJsonObject, record);
    QFETCH(bool, passes);
    ZVTunnelFilter filter;
    setup(filter);
    const auto info = tunnelFrom(record);
    QVERIFY(info);
    QCOMPARE(filter.matchesTunnel(*info), passes);
    // The cleared filter keeps every record.
    QVERIFY(ZVTunnelFilter().matchesTunnel(*info));
}

// Each setter moves the filter off default, and reset() brings back zero masks, a null search, a
// zero maximum size and every flag off.
void TstTunnelFilter::defaultAndReset() {
    ZVTunnelFilter filter;
    QVERIFY(filter.isDefault());
    filter.setMethods(3);
    filter.setStatusCodes(2);
    filter.setTrafficStatuses(4);
    filter.setContentTypes(1);
    filter.setHostPattern("x");
    filter.setMinDuration(1);
    filter.setMaxDuration(2);
    filter.setMinSize(3);
    filter.setMaxSize(4);
    filter.setOnlyMitMIntercepted(true);
    filter.setOnlyModified(true);
    filter.setOnlyWithResponse(true);
    QVERIFY(!filter.isDefault());
    filter.reset();
    QVERIFY(filter.isDefault());
    QCOMPARE(filter.methods(), 0u);
    QVERIFY(filter.hostPattern().isNull());
    QCOMPARE(filter.maxSize(), 0);
    QVERIFY(!filter.onlyWithResponse());
}

void TstTunnelFilter::isDefault_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<bool>("isDefault");
    // An empty search text still counts as default.
    QTest::newRow("empty search text") << Setup([](ZVTunnelFilter& f) { f.setHostPattern(""); }) << true;
    // Not default, even though a negative minimum filters nothing in the matches rows.
    QTest::newRow("negative minimum size") << Setup([](ZVTunnelFilter& f) { f.setMinSize(-5); }) << false;
    QTest::newRow("NaN duration") << Setup([](ZVTunnelFilter& f) {
        f.setMaxDuration(std::numeric_limits<double>::quiet_NaN());
    }) << false;
    // A bit outside the table keeps the filter from counting as default, even though that bit
    // matches no method.
    QTest::newRow("bit outside the table") << Setup([](ZVTunnelFilter& f) { f.setMethods(256); }) << false;
    QTest::newRow("only with response") << Setup([](ZVTunnelFilter& f) { f.setOnlyWithResponse(true); }) << false;
}

void TstTunnelFilter::isDefault() {
    QFETCH(Setup, setup);
    QFETCH(bool, isDefault);
    ZVTunnelFilter filter;
    setup(filter);
    QCOMPARE(filter.isDefault(), isDefault);
}

// Each write to the copy must leave the original's search text and method mask as they were.
void TstTunnelFilter::copiesAreIndependent() {
    ZVTunnelFilter original;
    original.setHostPattern("first");
    original.setMethods(ZVTunnelFilter::kMethodGET);
    ZVTunnelFilter copy = original;
    copy.setHostPattern("second");
    copy.setMethods(ZVTunnelFilter::kMethodPOST);
    QCOMPARE(original.hostPattern(), QStringLiteral("first"));
    QCOMPARE(original.methods(), ZVTunnelFilter::kMethodGET);
    QCOMPARE(copy.hostPattern(), QStringLiteral("second"));
}

ZD_REGISTER_TEST(TstTunnelFilter)
#include "TstTunnelFilter.moc"
