/*
 * Checks the HTTP views that ZVTunnelInfo derives from a connection record: the first line of a
 * header, which request and response header texts are chosen, method, path, URL, labelled header
 * texts, content type, timing phases and styled timing text. Each test builds a record from a JSON
 * object with tunnelFrom and compares one accessor with the value expected for that row. Most
 * tests are data-driven. Where an expected column is empty, the accessor must return a null
 * QString, not merely an empty one.
 */
#include "ModelFixtures.h"
#include "TestMain.h"

#include "engine/model/ZVTunnelInfo.h"

#include <QTest>

using zd::test::tunnelFrom;

namespace {

// Each of the four request header fields gets a text with its own method and path, so a row can
// tell from the chosen block which field won.
const QString kPlain = QStringLiteral("GET /plain HTTP/1.1\r\nHost: a\r\n\r\n");
const QString kModified = QStringLiteral("GET /modified HTTP/1.1\r\nHost: a\r\nX: 1\r\n\r\n");
const QString kSSL = QStringLiteral("POST /ssl HTTP/1.1\r\nHost: a\r\n\r\n");
const QString kSSLModified = QStringLiteral("PUT /ssl-modified HTTP/1.1\r\nHost: a\r\n\r\n");
// The text starts with a line break, so its first line is empty; rows use it to show that such a
// block is passed over.
const QString kLeadingBreak = QStringLiteral("\r\nGET /x HTTP/1.1\r\n");

} // namespace

// Slots ending in _data fill QTest rows, and QtTest runs the slot of the same name once for each
// of those rows.
class TstTunnelHttpViews : public QObject {
    Q_OBJECT

private slots:
    void firstLineOfHeader_data();
    void firstLineOfHeader();
    void requestBlockPrecedence_data();
    void requestBlockPrecedence();
    void responseBlock_data();
    void responseBlock();
    void methodAndPath_data();
    void methodAndPath();
    void recordsShareTheMethodsText();
    void url_data();
    void url();
    void headerTexts();
    void contentType_data();
    void contentType();
    void phases_data();
    void phases();
    void timingText();
    void timingTextOfOpenConnection();
};

// A line ends at CR, LF, CRLF or U+2028, and blanks and tabs around it are trimmed; text without
// any break is returned whole.
void TstTunnelHttpViews::firstLineOfHeader_data() {
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("line");
    QTest::newRow("CRLF") << "GET / HTTP/1.1\r\nHost: a" << "GET / HTTP/1.1";
    QTest::newRow("CR only") << "GET / HTTP/1.1\rHost: a" << "GET / HTTP/1.1";
    QTest::newRow("blanks and tabs trimmed") << " \tGET / HTTP/1.1 \t\nx" << "GET / HTTP/1.1";
    QTest::newRow("line separator") << QStringLiteral("A B\u2028C") << "A B";
    // A break in front gives an empty first line, which the request and response views treat as no
    // block at all.
    QTest::newRow("leading break") << "\nGET /" << "";
    QTest::newRow("no break") << "HTTP/1.1 200 OK" << "HTTP/1.1 200 OK";
}

void TstTunnelHttpViews::firstLineOfHeader() {
    QFETCH(QString, header);
    QFETCH(QString, line);
    // Static helper, so no record is needed; requestBlockPrecedence also uses it to derive its
    // expected request line.
    QCOMPARE(ZVTunnelInfo::_firstLineOfHeader(header), line);
}

