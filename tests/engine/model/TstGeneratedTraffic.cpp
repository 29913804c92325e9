// The simulator's record generator, read back through the model's parsers.

#include "TestMain.h"

#include "engine/model/ZVDNSInfo.h"
#include "engine/model/ZVTrafficInfo.h"
#include "engine/model/ZVTunnelFilter.h"
#include "engine/model/ZVTunnelInfo.h"
#include "engine/model/ZVUDPTunnelInfo.h"
#include "engine/util/ZVUtils.h"
#include "tools/enginesim/traffic/TrafficGenerator.h"

#include <QJsonDocument>
#include <QSet>
#include <QTest>
#include <QUrl>

using zd::enginesim::ClientKind;
using zd::enginesim::TrafficGenerator;
using zd::enginesim::TunnelShape;

namespace {

// Service start time, in epoch seconds, given to every generator here and used as initTime by most
// parses, so parsed start times can be checked against it.
constexpr double kStart = 1700000000.0;

// Serializes one element as compact JSON. Arrays and objects keep their content; any other value
// turns into an empty object through toObject().
QString compact(const QJsonValue& value) {
    return QString::fromUtf8(value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                             : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

// Parses each element on its own and appends whatever the parser returns, so index i of the result
// matches element i of the input. Callers check each entry for null themselves.
QList<ZVTunnelInfoPtr> parseAll(const QJsonArray& elements, double initTime) {
    QList<ZVTunnelInfoPtr> list;
    for (const QJsonValue& element : elements)
        list.append(ZVTunnelInfo::initWithJSONString(compact(element), initTime));
    return list;
}

} // namespace

class TstGeneratedTraffic : public QObject {
    Q_OBJECT

private slots:
    void sameSeedSameRecords();
    void everyKeyAndShapeIsProduced();
    void parsedRecordsAreConsistent();
    void numericTextReadsLikeNumbers();
    void closingAnOpenRecord();
    void shapesAreHonoured_data();
    void shapesAreHonoured();
    void udpFlowsParse();
    void dnsReplyParses();
    void trafficTotalsRise();
};

// Output depends only on the seed. a and b get the same calls in the same order, so any state a
// call advances stays in step between them. c differs only in its seed and must give different
// tunnels.
void TstGeneratedTraffic::sameSeedSameRecords() {
    TrafficGenerator a(42, kStart), b(42, kStart), c(43, kStart);
    const QJsonArray first = a.tunnels(200);
    QCOMPARE(b.tunnels(200), first);
    QVERIFY(c.tunnels(200) != first);
    QCOMPARE(a.udpFlows(20), b.udpFlows(20));
    QCOMPARE(a.dnsReply(), b.dnsReply());
    QCOMPARE(a.trafficTotals(), b.trafficTotals());
}

// 3000 records is the sample in which every expected key and each close reason from 1 to 10 must
// turn up at least once.
void TstGeneratedTraffic::everyKeyAndShapeIsProduced() {
    TrafficGenerator generator(7, kStart);
    const QJsonArray records = generator.tunnels(3000);
    QSet<QString> keys;
    QSet<qint64> closeReasons;
    int open = 0, ipv6Clients = 0, remoteClients = 0, numericTexts = 0;
    for (const QJsonValue& value : records) {
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            keys.insert(it.key());
        // A record counts as open when t_end is not after t_start. Only closed records add their
        // closeReason, so an open record's reason never enters the set.
        if (o.value("t_end").toDouble() <= o.value("t_start").toDouble())
            ++open;
        else
            closeReasons.insert(o.value("closeReason").toInteger());
        const QString from = o.value("fromHost").toString();
        // Counts IPv6 clients by the colon in fromHost, leaving out "::1" and any address starting
        // with "fd12".
        ipv6Clients += from.contains(':') && from != "::1" && !from.startsWith("fd12");
        // Remote IPv4 clients are recognised only by these two fixed addresses.
        remoteClients += from == "192.168.1.23" || from == "10.0.0.7";
        // Counts ids written as JSON strings. It must stay zero because this generator never had
        // setNumericText called.
        numericTexts += o.value("id").isString();
    }
    // These are the JSON key names, so "processIdentifier" and "ipAddr" appear here rather than
    // the accessor names. Only presence is checked: extra keys do not fail the test.
    const QStringList expectedKeys = {
        "id", "endId", "type", "closeReason", "t_start", "t_server_ready", "t_dns_resolved",
        "t_rule_found", "t_proxy_ready", "t_close", "t_end", "headerString", "headerModified",
        "modifiedHeaderString", "responseHeader", "responseCode", "responseModified", "SSLHost",
        "SSLHeaderString", "SSLHeaderModified", "SSLModifiedHeaderString", "SSLResponseHeader",
        "SSLResponseCode", "SSLResponseModified", "hasReceive", "hasSend", "bodyModified",
        "rewriteHits", "rewriteHitCount", "processName", "processIdentifier", "bundleIdentifier",
        "processPath", "fromHost", "fromPort", "ipAddr", "outboundMode", "ruleInfo", "policyName",
        "selectedPolicyName", "chainPath", "dnsSource", "rx", "tx", "rx_speed", "tx_speed",
        "rx_max_speed", "tx_max_speed", "host", "port"};
    for (const QString& key : expectedKeys)
        QVERIFY2(keys.contains(key), qPrintable(key));
    for (qint64 reason = 1; reason <= 10; ++reason)
        QVERIFY2(closeReasons.contains(reason), qPrintable(QString::number(reason)));
    QVERIFY(open > 0);
    QVERIFY(ipv6Clients > 0);
    QVERIFY(remoteClients > 0);
    QCOMPARE(numericTexts, 0);  // numbers stay numbers unless asked otherwise
}

// Checks each parsed record against the JSON it came from, then checks that the whole sample
// covers interception, mocking, header changes, response codes and the three methods.
void TstGeneratedTraffic::parsedRecordsAreConsistent() {
    TrafficGenerator generator(11, kStart);
    const QJsonArray records = generator.tunnels(1500);
    // Uses the generator's own serviceStartTime() as initTime, not kStart.
    const QList<ZVTunnelInfoPtr> infos = parseAll(records, generator.serviceStartTime());
    QSet<QString> methods;
    int mitm = 0, mocked = 0, modified = 0, withCode = 0;
    for (int i = 0; i < infos.size(); ++i) {
        const ZVTunnelInfoPtr& info = infos[i];
        QVERIFY(info);
        const QJsonObject o = records[i].toObject();
        QCOMPARE(info->id_(), o.value("id").toInteger());
        // Here a record counts as open when closeReason is 0, and status() must be Active in
        // exactly that case.
        const bool open = o.value("closeReason").toInteger() == 0;
        QCOMPARE(info->status() == ZVTunnelStatus::Active, open);
        if (!open)
            QVERIFY(info->duration() > 0);
        // Times are relative to the engine's start and move forward with the engine's clock.
        const double start = info->startTime().toMSecsSinceEpoch() / 1000.0;
        // The start, converted from milliseconds to seconds, must lie between kStart and the
        // generator's uptime past it, with one second of slack.
        QVERIFY(start >= kStart && start <= kStart + generator.uptime() + 1);
        if (info->type() == ZVTunnelType::HTTP || info->type() == ZVTunnelType::HTTPS) {
            QVERIFY(!info->requestHeaderBlock().isNull());
            QVERIFY(info->urlString().startsWith(info->type() == ZVTunnelType::HTTPS ? "https://" : "http://"));
            // A port of zero must never be written into the URL.
            QVERIFY(!info->urlString().contains(":0/"));
            // Origin and absolute targets both give a path, IPv6 servers included.
            if (info->type() == ZVTunnelType::HTTP || info->isMitMIntercepted())
                QVERIFY2(!info->path().isNull(), qPrintable(info->_requestLine()));
            else
                QCOMPARE(info->httpMethod(), QStringLiteral("CONNECT"));
            // Parses the URL strictly and compares only hosts, so both sides go through QUrl's
            // normalisation. An IPv6 host formatted by ipFormat compares equal to the bracketed
            // host in the URL.
            QCOMPARE(QUrl(info->urlString(), QUrl::StrictMode).host(),
                     QUrl(QStringLiteral("http://") + ZVUtils::ipFormat(info->host())).host());
            if (info->code() > 0)
                ++withCode;
        } else {
            // Non-HTTP records have no response code (-1) and a null request header block.
            QCOMPARE(info->code(), -1);
            QVERIFY(info->requestHeaderBlock().isNull());
        }
        if (info->isMitMIntercepted()) {
            ++mitm;
            // For a decrypted record, the request block shown is either the original or the
            // rewritten inner header.
            QVERIFY(info->requestHeaderBlock() == info->SSLHeaderString() ||
                    info->requestHeaderBlock() == info->SSLModifiedHeaderString());
        }
        mocked += info->isMocked();
        modified += info->isHeaderModified();
        if (!info->httpMethod().isNull())
            methods.insert(info->httpMethod());
        // The hit count may be larger than the list of hits kept, never smaller.
        QVERIFY(info->rewriteHitCount() >= info->rewriteHits().size());
        const ZVTunnelPhases phases = info->phases();
        QVERIFY(phases.proxyReadyCost >= 0);
        // An active phase is measured only for closed records: it is positive exactly when the
        // record is not open.
        QCOMPARE(phases.activeDuration > 0, !open);
    }
    QVERIFY(mitm > 0);
    QVERIFY(mocked > 0);
    QVERIFY(modified > 0);
    QVERIFY(withCode > 0);
    QVERIFY(methods.contains("CONNECT") && methods.contains("GET") && methods.contains("POST"));

    // Every content-type bit keeps some generated records and none keeps them all.
    for (quint64 bit = 1; bit <= ZVTunnelFilter::kContentBinary; bit <<= 1) {
        // A fresh filter with one content-type bit set. The loop doubles the bit from 1 until it
        // passes kContentBinary.
        ZVTunnelFilter filter;
        filter.setContentTypes(bit);
        const auto kept = std::count_if(infos.begin(), infos.end(),
                                        [&](const ZVTunnelInfoPtr& i) { return filter.matchesTunnel(*i); });
        // Each single-bit filter must keep at least one record and drop at least one.
        QVERIFY2(kept > 0 && kept < infos.size(), qPrintable(QString::number(bit)));
    }
}

// Two generators with the same seed, one writing some numbers as JSON strings, must give records
// whose numeric fields, URL and status parse to the same values.
void TstGeneratedTraffic::numericTextReadsLikeNumbers() {
    TrafficGenerator plain(99, kStart), texts(99, kStart);
    texts.setNumericText(true);
    const QJsonArray a = plain.tunnels(300);
    const QJsonArray b = texts.tunnels(300);
    // Makes sure the text mode actually changed some output, so the comparison below is not
    // trivially equal.
    QVERIFY(a != b);  // some values are written as text
    const QList<ZVTunnelInfoPtr> fromNumbers = parseAll(a, kStart);
    const QList<ZVTunnelInfoPtr> fromTexts = parseAll(b, kStart);
    for (int i = 0; i < fromNumbers.size(); ++i) {
        // A record refused in either form is a failure of this row, not a crash of the run.
        QVERIFY2(fromNumbers[i] && fromTexts[i], qPrintable(compact(b.at(i))));
        const ZVTunnelInfo& x = *fromNumbers[i];
        const ZVTunnelInfo& y = *fromTexts[i];
        // Only these fields are compared. Times and text fields are not checked between the two
        // forms.
        QCOMPARE(y.id_(), x.id_());
        QCOMPARE(y.endId_(), x.endId_());
        QCOMPARE(y.type(), x.type());
        QCOMPARE(y.closeReason(), x.closeReason());
        QCOMPARE(y.processId(), x.processId());
        QCOMPARE(y.fromPort(), x.fromPort());
        QCOMPARE(y.port(), x.port());
        QCOMPARE(y.rx(), x.rx());
        QCOMPARE(y.tx(), x.tx());
        QCOMPARE(y.rx_max_speed(), x.rx_max_speed());
        QCOMPARE(y.urlString(), x.urlString());
        QCOMPARE(y.status(), x.status());
    }
}

// Builds a record that starts open, closes it through the generator with reason 7, and reads it
// again to check the new status, reason text, end id and duration.
void TstGeneratedTraffic::closingAnOpenRecord() {
    TrafficGenerator generator(5, kStart);
    TunnelShape shape;
    shape.open = true;
    QJsonObject record = generator.tunnel(shape);
    QCOMPARE(ZVTunnelInfo::initWithJSONObject(record, kStart)->status(), ZVTunnelStatus::Active);
    // The close time is two seconds past the current uptime, which is why the duration below must
    // exceed 1.9 seconds.
    generator.closeTunnel(record, 7, generator.uptime() + 2);
    const auto closed = ZVTunnelInfo::initWithJSONObject(record, kStart);
    // Reason 7 gives Suspend, while reason 2 in shapesAreHonoured gives Completed.
    QCOMPARE(closed->status(), ZVTunnelStatus::Suspend);
    QCOMPARE(closed->closeReasonString(), QStringLiteral("DNS Failure"));
    QVERIFY(closed->endId_() > 0);
    // Duration must equal exactly the difference of the record's own t_end and t_start.
    QCOMPARE(closed->duration(), record.value("t_end").toDouble() - record.value("t_start").toDouble());
    QVERIFY(closed->duration() > 1.9);
}

// One row per shape. The type column holds the codes compared as ints with info->type(): 1, 2 and
// 4 are the rows' HTTP, HTTPS and TCP.
void TstGeneratedTraffic::shapesAreHonoured_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("mitm");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<int>("hits");
    QTest::addColumn<int>("client");
    QTest::newRow("plain HTTP, local") << 1 << false << false << 0 << int(ClientKind::Local);
    QTest::newRow("rewritten HTTP, remote") << 1 << false << true << 2 << int(ClientKind::Remote);
    QTest::newRow("decrypted HTTPS, IPv6 client") << 2 << true << false << 1 << int(ClientKind::RemoteIPv6);
    QTest::newRow("decrypted, rewritten HTTPS") << 2 << true << true << 3 << int(ClientKind::Local);
    QTest::newRow("TCP") << 4 << false << false << 0 << int(ClientKind::Remote);
}

// Every field set on the shape must come back through the parser. closeReason 2 is fixed so each
// row must parse as Completed.
void TstGeneratedTraffic::shapesAreHonoured() {
    QFETCH(int, type);
    QFETCH(bool, mitm);
    QFETCH(bool, modified);
    QFETCH(int, hits);
    QFETCH(int, client);
    TrafficGenerator generator(3, kStart);
    TunnelShape shape;
    shape.type = type;
    shape.mitm = mitm;
    shape.modified = modified;
    shape.rewriteHits = hits;
    shape.client = ClientKind(client);
    shape.closeReason = 2;
    const auto info = ZVTunnelInfo::initWithJSONObject(generator.tunnel(shape), kStart);
    QCOMPARE(int(info->type()), type);
    QCOMPARE(info->isMitMIntercepted(), mitm);
    QCOMPARE(info->isRequestHeaderModified(), modified);
    QCOMPARE(info->rewriteHits().size(), hits);
    QCOMPARE(info->status(), ZVTunnelStatus::Completed);
    if (modified)
        QVERIFY(info->requestHeaderBlock().contains("X-Sim-Rewrite"));
    switch (ClientKind(client)) {
    // Local clients carry a process name. Remote ones have a null name, not merely an empty one.
    // IPv6 clients print their address in brackets.
    case ClientKind::Local: QVERIFY(!info->processName().isEmpty()); break;
    case ClientKind::Remote: QVERIFY(info->processName().isNull()); break;
    case ClientKind::RemoteIPv6: QVERIFY(info->fromString().startsWith('[')); break;
    }
}

// Each generated UDP flow must parse with its own id and a start no earlier than kStart. The
// sample must mix received and not-received flows, and flows with and without a process.
void TstGeneratedTraffic::udpFlowsParse() {
    TrafficGenerator generator(21, kStart);
    const QJsonArray flows = generator.udpFlows(200);
    int received = 0, withProcess = 0;
    for (const QJsonValue& value : flows) {
        const auto flow = ZVUDPTunnelInfo::initWithJSONString(compact(value), kStart);
        QVERIFY(flow);
        QCOMPARE(flow->id_(), value.toObject().value("id").toInteger());
        received += flow->localizedStatusString() == QLatin1String("Received");
        if (!flow->processName().isEmpty()) {
            ++withProcess;
            // When a process is known, the client column shows the process name.
            QCOMPARE(flow->clientString(), flow->processName());
        }
        QVERIFY(flow->startTime().toMSecsSinceEpoch() / 1000.0 >= kStart);
    }
    QVERIFY(received > 0 && received < flows.size());
    QVERIFY(withProcess > 0 && withProcess < flows.size());
}

void TstGeneratedTraffic::dnsReplyParses() {
    TrafficGenerator generator(8, kStart);
    // Asks for 30 entries. Each of the three lists must be non-empty and is parsed with the DNS
    // type it stands for.
    const QJsonObject reply = generator.dnsReply(30);
    const struct { const char* list; ZVDNSType type; } lists[] = {
        {"host_file", ZVDNSType::System}, {"host_config", ZVDNSType::Config}, {"record", ZVDNSType::Dynamic}};
    int withTtl = 0, withoutTtl = 0;
    for (const auto& list : lists) {
        const QJsonArray entries = reply.value(list.list).toArray();
        QVERIFY(!entries.isEmpty());
        for (const QJsonValue& entry : entries) {
            const auto info = ZVDNSInfo::initWithDictionary(entry.toObject(), list.type);
            QVERIFY(!info->domain().isEmpty());
            if (list.type != ZVDNSType::Dynamic) {
                // Host-file and configured entries have no TTL (-1). Their remaining checks are
                // skipped.
                QCOMPARE(info->ttl(), -1);
                continue;
            }
            QVERIFY(!info->dns().isEmpty());
            (info->ttl() >= 0 ? withTtl : withoutTtl)++;
        }
    }
    QVERIFY(withTtl > 0 && withoutTtl > 0);
}

// Two successive totals must both grow. The per-policy received bytes must add up to the received
// total, and the REJECT policy must be last with nothing received but something sent.
void TstGeneratedTraffic::trafficTotalsRise() {
    TrafficGenerator generator(13, kStart);
    // Advances the generator before totals are read. The returned records are discarded.
    generator.tunnels(50);
    const auto first = ZVTrafficInfo::initWithDictionary(generator.trafficTotals());
    const auto second = ZVTrafficInfo::initWithDictionary(generator.trafficTotals());
    QVERIFY(second->rxTotal() > first->rxTotal());
    QVERIFY(second->txTotal() > first->txTotal());
    qint64 rxSum = 0;
    for (const ZVTrafficPolicyInfo& p : second->policies())
        rxSum += p.rx;
    QCOMPARE(rxSum, second->rxTotal());
    // The rejecting policy only sends, so it is listed last with nothing received.
    QCOMPARE(second->policies().constLast().name, QStringLiteral("REJECT"));
    QCOMPARE(second->policies().constLast().rx, 0);
    QVERIFY(second->policies().constLast().tx > 0);
}

ZD_REGISTER_TEST(TstGeneratedTraffic)
#include "TstGeneratedTraffic.moc"
