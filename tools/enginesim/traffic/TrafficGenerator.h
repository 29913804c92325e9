#pragma once

#include "tools/enginesim/traffic/SimBodies.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace zd::enginesim {

// One client process the simulated engine attributes traffic to.
struct SimProcess {
    QString name;
    qint64 pid = 0;
    QString bundleIdentifier;  // empty for command-line tools and remote clients
    QString path;
};

// Where a simulated connection comes from.
enum class ClientKind {
    Local,       // a process on the engine's own host (loopback or the engine's tunnel address)
    Remote,      // another device using the engine as its proxy, IPv4
    RemoteIPv6,  // another device, IPv6 literal in upper case as some engines send it
};

// The shape of one connection record; everything else is drawn from the generator's stream.
struct TunnelShape {
    int type = 1;            // 1 HTTP, 2 HTTPS, 3 SOCK, 4 TCP
    bool open = false;       // still running: t_end 0 and no close reason
    int closeReason = 2;     // 1 to 10 when closed
    bool mitm = false;       // HTTPS decrypted by the engine: the SSL* header blocks are filled
                             // (unless the generator's decryption rule decides)
    bool modified = false;   // rules rewrote the request and response headers and a body
    int rewriteHits = 0;     // rule hits listed in "rewriteHits"
    bool absoluteTarget = false;  // plain HTTP through a proxy: "GET http://host/path HTTP/1.1"
    ClientKind client = ClientKind::Local;
};

// A seeded source of the JSON records a capture engine sends: connection records (open and closed,
// plain, decrypted and rewritten), UDP flows, the DNS reply, and traffic totals with per-policy
// counts. The same seed and start time always give the same records, so tests and benchmarks are
// reproducible. Every t_* time is seconds since serviceStartTime(), as the engine reports them.
//
// The header blocks of an HTTP exchange announce the bodies SimBodies holds for the record's id:
// a request of a method that carries a body (POST, PUT, PATCH) has its Content-Type and
// Content-Length, a response with a body its Content-Type, Content-Length and, when encoded, its
// Content-Encoding; "hasSend" and "hasReceive" say which of the two carried a body (both for an
// HTTPS connection that was not decrypted: its TLS bytes). Some requests carry cookies and some
// responses set them, with their attributes.
class TrafficGenerator {
public:
    explicit TrafficGenerator(quint64 seed, double serviceStartTime = 1700000000.0);

    // The engine's start, seconds since 1970: the information reply's "service_start_time".
    double serviceStartTime() const { return m_serviceStartTime; }
    void setServiceStartTime(double seconds) { m_serviceStartTime = seconds; }
    // The simulated engine clock: seconds since its start of the latest generated event. Each new
    // record moves it forward a little.
    double uptime() const { return m_uptime; }
    void setUptime(double seconds) { m_uptime = seconds; }

    // Integer keys written as numeric text now and then, as lenient readers must accept.
    void setNumericText(bool on) { m_numericText = on; }

    // On: records start at the engine clock's present (a little before it) instead of moving it
    // forward; whoever runs the engine keeps the clock with the real time through setUptime().
    void setRealTime(bool on) { m_realTime = on; }
    // N plain HTTP connections in a hundred (0 to 100) carry texts that are hard to show: those of
    // even id a host name with a right-to-left override, the others (host "long-query.example.com")
    // a query parameter of 1 MiB and a parameter spelling an override. 0, the default, draws
    // nothing more from the stream, so the records stay as they were.
    void setOddTextsPercent(int percent) { m_oddTextsPercent = percent; }
    // Decides which HTTPS connections the engine decrypts, by host and port, in place of the
    // shape's own flag; unset: the shape decides.
    void setDecryption(std::function<bool(const QString& host, qint64 port)> rule) { m_decrypt = std::move(rule); }
    void setBodyShares(const SimBodyShares& shares) { m_shares = shares; }
    const SimBodyShares& bodyShares() const { return m_shares; }

    // The information reply's "local_address" entries (IPv4 and an IPv6 address of the host).
    static QJsonArray localAddresses();
    const QList<SimProcess>& processes() const { return m_processes; }
    const QStringList& policies() const { return m_policies; }

    // A random shape: mostly closed HTTP/HTTPS, some open, every close reason, some decrypted,
    // rewritten and hit by rules, clients local, remote and IPv6.
    TunnelShape randomShape();
    QJsonObject tunnel(const TunnelShape& shape);
    QJsonObject tunnel() { return tunnel(randomShape()); }
    QJsonArray tunnels(int count);

    // Marks an open record closed with the reason at the given engine time; gives it the next
    // history position ("endId").
    void closeTunnel(QJsonObject& tunnel, int closeReason, double atUptime);

    QJsonObject udpFlow();
    QJsonArray udpFlows(int count);

    // The DNS reply: "host_file" (system), "host_config" (configured) and "record" (dynamic, with
    // ttl) lists, their server keys varying between "servers", "dns", "doh", "doq" and "doh3".
    QJsonObject dnsReply(int dynamicCount = 8);

    // The traffic reply: running totals "rx_total"/"tx_total" and per-policy "pr"/"pt". Each call
    // adds some traffic, so successive replies give rising totals.
    QJsonObject trafficTotals();

private:
    quint64 next();
    qint64 below(qint64 n);  // uniform in [0, n)
    bool chance(int percent);
    double between(double low, double high);
    template <typename T> const T& pick(const QList<T>& list) { return list[below(list.size())]; }

    QJsonValue integer(qint64 value);  // a JSON number, or its text when numeric text is on
    QString hostName();
    struct Exchange;
    Exchange exchange(qint64 id, const QString& host, bool answered);
    QString requestBlock(const Exchange& e, const QString& target, const QString& host, bool rewritten) const;
    QString responseBlock(const Exchange& e, bool rewritten) const;
    QString requestCookies();
    QStringList responseCookies(const QString& host);
    QJsonArray rewriteHitList(int count);

    quint64 m_state[4];
    double m_serviceStartTime;
    double m_uptime = 30.0;
    bool m_numericText = false;
    bool m_realTime = false;
    int m_oddTextsPercent = 0;
    std::function<bool(const QString&, qint64)> m_decrypt;
    SimBodyShares m_shares;
    qint64 m_nextTunnelId = 1;
    qint64 m_nextEndId = 1;
    qint64 m_nextUdpId = 1;
    QList<SimProcess> m_processes;
    QStringList m_policies;
    QMap<QString, qint64> m_policyRx;
    QMap<QString, qint64> m_policyTx;
};

} // namespace zd::enginesim
