/*
 * Qt tests of four small record types: ZVUDPTunnelInfo parsed from JSON text or objects, ZVDNSInfo
 * from a dictionary or JSON text plus a type, ZVProcessInfo filled through setters, and
 * ZVTrafficInfo from a dictionary. Each test builds a record from literal input and checks the
 * values read back and the texts derived from them, such as status names, address strings, titles,
 * icon keys and sorted policy totals. UDP records go through the udpFrom helper, which serializes
 * an object so the JSON string parser is exercised, with an init time that start times are counted
 * from. Process rows get the kLocalIPs list so their title can tell local from remote hosts.
 */
#include "TestMain.h"

#include "engine/model/ZVDNSInfo.h"
#include "engine/model/ZVProcessInfo.h"
#include "engine/model/ZVTrafficInfo.h"
#include "engine/model/ZVUDPTunnelInfo.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Round-trips the object through compact JSON text, so these tests go through initWithJSONString.
// initTime defaults to 1000.0 seconds.
ZVUDPTunnelInfoPtr udpFrom(const QJsonObject& object, double initTime = 1000.0) {
    return ZVUDPTunnelInfo::initWithJSONString(
        QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)), initTime);
}

const QStringList kLocalIPs = {"127.0.0.1", "localhost", "198.18.0.1", "fd12:1:1:1::2", "::1",
                               "192.168.1.5"};

} // namespace

class TstSmallRecords : public QObject {
    Q_OBJECT

private slots:
    void udpFields();
    void udpUnparsable();
    void udpStatusText_data();
    void udpStatusText();
    void udpTypeCheckedKeys();
    void udpTextsAndTimes_data();
    void udpTextsAndTimes();
    void dnsServers_data();
    void dnsServers();
    void dnsTtl_data();
    void dnsTtl();
    void dnsAddressesAndTypes();
    void dnsFromText();
    void processTitle_data();
    void processTitle();
    void processIconKeyAndCopy();
    void trafficTotals();
};

void TstSmallRecords::udpFields() {
    // "id" and "t_time" are given as text and still read as numbers (17 and 2.5), and status 1
    // reads as Sent.
    const auto flow = udpFrom({{"id", "17"}, {"status", 1}, {"direction", 0}, {"fromHost", "FE80::2"},
                               {"fromPort", 5353}, {"host", "203.0.113.53"}, {"port", 53},
                               {"processName", "syncd"}, {"processPath", "/usr/libexec/syncd"},
                               {"bundleIdentifier", "com.example.sync"}, {"processIdentifier", 77},
                               {"outboundMode", "rule"}, {"ruleInfo", "FINAL"}, {"policyName", "DIRECT"},
                               {"t_time", "2.5"}, {"t_rule_found", 2.75}, {"t_end", 3.0}},
                              1700000000.0);
    QVERIFY(flow);
    QCOMPARE(flow->id_(), 17);
    QCOMPARE(flow->status(), ZVUDPTunnelStatus::Sent);
    QCOMPARE(flow->processIdentifier(), 77);
    QCOMPARE(flow->t_time(), 2.5);
    QCOMPARE(flow->t_rule_found(), 2.75);
    QCOMPARE(flow->t_end(), 3.0);
    // The start time is the init time plus t_time: 1700000000 s + 2.5 s = 1700000002.5 s, which is
    // 1700000002500 ms.
    QCOMPARE(flow->startTime().toMSecsSinceEpoch(), qint64(1700000002500));
    // An IPv6 from host is lower-cased and put in brackets before the port: "FE80::2" and 5353
    // give "[fe80::2]:5353".
    QCOMPARE(flow->fromString(), QStringLiteral("[fe80::2]:5353"));
    // The client text here is the process name rather than the from address.
    QCOMPARE(flow->clientString(), QStringLiteral("syncd"));
    QCOMPARE(flow->serverString(), QStringLiteral("203.0.113.53:53"));
    QCOMPARE(flow->iconKey(), std::optional<QString>(QStringLiteral("com.example.sync")));
    QCOMPARE(flow->policyName(), QStringLiteral("DIRECT"));
    // The raw data keeps the JSON text as given, so "id" is still a quoted string there.
    QVERIFY(flow->rawData().contains(QStringLiteral("\"id\":\"17\"")));

    // An empty object still yields a record: with no host, the server text is "--", and with no
    // bundle identifier there is no icon key.
    const auto bare = ZVUDPTunnelInfo::initWithJSONObject({}, 5.0);
    QVERIFY(bare);
    QCOMPARE(bare->serverString(), QStringLiteral("--"));
    QCOMPARE(bare->initTime(), 5.0);
    QVERIFY(!bare->iconKey().has_value());
}

