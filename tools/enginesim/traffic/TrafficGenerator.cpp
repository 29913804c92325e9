/*
 * Generates deterministic simulated engine data: connection records (tunnels), UDP flows, a DNS
 * reply and per-policy traffic totals, all as JSON objects. Every random choice comes from one
 * xoshiro256** stream seeded in the constructor, so the same seed and the same sequence of calls
 * reproduce the same output, while any extra or reordered call shifts everything after it.
 * tunnel() builds one record: it draws an Exchange once, writes its header blocks, and asks
 * SimBodies for the bodies by id so that the announced lengths match what the bodies would be.
 * Shared state includes m_uptime, the id counters and the per-policy byte maps, which tunnel()
 * fills and trafficTotals() reports.
 */
#include "tools/enginesim/traffic/TrafficGenerator.h"

#include <algorithm>

namespace zd::enginesim {

namespace {

// Each call advances x, so the four state words drawn in turn from one seed all differ.
quint64 splitMix(quint64& x) {
    quint64 z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// k must lie in 1..63; callers pass 7, 17-free shifts aside, and 45.
quint64 rotl(quint64 x, int k) { return (x << k) | (x >> (64 - k)); }

// An IPv4 and an IPv6 literal sit among the names, so the bracketing in authority, the ipAddr
// choice and the Domain-less cookies all get exercised.
const QStringList kHosts = {
    QStringLiteral("api.example.com"),  QStringLiteral("cdn.example.net"),
    QStringLiteral("www.example.org"),  QStringLiteral("mail.example.com"),
    QStringLiteral("203.0.113.9"),      QStringLiteral("2001:db8::7"),
    QStringLiteral("img.example.net"),  QStringLiteral("push.example.com"),
};
const QStringList kPaths = {
    QStringLiteral("/"), QStringLiteral("/v1/items"), QStringLiteral("/v1/items/42"),
    QStringLiteral("/static/app.js"), QStringLiteral("/img/logo.png"),
    QStringLiteral("/feed.xml"), QStringLiteral("/docs/read%20me.txt"),
};
const QStringList kMethods = {
    QStringLiteral("GET"),    QStringLiteral("GET"),   QStringLiteral("POST"),
    QStringLiteral("PUT"),    QStringLiteral("DELETE"), QStringLiteral("PATCH"),
    QStringLiteral("HEAD"),   QStringLiteral("OPTIONS"),
};
// Each code here has a phrase in reasonPhrase and a case, or the default, in responseBlock.
const QList<int> kCodes = {200, 200, 200, 204, 301, 304, 404, 500, 101};
const QStringList kRemoteClients = {QStringLiteral("192.168.1.23"), QStringLiteral("10.0.0.7")};
const QStringList kRemoteIPv6Clients = {QStringLiteral("FE80::1C2B:3AFF:FE4D:5E6F"),
                                        QStringLiteral("2001:DB8::42")};
// The engine's own addresses as a local client shows up with them.
const QStringList kLocalClients = {QStringLiteral("127.0.0.1"), QStringLiteral("198.18.0.1"),
                                   QStringLiteral("fd12:1:1:1::2"), QStringLiteral("::1")};
const QStringList kDnsSources = {
    QStringLiteral("system"), QStringLiteral("doh"),  QStringLiteral("system"),
    QStringLiteral("skipped"), QStringLiteral("fake"), QStringLiteral("origin-ip"),
    QStringLiteral("pre-resolved"),
};

QString reasonPhrase(int code) {
    switch (code) {
    case 101: return QStringLiteral("Switching Protocols");
    case 200: return QStringLiteral("OK");
    case 204: return QStringLiteral("No Content");
    case 301: return QStringLiteral("Moved Permanently");
    case 304: return QStringLiteral("Not Modified");
    case 404: return QStringLiteral("Not Found");
    case 500: return QStringLiteral("Internal Server Error");
    default: return QStringLiteral("Unknown");
    }
}

// Any colon counts as IPv6; the hosts passed here never carry a port.
bool isIPv6Literal(const QString& host) { return host.contains(QLatin1Char(':')); }

// Host and port as a request line and a Host header write them: an IPv6 literal in brackets, the
// port left out when it is the scheme's default.
QString authority(const QString& host, qint64 port, qint64 defaultPort) {
    const QString name = isIPv6Literal(host) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return port == defaultPort ? name : name + QLatin1Char(':') + QString::number(port);
}

} // namespace

TrafficGenerator::TrafficGenerator(quint64 seed, double serviceStartTime)
    : m_serviceStartTime(serviceStartTime) {
    quint64 x = seed;
    for (quint64& s : m_state)
        s = splitMix(x);
    // Empty bundle identifiers and paths make tunnel() and udpFlow() leave those fields out.
    m_processes = {
        {QStringLiteral("Browser"), 412, QStringLiteral("com.example.browser"),
         QStringLiteral("/Applications/Browser.app/Contents/MacOS/Browser")},
        {QStringLiteral("Mail"), 518, QStringLiteral("com.example.mail"),
         QStringLiteral("/Applications/Mail.app/Contents/MacOS/Mail")},
        {QStringLiteral("curl"), 812, QString(), QStringLiteral("/usr/bin/curl")},
        {QStringLiteral("syncd"), 0, QString(), QStringLiteral("/usr/libexec/syncd")},
        // An Android client: no bundle identifier, the package name is the process name.
        {QStringLiteral("com.example.mobile"), 2231, QString(), QString()},
        // A local client the engine knows only by address.
        {QStringLiteral("127.0.0.1:52011"), 0, QString(), QString()},
    };
    m_policies = {QStringLiteral("DIRECT"), QStringLiteral("Proxy"), QStringLiteral("Streaming"),
                  QStringLiteral("REJECT")};
}

quint64 TrafficGenerator::next() {
    // xoshiro256**: small, fast and the same stream on every platform.
    const quint64 result = rotl(m_state[1] * 5, 7) * 9;
    const quint64 t = m_state[1] << 17;
    m_state[2] ^= m_state[0];
    m_state[3] ^= m_state[1];
    m_state[1] ^= m_state[2];
    m_state[0] ^= m_state[3];
    m_state[2] ^= t;
    m_state[3] = rotl(m_state[3], 45);
    return result;
}

// Returns a value in [0, n) by modulo. For n <= 1 it returns 0 without drawing, so such a call
// does not advance the stream.
qint64 TrafficGenerator::below(qint64 n) { return n <= 1 ? 0 : qint64(next() % quint64(n)); }

// One draw in 0..99: percent 0 never hits, and 100 or more always does.
bool TrafficGenerator::chance(int percent) { return below(100) < percent; }

double TrafficGenerator::between(double low, double high) {
    // The top 53 bits fill a double's mantissa exactly, giving a unit in [0, 1), so the result
    // lies in [low, high).
    const double unit = double(next() >> 11) / double(1ULL << 53);
    return low + (high - low) * unit;
}

QJsonValue TrafficGenerator::integer(qint64 value) {
    // Draw either way so that turning numeric text on changes the form of values, not the values.
    const bool asText = chance(25);
    if (m_numericText && asText)
        return QString::number(value);
    return value;
}

// A fixed list; it draws nothing from the stream.
QJsonArray TrafficGenerator::localAddresses() {
    return {QStringLiteral("192.168.1.5"), QStringLiteral("FE80::AB:1")};
}

QString TrafficGenerator::hostName() { return pick(kHosts); }

// One HTTP exchange of a record: what its header blocks say, drawn once so that the blocks as
// recorded and as rewritten agree.
struct TrafficGenerator::Exchange {
    QString method;
    int code = 0;
    bool requestCarries = false;   // the request has a body
    bool responseCarries = false;  // the response has a body
    QString requestBodyLines;      // Content-Type and Content-Length of the request's body
    QString responseBodyLines;     // the same for the response, with Content-Encoding when encoded
    qint64 requestLength = 0;
    qint64 responseLength = 0;
    QString cookie;                // the Cookie header's value; empty: none
    QStringList setCookies;        // one Set-Cookie header each
};

// Draws happen in a fixed order: method, code, then the cookie chance, then the Set-Cookie chance
// when answered. SimBodies draws nothing, so the body choice does not shift the stream.
TrafficGenerator::Exchange TrafficGenerator::exchange(qint64 id, const QString& host, bool answered) {
    Exchange e;
    e.method = pick(kMethods);
    e.code = pick(kCodes);
    // The ids the shares give large bodies get an answer that carries one.
    const SimBodyKind kind = SimBodies::kindOf(id, m_shares);
    // With the default shares, id 49 is Large: a HEAD becomes GET and a 304 becomes 200, so the
    // record carries the big body its headers announce.
    if (kind == SimBodyKind::Large || kind == SimBodyKind::TooLarge) {
        if (e.method == QLatin1String("HEAD"))
            e.method = QStringLiteral("GET");
        if (e.code == 101 || e.code == 204 || e.code == 304)
            e.code = 200;
    }
    e.requestCarries = e.method == QLatin1String("POST") || e.method == QLatin1String("PUT") ||
                       e.method == QLatin1String("PATCH");
    // Informational, No Content and Not Modified answers carry no body; nor does any answer to HEAD,
    // though its headers announce the body a GET would get.
    const bool bodyless = e.code == 101 || e.code == 204 || e.code == 304;
    e.responseCarries = answered && !bodyless && e.method != QLatin1String("HEAD");
    if (e.requestCarries)
        e.requestBodyLines = SimBodies::headerLines(id, true, m_shares, &e.requestLength);
    // The response's body lines are built even when unanswered or for HEAD, because responseBlock
    // and the ETag read them. Only the three bodyless codes skip them.
    if (!bodyless)
        e.responseBodyLines = SimBodies::headerLines(id, false, m_shares, &e.responseLength);
    if (chance(40))
        e.cookie = requestCookies();
    if (answered && chance(30))
        e.setCookies = responseCookies(host);
    return e;
}

QString TrafficGenerator::requestCookies() {
    // The session id is the low 40 bits of one draw, written as 10 zero-padded hex digits.
    QStringList pairs{QStringLiteral("sid=%1").arg(next() & 0xFFFFFFFFFFULL, 10, 16, QLatin1Char('0'))};
    if (chance(60))
        pairs.append(chance(50) ? QStringLiteral("theme=dark") : QStringLiteral("theme=light"));
    if (chance(40))
        pairs.append(QStringLiteral("_ga=GA1.2.%1.%2").arg(below(1000000000)).arg(1700000000 + below(10000000)));
    if (chance(20))
        pairs.append(QStringLiteral("lang=de-DE"));
    return pairs.join(QStringLiteral("; "));
}

QStringList TrafficGenerator::responseCookies(const QString& host) {
    // A registrable domain for names; an address takes no Domain attribute.
    const bool named = !isIPv6Literal(host) && !host.front().isDigit();
    const QString domain = named ? QStringLiteral("; Domain=.") + host.section(QLatin1Char('.'), -2) : QString();
    QStringList cookies;
    cookies.append(QStringLiteral("sid=%1; Path=/%2; Expires=Fri, 01 Jan 2027 00:00:00 GMT; Secure; HttpOnly; "
                                  "SameSite=Lax")
                       .arg(next() & 0xFFFFFFFFFFULL, 10, 16, QLatin1Char('0')).arg(domain));
    if (chance(50))
        cookies.append(QStringLiteral("prefs=compact%1; Path=/Settings; Max-Age=31536000; SameSite=Strict").arg(domain));
    if (chance(25))
        cookies.append(QStringLiteral("tracking=; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT"));
    return cookies;
}

// Both the recorded and the rewritten block come from the same Exchange, so they differ only by
// the X-Sim-Rewrite line. The body lines go in only when the request carries a body.
QString TrafficGenerator::requestBlock(const Exchange& e, const QString& target, const QString& host,
                                       bool rewritten) const {
    QString block = QStringLiteral("%1 %2 HTTP/1.1\r\nHost: %3\r\nUser-Agent: sim/1.0\r\n"
                                   "Accept: */*\r\nAccept-Encoding: gzip, deflate\r\n")
                        .arg(e.method, target, host);
    if (!e.cookie.isEmpty())
        block += QStringLiteral("Cookie: %1\r\n").arg(e.cookie);
    if (e.requestCarries)
        block += e.requestBodyLines;
    if (rewritten)
        block += QStringLiteral("X-Sim-Rewrite: 1\r\n");
    return block + QStringLiteral("\r\n");
}

QString TrafficGenerator::responseBlock(const Exchange& e, bool rewritten) const {
    QString block = QStringLiteral("HTTP/1.1 %1 %2\r\nServer: enginesim\r\n").arg(e.code).arg(reasonPhrase(e.code));
    // 204 adds nothing, and 304 gets an ETag built from the response length. 301 adds Location and
    // falls through to the body lines, as every other code does. A HEAD still gets the body lines,
    // since only the code decides here.
    switch (e.code) {
    case 101: block += QStringLiteral("Upgrade: websocket\r\nConnection: Upgrade\r\n"); break;
    case 204: break;
    case 304: block += QStringLiteral("ETag: \"sim-%1\"\r\n").arg(e.responseLength); break;
    case 301: block += QStringLiteral("Location: /moved\r\n"); [[fallthrough]];
    default: block += e.responseBodyLines; break;
    }
    for (const QString& cookie : e.setCookies)
        block += QStringLiteral("Set-Cookie: %1\r\n").arg(cookie);
    if (rewritten)
        block += QStringLiteral("X-Sim-Rewritten: yes\r\n");
    return block + QStringLiteral("\r\n");
}

QJsonArray TrafficGenerator::rewriteHitList(int count) {
    QJsonArray hits;
    for (int i = 0; i < count; ++i) {
        // Each hit takes one of four fixed shapes; a count of 0 or less gives an empty list.
        switch (below(4)) {
        case 0:
            hits.append(QJsonObject{{"kind", "mock"}, {"rule", "^https://api\\.example\\.com/v1 mock.json"},
                                    {"action", "mock"}, {"direction", "response"}});
            break;
        case 1:
            hits.append(QJsonObject{{"kind", "header"}, {"rule", "^https?://.* header-add X-Sim 1"},
                                    {"action", "add"}, {"direction", "request"}});
            break;
        case 2:
            hits.append(QJsonObject{{"kind", "body"}, {"rule", "example.com \"foo\" \"bar\""},
                                    {"action", "replace"}, {"direction", "response"}});
            break;
        default:
            // Some engines leave out the kind of a URL rule.
            hits.append(QJsonObject{{"rule", "^http://old\\.example\\.com 302 https://new.example.com"},
                                    {"action", "rule"}});
            break;
        }
    }
    return hits;
}

TunnelShape TrafficGenerator::randomShape() {
    TunnelShape shape;
    const qint64 typeRoll = below(100);
    // Rolls 0..34 give type 1, 35..84 type 2, 85..92 type 3, and 93..99 type 4.
    shape.type = typeRoll < 35 ? 1 : typeRoll < 85 ? 2 : typeRoll < 93 ? 3 : 4;
    shape.open = chance(20);
    // closeReason is always drawn first, so the draw count stays fixed whether or not the override
    // below applies.
    shape.closeReason = int(below(10)) + 1;
    if (chance(50))
        shape.closeReason = 2 + int(below(2));  // most connections simply complete
    shape.mitm = shape.type == 2 && chance(60);
    // Only types 1 and 2 carry HTTP headers to modify; mitm applies to type 2 alone.
    shape.modified = shape.type <= 2 && chance(15);
    shape.rewriteHits = chance(15) ? int(below(3)) + 1 : 0;
    shape.absoluteTarget = shape.type == 1 && chance(25);
    const qint64 clientRoll = below(100);
    // Rolls below 70 give a local client, 70..89 a remote one, and 90..99 a remote IPv6 one.
    shape.client = clientRoll < 70 ? ClientKind::Local
                   : clientRoll < 90 ? ClientKind::Remote : ClientKind::RemoteIPv6;
    return shape;
}

QJsonObject TrafficGenerator::tunnel(const TunnelShape& shape) {
    QJsonObject o;
    // Ids are consecutive per generator, starting from m_nextTunnelId.
    const qint64 id = m_nextTunnelId++;
    double tStart = 0;
    if (m_realTime) {
        // In real time, m_uptime is set from outside, and a start up to 50 ms earlier is clamped
        // at 0. Otherwise each record advances the clock by 5..250 ms.
        tStart = std::max(0.0, m_uptime - between(0.0, 0.05));
    } else {
        m_uptime += between(0.005, 0.25);
        tStart = m_uptime;
    }
    // Either text alone, as a host name with a control makes the URL none, hiding its query.
    const bool odd = shape.type == 1 && m_oddTextsPercent > 0 && below(100) < m_oddTextsPercent;
    const bool oddHost = odd && id % 2 == 0;
    const bool longQuery = odd && id % 2 != 0;
    const QString host = oddHost     ? QStringLiteral("cdn\u202Etxt.exe.example.com")
                         : longQuery ? QStringLiteral("long-query.example.com")
                                     : hostName();
    const bool https = shape.type == 2;
    qint64 port = 0;
    switch (shape.type) {
    case 1: port = chance(80) ? 80 : 8080; break;
    case 2: port = chance(85) ? 443 : 8443; break;
    default: port = chance(50) ? 5222 : 993; break;
    }

    o.insert("id", integer(id));
    o.insert("type", integer(shape.type));

    // Phase times, in the orders an engine reports them: lookup then rule, rule then lookup, a
    // rule without a lookup, a lookup without a rule, or neither.
    const double tServerReady = tStart + between(0.0, 0.01);
    double tDns = 0, tRule = 0, anchor = tServerReady;
    switch (below(5)) {
    case 0: tDns = tServerReady + between(0.001, 0.08); tRule = tDns + between(0.0, 0.002); anchor = tRule; break;
    case 1: tRule = tServerReady + between(0.0, 0.002); tDns = tRule + between(0.001, 0.08); anchor = tDns; break;
    case 2: tRule = tServerReady + between(0.0, 0.002); anchor = tRule; break;
    case 3: tDns = tServerReady + between(0.001, 0.08); anchor = tDns; break;
    default: break;
    }
    const double tProxyReady = anchor + between(0.01, 0.3);
    o.insert("t_start", tStart);
    o.insert("t_server_ready", tServerReady);
    o.insert("t_dns_resolved", tDns);
    o.insert("t_rule_found", tRule);
    o.insert("t_proxy_ready", tProxyReady);
    if (shape.open) {
        // Open records get no endId and a zero t_close, while closed ones take the next endId with
        // t_end equal to t_close.
        o.insert("closeReason", 0);
        // An open connection reports no end, or an end equal to its start.
        o.insert("t_end", chance(80) ? 0.0 : tStart);
        o.insert("t_close", 0.0);
    } else {
        const double tEnd = tProxyReady + between(0.01, 8.0);
        o.insert("closeReason", integer(shape.closeReason));
        o.insert("t_end", tEnd);
        o.insert("t_close", tEnd);
        o.insert("endId", integer(m_nextEndId++));
    }

    // Header blocks.
    const bool answered = !shape.open || chance(50);
    // Types 3 and 4 get an empty Exchange, with no bodies and no cookies, and consume no draws for
    // it.
    const Exchange e = shape.type <= 2 ? exchange(id, host, answered) : Exchange{};
    bool decrypted = false;
    if (shape.type == 1) {
        const QString hostPort = authority(host, port, 80);
        QString path = pick(kPaths) + (chance(40) ? QStringLiteral("?id=%1&q=a%20b").arg(id) : QString());
        if (longQuery)
            path += (path.contains(u'?') ? u'&' : u'?') + QStringLiteral("token=") + QString(1 << 20, u'A')
                    + QStringLiteral("&name=%E2%80%AEtxt.exe");
        const QString target = shape.absoluteTarget
                                   ? QStringLiteral("http://%1%2").arg(hostPort, path) : path;
        o.insert("headerString", requestBlock(e, target, hostPort, false));
        if (shape.modified) {
            o.insert("headerModified", true);
            o.insert("modifiedHeaderString", requestBlock(e, target, hostPort, true));
        }
        if (answered) {
            o.insert("responseHeader", responseBlock(e, false));
            o.insert("responseCode", QString::number(e.code));
            if (shape.modified)
                o.insert("responseModified", true);
        }
    } else if (https) {
        // -1 forces the port: "api.example.com:443".
        const QString target = authority(host, port, -1);
        o.insert("headerString", QStringLiteral("CONNECT %1 HTTP/1.1\r\nHost: %1\r\nUser-Agent: sim/1.0\r\n\r\n").arg(target));
        o.insert("responseHeader", QStringLiteral("HTTP/1.1 200 Connection established\r\n\r\n"));
        o.insert("responseCode", QStringLiteral("200"));
        // A decrypt callback, when set, decides per host and port in place of the shape's mitm
        // flag.
        decrypted = m_decrypt ? m_decrypt(host, port) : shape.mitm;
        if (decrypted) {
            const QString path = pick(kPaths);
            o.insert("SSLHost", host);
            const QString hostHeader = authority(host, port, 443);
            o.insert("SSLHeaderString", requestBlock(e, path, hostHeader, false));
            if (shape.modified) {
                o.insert("SSLHeaderModified", true);
                o.insert("SSLModifiedHeaderString", requestBlock(e, path, hostHeader, true));
            }
            if (answered) {
                o.insert("SSLResponseHeader", responseBlock(e, shape.modified));
                o.insert("SSLResponseCode", QString::number(e.code));
                if (shape.modified)
                    o.insert("SSLResponseModified", true);
            }
        } else {
            o.insert("SSLHost", QString());
        }
    }
    // An exchange the engine reads has the bodies its headers announce; one it relays without
    // decrypting has the TLS bytes of both directions.
    const bool relayed = https && !decrypted;
    // A relayed HTTPS tunnel reports both directions even with no Exchange bodies. Types 3 and 4
    // report neither.
    o.insert("hasReceive", relayed || e.responseCarries);
    o.insert("hasSend", relayed || e.requestCarries);
    // What went over the wire: at least the bodies.
    const qint64 rx = below(200000) + 200 + (e.responseCarries ? e.responseLength : 0);
    const qint64 tx = below(4000) + 100 + (e.requestCarries ? e.requestLength : 0);
    o.insert("bodyModified", shape.modified && chance(50));
    if (shape.rewriteHits > 0) {
        const QJsonArray hits = rewriteHitList(shape.rewriteHits);
        o.insert("rewriteHits", hits);
        // The engine may count more hits than it lists.
        o.insert("rewriteHitCount", hits.size() + (chance(20) ? below(3) + 1 : 0));
    }

    // Client.
    switch (shape.client) {
    case ClientKind::Local: {
        const SimProcess& p = pick(m_processes);
        o.insert("processName", p.name);
        o.insert("processIdentifier", integer(p.pid));
        if (!p.bundleIdentifier.isEmpty())
            o.insert("bundleIdentifier", p.bundleIdentifier);
        if (!p.path.isEmpty())
            o.insert("processPath", p.path);
        o.insert("fromHost", pick(kLocalClients));
        break;
    }
    case ClientKind::Remote:
        o.insert("fromHost", pick(kRemoteClients));
        break;
    case ClientKind::RemoteIPv6:
        o.insert("fromHost", pick(kRemoteIPv6Clients));
        break;
    }
    // Client ports fall in 49152..65151.
    o.insert("fromPort", integer(49152 + below(16000)));

    // Server and routing.
    o.insert("host", host);
    o.insert("port", integer(port));
    // Literal hosts are their own address; names get 198.51.100.1..250.
    o.insert("ipAddr", isIPv6Literal(host) || host.front().isDigit()
                           ? host : QStringLiteral("198.51.100.%1").arg(below(250) + 1));
    const QString policy = pick(m_policies);
    o.insert("outboundMode", chance(80) ? QStringLiteral("rule") : QStringLiteral("direct"));
    o.insert("ruleInfo", QStringLiteral("DOMAIN-SUFFIX,%1").arg(host.section(QLatin1Char('.'), -2)));
    o.insert("policyName", policy);
    if (chance(50))
        o.insert("selectedPolicyName", policy == QLatin1String("Proxy") ? QStringLiteral("Node 3")
                                                                          : policy);
    if (chance(30))
        o.insert("chainPath", chance(50) ? QStringLiteral("Proxy -> Node 3") : QString());
    o.insert("dnsSource", pick(kDnsSources));

    o.insert("rx", integer(rx));
    o.insert("tx", integer(tx));
    // Current speeds are nonzero only for open connections; the maximums are always drawn.
    o.insert("rx_speed", integer(shape.open ? below(50000) : 0));
    o.insert("tx_speed", integer(shape.open ? below(5000) : 0));
    o.insert("rx_max_speed", integer(below(500000)));
    o.insert("tx_max_speed", integer(below(50000)));

    // A REJECT policy's received bytes are never counted, only its sent bytes; trafficTotals
    // reports these maps.
    if (policy != QLatin1String("REJECT"))
        m_policyRx[policy] += rx;
    m_policyTx[policy] += tx;
    return o;
}

// Builds count records in a row, with consecutive ids; a count of 0 or less gives an empty list.
QJsonArray TrafficGenerator::tunnels(int count) {
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(tunnel());
    return list;
}

void TrafficGenerator::closeTunnel(QJsonObject& tunnel, int closeReason, double atUptime) {
    const double start = tunnel.value("t_start").toDouble();
    // The end lands at least 1 ms after the start: start 5.0 with atUptime 4.0 gives 5.001.
    // m_uptime is left unchanged.
    const double end = std::max(atUptime, start + 0.001);
    tunnel.insert("closeReason", closeReason);
    tunnel.insert("t_end", end);
    tunnel.insert("t_close", end);
    // endId and the speeds are written as plain numbers, not through integer().
    tunnel.insert("endId", m_nextEndId++);
    tunnel.insert("rx_speed", 0);
    tunnel.insert("tx_speed", 0);
}

QJsonObject TrafficGenerator::udpFlow() {
    QJsonObject o;
    // UDP flows use their own id counter, but they share the clock with tunnels.
    if (!m_realTime)
        m_uptime += between(0.005, 0.25);
    o.insert("id", integer(m_nextUdpId++));
    o.insert("status", integer(below(3)));
    o.insert("direction", integer(chance(30) ? 1 : 0));
    const bool remote = chance(25);
    o.insert("fromHost", remote ? pick(kRemoteClients) : pick(kLocalClients));
    o.insert("fromPort", integer(49152 + below(16000)));
    o.insert("host", chance(10) ? QStringLiteral("2001:DB8::53") : QStringLiteral("203.0.113.53"));
    o.insert("port", integer(chance(70) ? 53 : 443));
    // Only local flows name a process; remote ones carry no process fields.
    if (!remote) {
        const SimProcess& p = pick(m_processes);
        o.insert("processName", p.name);
        if (!p.path.isEmpty())
            o.insert("processPath", p.path);
        if (!p.bundleIdentifier.isEmpty())
            o.insert("bundleIdentifier", p.bundleIdentifier);
        // The UDP list takes the process id only as a number.
        o.insert("processIdentifier", p.pid);
    }
    o.insert("outboundMode", QStringLiteral("rule"));
    o.insert("ruleInfo", QStringLiteral("FINAL"));
    o.insert("policyName", pick(m_policies));
    o.insert("t_time", m_uptime);
    o.insert("t_rule_found", m_uptime + between(0.0, 0.002));
    // Half of the flows report no end.
    o.insert("t_end", chance(50) ? 0.0 : m_uptime + between(0.01, 2.0));
    return o;
}

QJsonArray TrafficGenerator::udpFlows(int count) {
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(udpFlow());
    return list;
}

// The host file and host config entries are fixed. dynamicCount records follow, cycling through
// kHosts by index, so i = 9 gives kHosts[1].
QJsonObject TrafficGenerator::dnsReply(int dynamicCount) {
    const QJsonArray hostFile = {
        QJsonObject{{"domain", "localhost"}, {"ips", QJsonArray{"127.0.0.1", "::1"}},
                    {"comment", "hosts file"}},
        QJsonObject{{"domain", "router.lan"}, {"ips", QJsonArray{"192.168.1.1"}}},
    };
    const QJsonArray hostConfig = {
        QJsonObject{{"domain", "*.corp.example"}, {"ips", QJsonArray{}},
                    {"servers", QJsonArray{"10.0.0.53", "10.0.0.54"}}, {"comment", "corporate"}},
        QJsonObject{{"domain", "static.example"}, {"ips", QJsonArray{"203.0.113.80"}},
                    {"servers", QJsonArray{}}, {"doh", "https://dns.example/dns-query"},
                    {"ttl", 300}},
    };
    QJsonArray records;
    const QStringList serverKeys = {"servers", "dns", "doh", "doq", "doh3"};
    for (int i = 0; i < dynamicCount; ++i) {
        QJsonObject r;
        const QString host = kHosts[i % kHosts.size()];
        r.insert("domain", host);
        QJsonArray ips;
        ips.append(QStringLiteral("198.51.100.%1").arg(below(250) + 1));
        if (chance(40))
            ips.append(chance(50) ? QStringLiteral("2001:DB8::%1").arg(below(0xfff), 0, 16)
                                  : QStringLiteral("2001:db8::1"));
        r.insert("ips", ips);
        // Each record names one resolver key. "servers" takes an array, "dns" a single address,
        // and each other key a URL built from its name.
        const QString key = serverKeys[below(serverKeys.size())];
        if (key == QLatin1String("servers"))
            r.insert(key, QJsonArray{"1.1.1.1", "8.8.8.8"});
        else if (key == QLatin1String("dns"))
            r.insert(key, "223.5.5.5");
        else
            r.insert(key, QStringLiteral("https://%1.example/dns-query").arg(key));
        if (chance(80))
            r.insert("ttl", integer(below(3600)));
        records.append(r);
    }
    return {{"host_file", hostFile}, {"host_config", hostConfig}, {"record", records}};
}

QJsonObject TrafficGenerator::trafficTotals() {
    // Fresh traffic since the last reply, on top of whatever the generated connections carried.
    for (const QString& policy : m_policies) {
        if (policy == QLatin1String("REJECT")) {
            // A rejecting policy only ever sends.
            m_policyTx[policy] += below(300);
            continue;
        }
        m_policyRx[policy] += below(400000);
        m_policyTx[policy] += below(40000);
    }
    QJsonObject pr, pt;
    qint64 rxTotal = 0, txTotal = 0;
    // rx_total and tx_total are the sums of the per-policy maps, including the bytes tunnel()
    // added.
    for (auto it = m_policyRx.cbegin(); it != m_policyRx.cend(); ++it) {
        pr.insert(it.key(), integer(it.value()));
        rxTotal += it.value();
    }
    for (auto it = m_policyTx.cbegin(); it != m_policyTx.cend(); ++it) {
        pt.insert(it.key(), integer(it.value()));
        txTotal += it.value();
    }
    return {{"rx_total", integer(rxTotal)}, {"tx_total", integer(txTotal)}, {"pr", pr}, {"pt", pt}};
}

} // namespace zd::enginesim