// Rows trace the order: decrypted rewrite, then decrypted, then rewritten plain, then plain. A
// candidate whose first line is empty is skipped, and the search falls through to the next one.
void TstTunnelHttpViews::requestBlockPrecedence_data() {
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("modified");
    QTest::addColumn<QString>("ssl");
    QTest::addColumn<QString>("sslModified");
    QTest::addColumn<QString>("block");  // empty: no block

    QTest::newRow("all four: decrypted rewrite wins") << kPlain << kModified << kSSL << kSSLModified << kSSLModified;
    QTest::newRow("decrypted over rewritten plain") << kPlain << kModified << kSSL << "" << kSSL;
    QTest::newRow("rewritten plain over plain") << kPlain << kModified << "" << "" << kModified;
    QTest::newRow("plain only") << kPlain << "" << "" << "" << kPlain;
    // The decrypted text wins on rank but has an empty first line, so plain is chosen even though
    // it ranks last.
    QTest::newRow("empty first line is skipped") << kPlain << "" << kLeadingBreak << "" << kPlain;
    // When the only text present has an empty first line, nothing is chosen, and every view below
    // becomes null.
    QTest::newRow("only a leading break") << kLeadingBreak << "" << "" << "" << "";
    QTest::newRow("nothing") << "" << "" << "" << "" << "";
}

void TstTunnelHttpViews::requestBlockPrecedence() {
    QFETCH(QString, plain);
    QFETCH(QString, modified);
    QFETCH(QString, ssl);
    QFETCH(QString, sslModified);
    QFETCH(QString, block);
    // All four keys are always passed; an empty string stands for a field that carries no text.
    const auto info = tunnelFrom({{"headerString", plain}, {"modifiedHeaderString", modified},
                                  {"SSLHeaderString", ssl}, {"SSLModifiedHeaderString", sslModified}});
    QVERIFY(info);
    // Method and path come from the request line, and the request line comes from the block, so no
    // block must make all four views null together.
    if (block.isEmpty()) {
        QVERIFY(info->requestHeaderBlock().isNull());
        QVERIFY(info->_requestLine().isNull());
        QVERIFY(info->httpMethod().isNull());
        QVERIFY(info->path().isNull());
    } else {
        QCOMPARE(info->requestHeaderBlock(), block);
        // The request line is always the first line of whichever block was chosen.
        QCOMPARE(info->_requestLine(), ZVTunnelInfo::_firstLineOfHeader(block));
    }
}

// The response side follows the request side: any decrypted request text, even a rewrite alone,
// selects SSLResponseHeader, and otherwise responseHeader is used.
void TstTunnelHttpViews::responseBlock_data() {
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<QString>("block");

    const QString plain = QStringLiteral("HTTP/1.1 200 OK\r\n\r\n");
    const QString ssl = QStringLiteral("HTTP/1.1 404 Not Found\r\n\r\n");
    QTest::newRow("plain") << QJsonObject{{"headerString", kPlain}, {"responseHeader", plain}} << plain;
    QTest::newRow("decrypted") << QJsonObject{{"SSLHeaderString", kSSL}, {"responseHeader", plain},
                                              {"SSLResponseHeader", ssl}} << ssl;
    // The decrypted side is chosen but its response is empty, and the plain response is not used
    // as a fallback, so the result is null.
    QTest::newRow("decrypted without decrypted response")
        << QJsonObject{{"SSLHeaderString", kSSL}, {"SSLResponseHeader", ""}, {"responseHeader", plain}} << "";
    QTest::newRow("decrypted rewrite alone selects the decrypted side")
        << QJsonObject{{"SSLModifiedHeaderString", kSSLModified}, {"responseHeader", plain}} << "";
    // A response whose status line is empty counts as no block, the same rule the request side
    // uses.
    QTest::newRow("empty status line") << QJsonObject{{"responseHeader", "\r\nHTTP/1.1 200 OK"}} << "";
}

void TstTunnelHttpViews::responseBlock() {
    QFETCH(QJsonObject, record);
    QFETCH(QString, block);
    const auto info = tunnelFrom(record);
    QVERIFY(info);
    if (block.isEmpty())
        QVERIFY(info->responseHeaderBlock().isNull());
    else
        QCOMPARE(info->responseHeaderBlock(), block);
}