void TstSmallRecords::udpUnparsable() {
    // Both truncated JSON and a top-level array give no record.
    QVERIFY(!ZVUDPTunnelInfo::initWithJSONString(QStringLiteral("{\"id\":"), 0));
    QVERIFY(!ZVUDPTunnelInfo::initWithJSONString(QStringLiteral("[]"), 0));
}

void TstSmallRecords::udpStatusText_data() {
    QTest::addColumn<qint64>("status");
    QTest::addColumn<qint64>("direction");
    QTest::addColumn<QString>("localized");
    QTest::addColumn<QString>("english");
    // Status 0, 1 and 2 have names, and any other status reads as Unknown.
    QTest::newRow("active") << qint64(0) << qint64(0) << "Active" << "Active";
    QTest::newRow("sent") << qint64(1) << qint64(0) << "Sent" << "Sent";
    QTest::newRow("fail") << qint64(2) << qint64(0) << "Fail" << "Fail";
    QTest::newRow("other status") << qint64(7) << qint64(0) << "Unknown" << "Unknown";
    // Direction 1 replaces the status name with Received, even over Fail; the English text is
    // spelled "Recved".
    QTest::newRow("received overrides fail") << qint64(2) << qint64(1) << "Received" << "Recved";
    // Only direction 1 does this: direction 2 leaves the status name as it is.
    QTest::newRow("direction 2 is not received") << qint64(1) << qint64(2) << "Sent" << "Sent";
}

void TstSmallRecords::udpStatusText() {
    QFETCH(qint64, status);
    QFETCH(qint64, direction);
    QFETCH(QString, localized);
    QFETCH(QString, english);
    const auto flow = udpFrom({{"status", status}, {"direction", direction}});
    QVERIFY(flow);
    QCOMPARE(flow->localizedStatusString(), localized);
    QCOMPARE(flow->statusString(), english);
}

void TstSmallRecords::udpTypeCheckedKeys() {
    // Keys of the wrong JSON type are dropped. A number, a bool or an array under a text key reads
    // as null. The text "812" under processIdentifier reads as 0, unlike "id" and "t_time", which
    // accept text.
    const auto flow = udpFrom({{"processName", 12}, {"processPath", true}, {"bundleIdentifier", QJsonArray{}},
                               {"processIdentifier", "812"}, {"fromHost", "10.0.0.7"}, {"fromPort", 4000}});
    QVERIFY(flow);
    QVERIFY(flow->processName().isNull());
    QVERIFY(flow->processPath().isNull());
    QVERIFY(flow->bundleIdentifier().isNull());
    QCOMPARE(flow->processIdentifier(), 0);
    // With no usable process name, the client text falls back to the from address and port.
    QCOMPARE(flow->clientString(), QStringLiteral("10.0.0.7:4000"));
}

void TstSmallRecords::udpTextsAndTimes_data() {
    QTest::addColumn<QJsonObject>("flow");
    QTest::addColumn<double>("initTime");
    QTest::addColumn<QString>("fromString");
    QTest::addColumn<QString>("serverString");
    // A value of -1 marks the rows where startTime() must be invalid.
    QTest::addColumn<qint64>("msecs");  // -1: no date
    // The texts "%1" and "%2" inside host names come out unchanged. The start is 100 s + 1 s = 101
    // s, or 101000 ms.
    QTest::newRow("placeholders in addresses")
        << QJsonObject{{"fromHost", "a%1%2"}, {"fromPort", 3}, {"host", "%2b"}, {"port", 4}, {"t_time", 1.0}}
        << 100.0 << "a%1%2:3" << "%2b:4" << qint64(101000);
    // 1.005 has no exact binary form; the row requires the start to land on 1005 ms. An empty from
    // host with port 0 gives ":0", and no host gives "--".
    QTest::newRow("start rounded to the nearest millisecond")
        << QJsonObject{{"t_time", 1.005}} << 0.0 << ":0" << "--" << qint64(1005);
    // 100 s + 1e300 s is far beyond any QDateTime, so no valid date comes out.
    QTest::newRow("start beyond any date") << QJsonObject{{"t_time", 1e300}} << 100.0 << ":0" << "--" << qint64(-1);
    // An init time of -1e30 s is out of range in the same way, even with t_time unset.
    QTest::newRow("engine start beyond any date") << QJsonObject{} << -1e30 << ":0" << "--" << qint64(-1);
}

