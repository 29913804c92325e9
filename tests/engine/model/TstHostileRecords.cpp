// A seeded feed of generated records with values swapped for ones no engine should send and bytes
// overwritten, read through every parser and every derived value. Under the sanitizers this finds
// out-of-range conversions and reads; the checks hold for any input.

#include "TestMain.h"

#include "engine/model/ZVDNSInfo.h"
#include "engine/model/ZVProcessInfo.h"
#include "engine/model/ZVTrafficInfo.h"
#include "engine/model/ZVTunnelFilter.h"
#include "engine/model/ZVTunnelInfo.h"
#include "engine/model/ZVUDPTunnelInfo.h"
#include "tools/enginesim/traffic/TrafficGenerator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <iterator>

// Registered with Qt Test through ZD_REGISTER_TEST. Its single slot runs the whole mutated feed.
class TstHostileRecords : public QObject {
    Q_OBJECT

private slots:
    void mutatedRecordsKeepTheirRules();
};

void TstHostileRecords::mutatedRecordsKeepTheirRules() {
    // Both seeds are fixed, so every run builds the same records and applies the same mutations.
    zd::enginesim::TrafficGenerator generator(2718, 1700000000.0);
    QRandomGenerator random(31415);
    // Values of every JSON kind that break the fields' usual form: null, bool, a negative,
    // magnitudes beyond 64-bit integers, strings that look like numbers or infinities, CRLF,
    // containers, malformed request lines and a lone high surrogate.
    const QJsonValue hostile[] = {
        QJsonValue(), QJsonValue(true), QJsonValue(-1), QJsonValue(1e308), QJsonValue(-1e308),
        QJsonValue(9.3e18), QJsonValue("nan"), QJsonValue("-inf"), QJsonValue("%1%2"),
        QJsonValue("-9223372036854775808"), QJsonValue("\r\n"), QJsonValue(QJsonArray{1, "a"}),
        QJsonValue(QJsonObject{{"kind", 1}}), QJsonValue("GET http://[::1 HTTP/1.1"),
        QJsonValue("CONNECT :0 HTTP/1.1\r\nContent-Type:\r\n"), QJsonValue(QString(QChar(0xD800))),
    };
    // Sets every criterion the filter has, so a record it keeps must have passed each one. This is
    // checked below for code, size and duration.
    ZVTunnelFilter busy;
    busy.setMethods(255);
    busy.setStatusCodes(31);
    busy.setTrafficStatuses(7);
    busy.setHostPattern(QStringLiteral("a"));
    busy.setMinSize(1);
    busy.setMaxSize(1 << 20);
    busy.setMinDuration(0.01);
    busy.setMaxDuration(60);
    busy.setContentTypes(63);
    busy.setOnlyWithResponse(true);

    int parsed = 0;
    for (int i = 0; i < 3000; ++i) {
        QJsonObject object = generator.tunnel();
        const QStringList keys = object.keys();
        // Overwrites four randomly chosen existing keys, possibly the same one twice. Keys are
        // taken before the loop, so no new keys are added.
        for (int k = 0; k < 4; ++k) {
            object.insert(keys[random.bounded(int(keys.size()))],
                          hostile[random.bounded(int(std::size(hostile)))]);
        }
        QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
        // One text in four has one byte replaced by a random byte, which may break the JSON syntax
        // or the UTF-8.
        if (random.bounded(4) == 0)
            text[random.bounded(int(text.size()))] = char(random.bounded(256));

        const QJsonDocument document = QJsonDocument::fromJson(text);
        const auto info = ZVTunnelInfo::initWithJSONString(text, generator.serviceStartTime());
        // Qt's own parse is the reference: the tunnel parser must accept the bytes exactly when
        // they form a JSON object.
        QCOMPARE(bool(info), document.isObject());
        // As text, a byte that is not UTF-8 has become a replacement character.
        const QString asText = QString::fromUtf8(text);
        const auto flow = ZVUDPTunnelInfo::initWithJSONString(asText, 1.0);
        // The UDP parser gets the text after UTF-8 decoding and is compared with Qt parsing that
        // same text re-encoded.
        QCOMPARE(bool(flow), QJsonDocument::fromJson(asText.toUtf8()).isObject());
        if (!info)
            continue;
        ++parsed;

        const double duration = info->duration();
        QVERIFY2(duration >= 0, qPrintable(info->rawData()));
        const int status = int(info->status());
        QVERIFY(status >= 0 && status <= 2);
        const QDateTime start = info->startTime();
        QVERIFY(!start.isValid() || std::abs(start.toMSecsSinceEpoch()) <= qint64(8.64e15));
        if (info->type() != ZVTunnelType::HTTP && info->type() != ZVTunnelType::HTTPS)
            QCOMPARE(info->code(), -1);
        QCOMPARE(info->urlString().isEmpty(), info->host().isEmpty());
        QVERIFY(!info->urlString().contains(QLatin1String(":0/")));
        QVERIFY(!info->timeAttributedString().isEmpty());
        QVERIFY(!info->processTitle().isEmpty());
        QCOMPARE(info->rewriteHitDescriptions().size(), info->rewriteHits().size());
        QVERIFY(info->rewriteHitCount() >= info->rewriteHits().size());
        QVERIFY(!info->processInfo()->title().isEmpty());
        const ZVTunnelPhases phases = info->phases();
        // -1 is allowed next to non-negative costs.
        QVERIFY(phases.proxyReadyCost >= 0 || phases.proxyReadyCost == -1);
        // The busy filter keeps only what passes each criterion it names.
        if (busy.matchesTunnel(*info)) {
            QVERIFY(info->code() >= 100 && info->code() <= 599);
            QVERIFY(info->rx() + info->tx() >= 1);
            QVERIFY(duration >= 0.01 && duration <= 60);
        }

        if (!flow)
            continue;
        QVERIFY(!flow->clientString().isEmpty());
        QVERIFY(!flow->serverString().isEmpty());
        // The tunnel object itself is fed to the DNS and traffic parsers, so they too meet
        // unexpected shapes and hostile values.
        const auto dns = ZVDNSInfo::initWithDictionary(document.object(), ZVDNSType::Dynamic);
        QVERIFY(!dns->dns().isNull());
        QVERIFY(!dns->ipsString().isEmpty());
        const auto traffic = ZVTrafficInfo::initWithDictionary(
            {{"pr", document.object()}, {"pt", document.object()}, {"rx_total", object.value("id")}});
        const QList<ZVTrafficPolicyInfo>& policies = traffic->policies();
        // Policies must come out sorted by received bytes, largest first.
        for (qsizetype p = 1; p < policies.size(); ++p)
            QVERIFY(policies[p - 1].rx >= policies[p].rx);
    }
    // Most records still parse, so the checks above ran on many of them.
    QVERIFY2(parsed > 1500, qPrintable(QString::number(parsed)));
}

ZD_REGISTER_TEST(TstHostileRecords)
#include "TstHostileRecords.moc"