// The method is upper-cased and kept only if it is known. The path is taken from origin form as
// sent, and absolute form is decoded only for unreserved escapes. Authority and asterisk forms
// give no path.
void TstTunnelHttpViews::methodAndPath_data() {
    QTest::addColumn<QString>("requestLine");
    QTest::addColumn<QString>("method");  // empty: absent
    QTest::addColumn<QString>("path");    // empty: absent

    QTest::newRow("lower-case method") << "get /a HTTP/1.1" << "GET" << "/a";
    // An unknown method is null, yet the target is still read, so the path is "/".
    QTest::newRow("unknown method") << "BREW / HTTP/1.1" << "" << "/";
    QTest::newRow("TRACE") << "TRACE / HTTP/1.1" << "TRACE" << "/";
    QTest::newRow("method only") << "GET" << "" << "";
    QTest::newRow("authority form") << "CONNECT example:443 HTTP/1.1" << "CONNECT" << "";
    QTest::newRow("asterisk form") << "OPTIONS * HTTP/1.1" << "OPTIONS" << "";
    QTest::newRow("origin form kept as sent") << "GET /a%20b/?q=%41 HTTP/1.1" << "GET" << "/a%20b/?q=%41";
    // An absolute URL with an empty path gets "/" in front of its query.
    QTest::newRow("absolute, empty path and a query") << "GET http://h?x=1 HTTP/1.1" << "GET" << "/?x=1";
    QTest::newRow("absolute, unreserved escapes decoded") << "GET http://h/%41%7e-%5F HTTP/1.1" << "GET" << "/A~-_";
    QTest::newRow("absolute, blank kept encoded") << "GET http://h/a%20b HTTP/1.1" << "GET" << "/a%20b";
    QTest::newRow("absolute, delimiters and percent kept encoded")
        << "GET http://h/a%3Fb%23c%2Fd%2541 HTTP/1.1" << "GET" << "/a%3Fb%23c%2Fd%2541";
    // Escapes kept encoded have their hex digits upper-cased: %c3%a9 becomes %C3%A9.
    QTest::newRow("absolute, non-ASCII and controls kept encoded")
        << "GET http://h/caf%c3%a9%00%0A HTTP/1.1" << "GET" << "/caf%C3%A9%00%0A";
    // The port is dropped and the trailing slash removed, giving /dir; the root alone keeps its
    // slash, as the next row shows.
    QTest::newRow("absolute, trailing slash dropped") << "GET https://h:8443/dir/ HTTP/1.1" << "GET" << "/dir";
    QTest::newRow("absolute, root") << "GET http://h/ HTTP/1.1" << "GET" << "/";
    QTest::newRow("absolute, query kept undecoded") << "POST http://h/p?a=%20&b=c HTTP/1.1" << "POST" << "/p?a=%20&b=c";
    QTest::newRow("absolute, IPv6 host") << "GET http://[2001:db8::1]:8080/v?x HTTP/1.1" << "GET" << "/v?x";
    // Two blanks split off an empty target, so the path is null even though "/a" follows.
    QTest::newRow("two blanks make an empty target") << "GET  /a HTTP/1.1" << "GET" << "";
    // Characters a strict URL grammar refuses still appear in real requests; the path survives.
    QTest::newRow("absolute, braces and a pipe")
        << "GET http://h/graphql?v={\"a\":1}|x HTTP/1.1" << "GET" << "/graphql?v={\"a\":1}|x";
    // The fragment is cut at the first '#', so a '?' after it does not start a query.
    QTest::newRow("absolute, question mark inside the fragment") << "GET http://h/a#b?c HTTP/1.1" << "GET" << "/a";
    QTest::newRow("absolute, fragment after the query") << "GET http://h/a?q=1#f HTTP/1.1" << "GET" << "/a?q=1";
    // An absolute URL that cannot be parsed still yields the root path instead of null.
    QTest::newRow("absolute, unreadable URL stands for the root") << "GET http://[::1/x?q HTTP/1.1" << "GET" << "/";
}

void TstTunnelHttpViews::methodAndPath() {
    QFETCH(QString, requestLine);
    QFETCH(QString, method);
    QFETCH(QString, path);
    // The request line is wrapped as the first line of a plain header block with a Host line, so
    // it becomes the chosen block.
    const auto info = tunnelFrom({{"headerString", requestLine + QStringLiteral("\r\nHost: h\r\n\r\n")}});
    QVERIFY(info);
    // The request line must come back exactly as written, spacing and case included.
    QCOMPARE(info->_requestLine(), requestLine);
    if (method.isEmpty())
        QVERIFY(info->httpMethod().isNull());
    else
        QCOMPARE(info->httpMethod(), method);
    if (path.isEmpty())
        QVERIFY(info->path().isNull());
    else
        QCOMPARE(info->path(), path);
}