void TstSmallRecords::udpTextsAndTimes() {
    QFETCH(QJsonObject, flow);
    QFETCH(double, initTime);
    QFETCH(QString, fromString);
    QFETCH(QString, serverString);
    QFETCH(qint64, msecs);
    const auto info = udpFrom(flow, initTime);
    QVERIFY(info);
    QCOMPARE(info->fromString(), fromString);
    QCOMPARE(info->clientString(), fromString);
    QCOMPARE(info->serverString(), serverString);
    if (msecs < 0)
        QVERIFY(!info->startTime().isValid());
    else
        QCOMPARE(info->startTime().toMSecsSinceEpoch(), msecs);
}

void TstSmallRecords::dnsServers_data() {
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<QString>("dns");
    // A non-empty servers array is joined with ", " and wins over "dns".
    QTest::newRow("servers joined") << QJsonObject{{"servers", QJsonArray{"1.1.1.1", "8.8.8.8"}}, {"dns", "x"}}
                                    << "1.1.1.1, 8.8.8.8";
    // An empty array counts as absent, so the next source, "doh", is used.
    QTest::newRow("empty servers fall to doh")
        << QJsonObject{{"servers", QJsonArray{}}, {"doh", "https://d.example/q"}} << "https://d.example/q";
    // "servers" given as a plain string is ignored, and "doq" is used.
    QTest::newRow("servers as text is ignored") << QJsonObject{{"servers", "1.1.1.1"}, {"doq", "quic://q"}} << "quic://q";
    // With every key set, "dns" comes first among dns, doh, doq and doh3.
    QTest::newRow("order dns, doh, doq, doh3")
        << QJsonObject{{"doh3", "h3"}, {"doq", "q"}, {"doh", "h"}, {"dns", "d"}} << "d";
    // Empty texts count as absent, so the lookup moves on to "doh3".
    QTest::newRow("empty texts skipped") << QJsonObject{{"dns", ""}, {"doh", ""}, {"doh3", "h3"}} << "h3";
    // With no source at all, dns() is an empty text, and the next check requires it to be
    // non-null.
    QTest::newRow("nothing") << QJsonObject{} << "";
}

void TstSmallRecords::dnsServers() {
    QFETCH(QJsonObject, entry);
    QFETCH(QString, dns);
    const auto info = ZVDNSInfo::initWithDictionary(entry, ZVDNSType::Dynamic);
    QCOMPARE(info->dns(), dns);
    QVERIFY(!info->dns().isNull());
}

void TstSmallRecords::dnsTtl_data() {
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<int>("type");
    QTest::addColumn<qint64>("ttl");
    // The TTL is kept only for type 3 (Dynamic). It is -1 when absent, a text like "45" is read as
    // a number, and 0 stays 0 rather than counting as missing.
    QTest::newRow("dynamic without ttl") << QJsonObject{} << 3 << qint64(-1);
    QTest::newRow("dynamic with ttl") << QJsonObject{{"ttl", 120}} << 3 << qint64(120);
    QTest::newRow("dynamic with ttl text") << QJsonObject{{"ttl", "45"}} << 3 << qint64(45);
    QTest::newRow("dynamic with ttl 0") << QJsonObject{{"ttl", 0}} << 3 << qint64(0);
    // Types 1 (Config) and 2 (System) ignore a given TTL and report -1.
    QTest::newRow("config with ttl") << QJsonObject{{"ttl", 300}} << 1 << qint64(-1);
    QTest::newRow("system with ttl") << QJsonObject{{"ttl", 300}} << 2 << qint64(-1);
}