// Rows with type 1 give http and rows with type 2 give https, unless decrypted fields are present.
// A port is omitted only when it equals its scheme's default or is zero, negative or missing. The
// path of the chosen request is appended.
void TstTunnelHttpViews::url_data() {
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<QString>("url");

    const QString get = QStringLiteral("GET /p?q=1 HTTP/1.1\r\n\r\n");
    // Without a host no URL is built, even though port and request are present.
    QTest::newRow("no host") << QJsonObject{{"type", 1}, {"port", 80}, {"headerString", get}} << "";
    QTest::newRow("http default port") << QJsonObject{{"type", 1}, {"host", "a.example"}, {"port", 80}, {"headerString", get}}
                                       << "http://a.example/p?q=1";
    QTest::newRow("http 8080") << QJsonObject{{"type", 1}, {"host", "a.example"}, {"port", 8080}, {"headerString", get}}
                               << "http://a.example:8080/p?q=1";
    // No request header, so the URL ends at the port with no path or slash; 443 is written because
    // it is not the http default.
    QTest::newRow("443 on http is written") << QJsonObject{{"type", 1}, {"host", "a.example"}, {"port", 443}}
                                            << "http://a.example:443";
    QTest::newRow("80 on https is written") << QJsonObject{{"type", 2}, {"host", "a.example"}, {"port", 80}}
                                            << "https://a.example:80";
    // CONNECT has an authority-form target with no path, so only the scheme and host remain, and
    // 443 is dropped as the https default.
    QTest::newRow("CONNECT on 443") << QJsonObject{{"type", 2}, {"host", "example"}, {"port", 443},
                                                   {"headerString", "CONNECT example:443 HTTP/1.1\r\n\r\n"}}
                                    << "https://example";
    // SSLHost and a decrypted request switch the scheme to https even with type 1, which also
    // makes 443 the default to leave out.
    QTest::newRow("decrypted HTTP type is https") << QJsonObject{{"type", 1}, {"SSLHost", "a.example"}, {"host", "a.example"},
                                                                 {"port", 443}, {"SSLHeaderString", get}}
                                                  << "https://a.example/p?q=1";
    // IPv6 hosts are lower-cased and put in brackets before the port is added.
    QTest::newRow("IPv6 host") << QJsonObject{{"type", 1}, {"host", "2001:DB8::A"}, {"port", 8080}, {"headerString", get}}
                               << "http://[2001:db8::a]:8080/p?q=1";
    QTest::newRow("IPv6 default port") << QJsonObject{{"type", 2}, {"host", "::1"}, {"port", 443}} << "https://[::1]";
    QTest::newRow("unknown port 0 is left out") << QJsonObject{{"type", 1}, {"host", "a.example"}, {"port", 0}, {"headerString", get}}
                                                << "http://a.example/p?q=1";
    QTest::newRow("missing port is left out") << QJsonObject{{"type", 2}, {"host", "a.example"}} << "https://a.example";
    QTest::newRow("negative port is left out") << QJsonObject{{"type", 1}, {"host", "a.example"}, {"port", -1}}
                                               << "http://a.example";
}

void TstTunnelHttpViews::url() {
    QFETCH(QJsonObject, record);
    QFETCH(QString, url);
    const auto info = tunnelFrom(record);
    QVERIFY(info);
    QCOMPARE(info->urlString(), url);
}

// Each non-empty header text is written as its label, a blank line, the text and three newlines,
// in the order plain, modified, SSL, SSL modified. Empty texts are left out.
void TstTunnelHttpViews::headerTexts() {
    const auto info = tunnelFrom({{"headerString", "H1"}, {"SSLHeaderString", "H2"},
                                  {"responseHeader", ""}, {"SSLResponseHeader", "R2"}});
    QVERIFY(info);
    QCOMPARE(info->requestHeaderString(),
             QStringLiteral("Request Header:\n\nH1\n\n\nSSL Header:\n\nH2\n\n\n"));
    // The empty plain response is omitted, so only the decrypted response section appears.
    QCOMPARE(info->responseHeaderString(), QStringLiteral("SSL Response Header:\n\nR2\n\n\n"));

    const auto all = tunnelFrom({{"headerString", "a"}, {"modifiedHeaderString", "b"},
                                 {"SSLHeaderString", "c"}, {"SSLModifiedHeaderString", "d"},
                                 {"responseHeader", "e"}});
    QCOMPARE(all->requestHeaderString(),
             QStringLiteral("Request Header:\n\na\n\n\nModified Header:\n\nb\n\n\n"
                            "SSL Header:\n\nc\n\n\nSSL Modified Header:\n\nd\n\n\n"));
    QCOMPARE(all->responseHeaderString(), QStringLiteral("Response Header:\n\ne\n\n\n"));

    const auto none = tunnelFrom({});
    // With no headers at all, the request text is empty but still non-null.
    QVERIFY(!none->requestHeaderString().isNull());
    QVERIFY(none->requestHeaderString().isEmpty());
    QVERIFY(none->responseHeaderString().isEmpty());
}

// The Content-Type value is trimmed and lower-cased as a whole, and the name is matched without
// regard to case. The plain response is searched before the decrypted one.
void TstTunnelHttpViews::contentType_data() {
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<QString>("type");

    QTest::newRow("plain, mixed case")
        << QJsonObject{{"responseHeader", "HTTP/1.1 200 OK\r\nContent-Type:  Text/HTML; Charset=UTF-8 \r\n\r\n"}}
        << "text/html; charset=utf-8";
    QTest::newRow("plain read before decrypted")
        << QJsonObject{{"responseHeader", "HTTP/1.1 200\r\ncontent-type: a/b\r\n"},
                       {"SSLResponseHeader", "HTTP/1.1 200\r\ncontent-type: c/d\r\n"}} << "a/b";
    // The tab before the decrypted header line is accepted, and the decrypted response is searched
    // only because the plain one has no Content-Type.
    QTest::newRow("decrypted when the plain has none")
        << QJsonObject{{"responseHeader", "HTTP/1.1 200 Connection established\r\n\r\n"},
                       {"SSLResponseHeader", "HTTP/1.1 200\r\n\tContent-Type: image/png\r\n"}} << "image/png";
    // The first Content-Type line decides, so an empty value hides a later one.
    QTest::newRow("first line wins, even empty")
        << QJsonObject{{"responseHeader", "HTTP/1.1 200\r\nContent-Type:\r\nContent-Type: text/plain\r\n"}} << "";
    // The header name must match in full; a longer name that starts the same way is not taken.
    QTest::newRow("a name that only begins alike")
        << QJsonObject{{"responseHeader", "HTTP/1.1 200\r\nContent-Type-Options: x\r\n"}} << "";
    QTest::newRow("no response") << QJsonObject{} << "";
}

void TstTunnelHttpViews::contentType() {
    QFETCH(QJsonObject, record);
    QFETCH(QString, type);
    const auto info = tunnelFrom(record);
    QVERIFY(info);
    QCOMPARE(info->responseContentType(), type);
}