void TstSmallRecords::dnsTtl() {
    QFETCH(QJsonObject, entry);
    QFETCH(int, type);
    QFETCH(qint64, ttl);
    QCOMPARE(ZVDNSInfo::initWithDictionary(entry, ZVDNSType(type))->ttl(), ttl);
}

void TstSmallRecords::dnsAddressesAndTypes() {
    const auto none = ZVDNSInfo::initWithDictionary({{"domain", "a.example"}, {"ips", QJsonArray{}}},
                                                    ZVDNSType::Config);
    // An empty ips array reads as "--".
    QCOMPARE(none->ipsString(), QStringLiteral("--"));
    QCOMPARE(none->domain(), QStringLiteral("a.example"));
    QCOMPARE(none->localizedTypeString(), QStringLiteral("Config"));

    const auto two = ZVDNSInfo::initWithDictionary(
        {{"ips", QJsonArray{"FE80::1", "10.0.0.1"}}, {"comment", "lab"}}, ZVDNSType::System);
    // ips() keeps each address as given, while ipsString() lower-cases IPv6, puts it in brackets
    // and joins the list with ", ".
    QCOMPARE(two->ips(), QStringList({"FE80::1", "10.0.0.1"}));
    QCOMPARE(two->ipsString(), QStringLiteral("[fe80::1], 10.0.0.1"));
    QCOMPARE(two->comment(), QStringLiteral("lab"));
    QCOMPARE(two->typeString(), QStringLiteral("System"));

    QCOMPARE(ZVDNSInfo::initWithDictionary({}, ZVDNSType::Dynamic)->localizedTypeString(),
             QStringLiteral("Dynamic"));
    // A type value of 9 has no name, so it reads as Unknown.
    QCOMPARE(ZVDNSInfo::initWithDictionary({}, ZVDNSType(9))->localizedTypeString(),
             QStringLiteral("Unknown"));
}

void TstSmallRecords::dnsFromText() {
    // The JSON text path also reads the TTL text "9" as 9; a truncated text gives no record.
    const auto info = ZVDNSInfo::initWithJSONString(QStringLiteral("{\"domain\":\"x\",\"ttl\":\"9\"}"),
                                                    ZVDNSType::Dynamic);
    QVERIFY(info);
    QCOMPARE(info->ttl(), 9);
    QVERIFY(!ZVDNSInfo::initWithJSONString(QStringLiteral("{\"domain\""), ZVDNSType::Dynamic));
}

void TstSmallRecords::processTitle_data() {
    QTest::addColumn<QString>("fromHost");
    QTest::addColumn<qint64>("fromPort");
    QTest::addColumn<QString>("processName");
    QTest::addColumn<QString>("title");
    // On a local host with a name, the title is the process name.
    QTest::newRow("local with name") << "127.0.0.1" << qint64(5000) << "curl" << "curl";
    // With no name, the title is host:port, and an IPv6 host is lower-cased and bracketed.
    QTest::newRow("local IPv6 without name") << "::1" << qint64(6000) << "" << "[::1]:6000";
    QTest::newRow("local IPv6 in another spelling") << "FD12:1:1:1:0:0:0:2" << qint64(7) << "" << "[fd12:1:1:1:0:0:0:2]:7";
    QTest::newRow("local IPv4 without name") << "192.168.1.5" << qint64(80) << "" << "192.168.1.5:80";
    // On a host not in kLocalIPs, the host wins over the name, and the port is left off.
    QTest::newRow("remote with name shows the host") << "10.0.0.7" << qint64(1) << "Browser" << "10.0.0.7";
    // With no host, the name is used. With neither, the title is ":0": an empty host and port 0.
    QTest::newRow("no host, with name") << "" << qint64(0) << "Browser" << "Browser";
    QTest::newRow("nothing") << "" << qint64(0) << "" << ":0";
}

void TstSmallRecords::processTitle() {
    QFETCH(QString, fromHost);
    QFETCH(qint64, fromPort);
    QFETCH(QString, processName);
    QFETCH(QString, title);
    ZVProcessInfo row;
    row.set_localIPs(kLocalIPs);
    row.setFromHost(fromHost);
    row.setFromPort(fromPort);
    row.setProcessName(processName);
    QCOMPARE(row.title(), title);
}