// Costs are differences of t_ fields, with -1 for a phase that was not measured. For "lookup then
// rule": proxy 1.5-1.0=0.5, DNS 2.0-1.5=0.5, rule 2.25-2.0=0.25, remote 3.0-2.25=0.75, active
// 5.0-1.0=4.0.
void TstTunnelHttpViews::phases_data() {
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<double>("proxyReady");
    QTest::addColumn<double>("dns");
    QTest::addColumn<double>("rule");
    QTest::addColumn<double>("remoteReady");
    QTest::addColumn<double>("active");
    QTest::addColumn<bool>("ruleFirst");

    QTest::newRow("lookup then rule")
        << QJsonObject{{"t_start", 1.0}, {"t_server_ready", 1.5}, {"t_dns_resolved", 2.0}, {"t_rule_found", 2.25},
                       {"t_proxy_ready", 3.0}, {"t_end", 5.0}}
        << 0.5 << 0.5 << 0.25 << 0.75 << 4.0 << false;
    // The remote phase starts at the later of rule and lookup: 3.5-3.0=0.5. The lookup is then
    // measured from the rule, 3.0-2.0=1.0.
    QTest::newRow("rule then lookup")
        << QJsonObject{{"t_start", 1.0}, {"t_server_ready", 1.5}, {"t_dns_resolved", 3.0}, {"t_rule_found", 2.0},
                       {"t_proxy_ready", 3.5}}
        << 0.5 << 1.0 << 0.5 << 0.5 << -1.0 << true;
    QTest::newRow("rule only")
        << QJsonObject{{"t_start", 1.0}, {"t_server_ready", 1.5}, {"t_rule_found", 1.75}, {"t_proxy_ready", 2.0}}
        << 0.5 << -1.0 << 0.25 << 0.25 << -1.0 << true;
    // Without a rule time there is nothing for the remote phase to start from, so it stays -1 even
    // though t_proxy_ready is set.
    QTest::newRow("lookup only has no anchor")
        << QJsonObject{{"t_start", 1.0}, {"t_server_ready", 1.5}, {"t_dns_resolved", 2.0}, {"t_proxy_ready", 3.0}}
        << 0.5 << 0.5 << -1.0 << -1.0 << -1.0 << false;
    QTest::newRow("neither")
        << QJsonObject{{"t_start", 1.0}, {"t_server_ready", 1.0}, {"t_proxy_ready", 3.0}, {"t_end", 4.0}}
        << 0.0 << -1.0 << -1.0 << -1.0 << 3.0 << false;
    // A lookup before server ready has no DNS cost, but the rule is still measured from it:
    // 2.25-2.0=0.25.
    QTest::newRow("lookup before server ready")
        << QJsonObject{{"t_start", 1.0}, {"t_server_ready", 2.5}, {"t_dns_resolved", 2.0}, {"t_rule_found", 2.25},
                       {"t_proxy_ready", 3.0}}
        << 1.5 << -1.0 << 0.25 << 0.75 << -1.0 << false;
    // A fake DNS source hides the DNS cost, yet its time still anchors the remote phase:
    // 3.5-3.0=0.5.
    QTest::newRow("fake DNS keeps the anchor")
        << QJsonObject{{"t_start", 1.0}, {"t_server_ready", 1.5}, {"t_dns_resolved", 3.0}, {"t_rule_found", 2.0},
                       {"t_proxy_ready", 3.5}, {"dnsSource", "fake"}}
        << 0.5 << -1.0 << 0.5 << 0.5 << -1.0 << true;
    QTest::newRow("pre-resolved")
        << QJsonObject{{"t_start", 1.0}, {"t_server_ready", 1.5}, {"t_dns_resolved", 2.0}, {"t_rule_found", 2.5},
                       {"dnsSource", "pre-resolved"}}
        << 0.5 << -1.0 << 0.5 << -1.0 << -1.0 << false;
    // Server ready before start invalidates the proxy cost, while active is still end minus start,
    // which is 0.
    QTest::newRow("server ready before start")
        << QJsonObject{{"t_start", 2.0}, {"t_server_ready", 1.0}, {"t_end", 2.0}}
        << -1.0 << -1.0 << -1.0 << -1.0 << 0.0 << false;
    // Proxy ready at 1.9 falls before the rule at 2.0, so the remote cost is -1 instead of
    // negative.
    QTest::newRow("proxy ready before anchor")
        << QJsonObject{{"t_start", 1.0}, {"t_server_ready", 1.5}, {"t_rule_found", 2.0}, {"t_proxy_ready", 1.9}}
        << 0.5 << -1.0 << 0.5 << -1.0 << -1.0 << true;
}

void TstTunnelHttpViews::phases() {
    QFETCH(QJsonObject, record);
    QFETCH(double, proxyReady);
    QFETCH(double, dns);
    QFETCH(double, rule);
    QFETCH(double, remoteReady);
    QFETCH(double, active);
    QFETCH(bool, ruleFirst);
    const auto info = tunnelFrom(record);
    QVERIFY(info);
    const ZVTunnelPhases p = info->phases();
    // QCOMPARE on doubles uses a fuzzy compare, but every value in the rows is exact in binary.
    QCOMPARE(p.proxyReadyCost, proxyReady);
    QCOMPARE(p.dnsResolveCost, dns);
    QCOMPARE(p.ruleCost, rule);
    QCOMPARE(p.remoteReadyCost, remoteReady);
    QCOMPARE(p.activeDuration, active);
    QCOMPARE(p.ruleBeforeDNS, ruleFirst);
}

void TstTunnelHttpViews::timingText() {
    // Rule found before the lookup: the Rule Cost line comes first.
    const auto info = tunnelFrom({{"t_start", 1.0}, {"t_server_ready", 1.5}, {"t_rule_found", 2.0},
                                  {"t_dns_resolved", 3.0}, {"t_proxy_ready", 3.25}, {"t_end", 13.0},
                                  {"closeReason", 4}});
    QVERIFY(info);
    // Labels and values alternate as separate runs. Phases are printed in ms, and active time in
    // seconds with two decimals: 13.0-1.0 gives 12.00 s. The rule line comes before DNS because
    // the rule was found first.
    const QList<ZVStyledRun> expected = {
        {"Proxy Ready Cost", true, 12}, {" - 500 ms\n", false, 12},
        {"Rule Cost", true, 12},        {" - 500 ms\n", false, 12},
        {"DNS Resolve", true, 12},      {" - 1000 ms\n", false, 12},
        {"Remote Ready Cost", true, 12}, {" - 250 ms\n", false, 12},
        {"Active", true, 12},           {" - 12.00 s\n", false, 12},
        {"Timeout\n", true, 12},
    };
    QCOMPARE(info->timeAttributedString(), expected);
}

void TstTunnelHttpViews::timingTextOfOpenConnection() {
    // Server ready at the very start prints 0 ms; nothing after it was measured.
    const auto info = tunnelFrom({{"t_start", 1.0}, {"t_server_ready", 1.0}});
    QVERIFY(info);
    // Unmeasured phases are left out entirely; only the proxy line is printed, here 1.0-1.0=0 ms.
    const QList<ZVStyledRun> expected = {{"Proxy Ready Cost", true, 12}, {" - 0 ms\n", false, 12}};
    QCOMPARE(info->timeAttributedString(), expected);

    const auto unknown = tunnelFrom({{"t_start", 1.0}});
    // Without t_server_ready the proxy cost is unknown, and its line prints "--" instead of being
    // dropped.
    const QList<ZVStyledRun> dashes = {{"Proxy Ready Cost", true, 12}, {" - --\n", false, 12}};
    QCOMPARE(unknown->timeAttributedString(), dashes);
}

// Registers the class with the shared test main; the slot defined below is still part of the
// class.
ZD_REGISTER_TEST(TstTunnelHttpViews)
// Thousands of kept records carry one of a few method names: they share its text rather than
// each holding a copy.
void TstTunnelHttpViews::recordsShareTheMethodsText() {
    const auto a = tunnelFrom({{"headerString", QStringLiteral("get /a HTTP/1.1\r\nHost: a\r\n\r\n")}});
    const auto b = tunnelFrom({{"headerString", QStringLiteral("GET /b HTTP/1.1\r\nHost: b\r\n\r\n")}});
    QCOMPARE(a->httpMethod(), QStringLiteral("GET"));
    QCOMPARE(b->httpMethod(), QStringLiteral("GET"));
    // Comparing data pointers rather than text checks that both records point to one shared
    // buffer, even though one request wrote the method in lower case.
    QCOMPARE(a->httpMethod().constData(), b->httpMethod().constData());
}

#include "TstTunnelHttpViews.moc"