void TstSmallRecords::processIconKeyAndCopy() {
    ZVProcessInfo all;
    // A bundle identifier of "-1" gives no icon key, even with a process name set.
    all.setBundleIdentifier("-1");
    all.setProcessName("com.example.app");
    QVERIFY(!all.iconKey().has_value());

    ZVProcessInfo row;
    row.set_localIPs(kLocalIPs);
    row.setProcessIconPath("/icons/a.png");
    // The bundle identifier is empty. The icon key then comes out as "com.example.mobile", which
    // is both the process name and the filter key, so this row does not tell them apart.
    row.setBundleIdentifier("");
    row.setProcessName("com.example.mobile");
    row.setProcessId(2231);
    row.setProcessPath("/data/app");
    row.setFromHost("::1");
    row.setFromPort(4242);
    row.setFilterKey("com.example.mobile");
    QCOMPARE(row.iconKey(), std::optional<QString>(QStringLiteral("com.example.mobile")));

    // Every field checked below is taken over, including the local IP list. The empty bundle
    // identifier replaces "-1", so the icon keys then match.
    all.takeValuesFrom(row);
    QCOMPARE(all._localIPs(), kLocalIPs);
    QCOMPARE(all.processIconPath(), QStringLiteral("/icons/a.png"));
    QCOMPARE(all.bundleIdentifier(), QString(""));
    QCOMPARE(all.processName(), QStringLiteral("com.example.mobile"));
    QCOMPARE(all.processId(), 2231);
    QCOMPARE(all.processPath(), QStringLiteral("/data/app"));
    QCOMPARE(all.fromHost(), QStringLiteral("::1"));
    QCOMPARE(all.fromPort(), 4242);
    QCOMPARE(all.filterKey(), QStringLiteral("com.example.mobile"));
    QCOMPARE(all.iconKey(), row.iconKey());
}

void TstSmallRecords::trafficTotals() {
    // Seconds since the epoch taken before and after, to bracket the timestamp the record stamps
    // when it is built.
    const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const auto info = ZVTrafficInfo::initWithDictionary(
        {{"rx_total", "9000000000"}, {"tx_total", 1200},
         {"pr", QJsonObject{{"DIRECT", 500}, {"Proxy", 9000}, {"Zero", 0}}},
         {"pt", QJsonObject{{"DIRECT", 20}, {"REJECT", "7"}, {"Proxy", 30}}}});
    const double after = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    QCOMPARE(info->rxTotal(), Q_INT64_C(9000000000));
    QCOMPARE(info->txTotal(), 1200);
    QVERIFY(info->timestamp() >= before && info->timestamp() <= after);

    const QList<ZVTrafficPolicyInfo>& policies = info->policies();
    // The "pr" (rx) and "pt" (tx) maps share DIRECT and Proxy, while Zero is only in pr and REJECT
    // only in pt, so there are four policies. Each takes 0 for a map it is missing from.
    QCOMPARE(policies.size(), 4);
    // Policies are sorted by rx, largest first: Proxy with 9000, then DIRECT with 500.
    QCOMPARE(policies[0].name, QStringLiteral("Proxy"));
    QCOMPARE(policies[0].rx, 9000);
    QCOMPARE(policies[0].tx, 30);
    QCOMPARE(policies[1].name, QStringLiteral("DIRECT"));
    QCOMPARE(policies[1].tx, 20);
    // The two policies with nothing received come last, in either order.
    QStringList last = {policies[2].name, policies[3].name};
    last.sort();
    QCOMPARE(last, QStringList({"REJECT", "Zero"}));
    for (const ZVTrafficPolicyInfo& p : policies.sliced(2)) {
        QCOMPARE(p.rx, 0);
        // REJECT's tx was given as the text "7" and is read as 7.
        QCOMPARE(p.tx, p.name == QLatin1String("REJECT") ? 7 : 0);
    }

    // An empty dictionary gives zero totals and no policies.
    const auto empty = ZVTrafficInfo::initWithDictionary({});
    QCOMPARE(empty->rxTotal(), 0);
    QVERIFY(empty->policies().isEmpty());
}

ZD_REGISTER_TEST(TstSmallRecords)
#include "TstSmallRecords.moc"
