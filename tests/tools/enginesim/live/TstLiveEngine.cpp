/*
 * Exercises LiveEngine, a simulated engine that answers numbered commands through reply(cmd, json)
 * with a code, a data object and an optional message, and moves connections through tick(). Most
 * tests build it from small(), whose 50 history records carry ids and end ids 1..50, so the
 * expected id lists below can be written out as ranges. The tests read records back through the
 * history command 8 and the open list command 7. They then check those records against what
 * commands 18, 20 and 21 and the capture and MitM switches do. They also check them against the
 * bodies SimBodies produces for the same ids.
 */
#include "tests/common/TestMain.h"
#include "tools/enginesim/live/LiveEngine.h"
#include "tools/enginesim/live/SimBodies.h"
#include "tools/enginesim/traffic/TrafficGenerator.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSet>
#include <QTest>

#include <algorithm>

using zd::enginesim::LiveEngine;
using zd::enginesim::LiveEngineConfig;
using zd::enginesim::SimBodies;

namespace {

// Collects one integer field from each record, in the array's order; a record without the key
// contributes 0, so a missing field still shows up as a mismatch.
QList<qint64> field(const QJsonArray& tunnels, const char* key) {
    QList<qint64> values;
    for (const QJsonValue& t : tunnels)
        values.append(t.toObject().value(QLatin1String(key)).toInteger());
    return values;
}

// Five open connections and three UDP flows on top of 50 history records keep the expected counts
// small enough to write out.
LiveEngineConfig small() {
    LiveEngineConfig config;
    config.initialHistory = 50; // ids and end ids 1..50, in order
    config.openTarget = 5;
    config.initialUdpFlows = 3;
    return config;
}

// A header's value in a header block; empty when it has none.
QString headerValue(const QString& block, const QString& name) {
    // Lines are split on CRLF and the name is matched case-insensitively against the text before
    // the first colon; the first matching line wins and the value is everything after that colon,
    // trimmed.
    for (const QString& line : block.split(QStringLiteral("\r\n")))
        if (line.section(':', 0, 0).compare(name, Qt::CaseInsensitive) == 0)
            return line.section(':', 1).trimmed();
    return QString();
}

// Inclusive on both ends, so range(41, 50) holds ten ids; first greater than last gives an empty
// list, as no test row uses.
QList<qint64> range(qint64 first, qint64 last) {
    QList<qint64> ids;
    for (qint64 i = first; i <= last; ++i)
        ids.append(i);
    return ids;
}

} // namespace

class TstLiveEngine : public QObject {
    Q_OBJECT

private slots:
    // Odd texts come only when asked: unasked, the records are those of the same seed as before;
    // asked for all, every plain HTTP record carries one of the two.
    void oddTextsOnlyWhenAsked() {
        // Three generators with the same seed: plain sets nothing, so unasked at 0% must give
        // identical records, which holds only if a zero percent draws nothing extra from the
        // generator.
        zd::enginesim::TrafficGenerator plain(7), unasked(7), odd(7);
        unasked.setOddTextsPercent(0);
        odd.setOddTextsPercent(100);
        int hosts = 0, queries = 0;
        for (int i = 0; i < 60; ++i) {
            const QJsonObject record = plain.tunnel();
            QCOMPARE(unasked.tunnel(), record);
            const QJsonObject changed = odd.tunnel();
            // Only type 1 records are checked, since the odd texts belong to plain HTTP records.
            if (changed.value("type").toInt() != 1)
                continue;
            const QString host = changed.value("host").toString();
            // U+202E is the right-to-left override, one of the two odd texts; the other is a query
            // whose token is 1 << 20 (1,048,576) 'A's.
            if (host.contains(QChar(0x202E)))
                ++hosts;
            else if (host == QStringLiteral("long-query.example.com")
                     && changed.value("headerString").toString().contains(QStringLiteral("token=") + QString(1 << 20, u'A')))
                ++queries;
            else
                QFAIL(qPrintable(host));
        }
        // Over 60 records both kinds must have appeared at least once.
        QVERIFY(hosts > 0 && queries > 0);
    }

    void historyForms_data() {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QList<qint64>>("endIds");
        QTest::addColumn<bool>("hasMore");
        // With ids 1..50, the last 10 are 41..50 and has_more is true because 1..40 remain older.
        QTest::newRow("last 10") << QJsonObject{{"cmd", "last_count"}, {"count", 10}} << range(41, 50) << true;
        QTest::newRow("last 10 before 15")
            << QJsonObject{{"cmd", "last_count"}, {"count", 10}, {"before", 15}} << range(5, 14) << true;
        // Only ids 1..5 lie before 6, so fewer than 10 come back and has_more turns false because
        // nothing older is left.
        QTest::newRow("last 10 before 6")
            << QJsonObject{{"cmd", "last_count"}, {"count", 10}, {"before", 6}} << range(1, 5) << false;
        // "from" is exclusive: from 45 yields 46..50. has_more still reads true here and in the
        // empty "from 50" row, so this form does not clear it at the end of the history.
        QTest::newRow("from 45 to the last") << QJsonObject{{"cmd", "from_to_last"}, {"from", 45}} << range(46, 50) << true;
        QTest::newRow("from 0 to the last, 4 at most")
            << QJsonObject{{"cmd", "from_to_last"}, {"from", 0}, {"count", 4}} << range(1, 4) << true;
        QTest::newRow("from 50 to the last") << QJsonObject{{"cmd", "from_to_last"}, {"from", 50}} << QList<qint64>{} << true;
        QTest::newRow("from 10, 5") << QJsonObject{{"cmd", "from_count"}, {"from", 10}, {"count", 5}} << range(11, 15) << true;
        QTest::newRow("from 10 to 12") << QJsonObject{{"cmd", "from_to"}, {"from", 10}, {"to", 12}} << range(11, 12) << true;
        QTest::newRow("no form") << QJsonObject{} << range(1, 50) << false;
        // A count too large for an integer falls back to the default of 100, which covers all 50
        // records, hence has_more false.
        QTest::newRow("count beyond any number: the default 100")
            << QJsonObject{{"cmd", "last_count"}, {"count", 1e300}} << range(1, 50) << false;
        // A hugely negative start is treated as 0, so the three records after it are 1..3.
        QTest::newRow("from beyond any number: from 0")
            << QJsonObject{{"cmd", "from_count"}, {"from", -1e300}, {"count", 3}} << range(1, 3) << true;
    }
    void historyForms() {
        QFETCH(QJsonObject, request);
        QFETCH(QList<qint64>, endIds);
        QFETCH(bool, hasMore);
        LiveEngine engine(small());
        // The engine is rebuilt for every row, so each form sees the same untouched 50-record
        // history.
        const auto reply = engine.reply(8, request);
        QVERIFY(reply);
        QCOMPARE(reply->code, 1);
        const QJsonArray tunnels = reply->data.value("tunnels").toArray();
        QCOMPARE(field(tunnels, "endId"), endIds);
        QCOMPARE(reply->data.value("has_more").toBool(), hasMore);
    }

    // The engine's times (start plus a record's offset) read as this computer's time of day, as
    // the dashboard shows them beside its own clock; a start given in the settings is kept.
    void recordTimesReadAsNow() {
        const double before = double(QDateTime::currentSecsSinceEpoch());
        LiveEngine engine(small());
        // The +1 allows for whole-second truncation of both clock readings.
        const double after = double(QDateTime::currentSecsSinceEpoch()) + 1;
        const double start = engine.reply(1, {})->data.value("service_start_time").toDouble();
        double newest = 0;
        // Start plus the largest t_start gives the newest wall-clock time among open connections;
        // the 60-second slack below the construction time covers the UDP flows timed after the
        // last live connection.
        for (const QJsonValue& t : engine.reply(7, {})->data.value("tunnels").toArray())
            newest = std::max(newest, start + t.toObject().value("t_start").toDouble());
        // The initial UDP flows come after the last live connection, a few seconds of engine time.
        QVERIFY2(newest >= before - 60 && newest <= after, qPrintable(QString::number(newest - before)));

        LiveEngineConfig fixed = small();
        // A start time set in the config must come back unchanged rather than being replaced by
        // the present.
        fixed.serviceStartTime = 1700000000.0;
        LiveEngine replay(fixed);
        QCOMPARE(replay.reply(1, {})->data.value("service_start_time").toDouble(), 1700000000.0);
    }

    void closingMovesAConnectionIntoTheHistory() {
        LiveEngine engine(small());
        // The third open connection is closed; which one is arbitrary.
        const qint64 victim = engine.openIds().at(2);
        const auto closed = engine.reply(18, {{"tunnel_id", victim}});
        QVERIFY(closed && closed->code == 1);
        QVERIFY(!engine.openIds().contains(victim));
        // From end id 50 on, only records closed after construction appear, and exactly the victim
        // must be there, so closing took the next end id and added nothing else.
        const auto newest = engine.reply(8, {{"cmd", "from_to_last"}, {"from", 50}});
        const QJsonArray tunnels = newest->data.value("tunnels").toArray();
        QCOMPARE(field(tunnels, "id"), QList<qint64>{victim});
        QCOMPARE(tunnels[0].toObject().value("closeReason").toInt(), 1);
        // A second close of the same id finds no open connection and fails with -10.
        QCOMPARE(engine.reply(18, {{"tunnel_id", victim}})->code, -10);
    }

    // Capture off keeps the history going; the connections opened meanwhile carry no bodies.
    void ticksKeepTheLiveListAndCaptureOffRecordsNoBodies() {
        LiveEngine engine(small());
        // One tick keeps the open count at openTarget (5) while four connections pass into the
        // history, 50 to 54.
        engine.tick();
        QCOMPARE(engine.openCount(), 5);
        QCOMPARE(engine.historyCount(), 54);
        const QList<qint64> before = engine.openIds();
        // Command 10 with switch false turns capture off, and its reply reports the new state in
        // "c".
        QCOMPARE(engine.reply(10, {{"switch", false}})->data.value("c"), QJsonValue(false));
        engine.tick();
        // Ticks go on adding four history records each with capture off.
        QCOMPARE(engine.historyCount(), 58);
        QCOMPARE(engine.openCount(), 5);
        int fresh = 0;
        for (const QJsonValue& value : engine.reply(7, {})->data.value("tunnels").toArray()) {
            const QJsonObject t = value.toObject();
            const qint64 id = t.value("id").toInteger();
            // Connections opened before capture went off keep their response body: code 1, or -9
            // for the too-large kind.
            if (before.contains(id)) {
                QCOMPARE(engine.reply(21, {{"tunnel_id", id}})->code, SimBodies::kindOf(id) == zd::enginesim::SimBodyKind::TooLarge ? -9 : 1);
                continue;
            }
            ++fresh;
            // Both the request (20) and response (21) bodies of a connection opened with capture
            // off are refused with -10 and "not recorded", echoing the id asked for.
            for (const quint64 cmd : {20, 21}) {
                const auto refused = engine.reply(cmd, {{"tunnel_id", id}});
                QCOMPARE(refused->code, -10);
                QCOMPARE(refused->message.value_or(QString()), QStringLiteral("not recorded"));
                QCOMPARE(refused->data.value("tunnel_id").toInteger(), id);
            }
        }
        // The four replacements opened during the second tick are the only open connections not
        // seen before it.
        QCOMPARE(fresh, 4);
    }

    // New connections start at this computer's present, however many ticks run in a row.
    void newConnectionsStartAtThePresent() {
        LiveEngineConfig config = small();
        // Five connections churn per tick, so 20 back-to-back ticks open about a hundred
        // connections in well under a second of real time.
        config.churnPerTick = 5;
        LiveEngine engine(config);
        const double start = engine.reply(1, {})->data.value("service_start_time").toDouble();
        const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        for (int i = 0; i < 20; ++i)
            engine.tick();
        const double after = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        for (const QJsonValue& t : engine.reply(7, {})->data.value("tunnels").toArray()) {
            const double began = start + t.toObject().value("t_start").toDouble();
            // The 1 ms slack on the upper bound absorbs millisecond rounding; the lower bound
            // allows one second before the ticks began.
            QVERIFY2(began <= after + 0.001, qPrintable(QString::number(began - after)));
            QVERIFY2(began >= before - 1, qPrintable(QString::number(began - before)));
        }
        // Asking for 1000 covers the whole history, and no closed record may end after the present
        // either.
        const auto history = engine.reply(8, {{"cmd", "last_count"}, {"count", 1000}})->data.value("tunnels").toArray();
        for (const QJsonValue& t : history)
            QVERIFY(start + t.toObject().value("t_end").toDouble() <= after + 0.001);
    }

    // What a body request hands over is the message the record describes: its header block, with
    // the Content-Type, Content-Length and Content-Encoding of the body that follows; an HTTPS
    // connection that was not decrypted gives its TLS bytes. MitM decrypts new connections only
    // while switched on, and only to hosts a pattern covers.
    void servedMessagesMatchTheirRecords() {
        LiveEngineConfig config = small();
        config.initialHistory = 120;
        config.churnPerTick = 5;
        LiveEngine engine(config);
        // MitM starts switched off, yet the records made at construction still count as decrypted
        // where a pattern covers them, as the check below allows.
        QVERIFY(!engine.mitm());
        QSet<qint64> madeBeforeStart;
        // Gathers the whole history (10000 exceeds any count here) followed by the open list, so
        // every connection is checked once.
        const auto all = [&] {
            QJsonArray list = engine.reply(8, {{"cmd", "last_count"}, {"count", 10000}})->data.value("tunnels").toArray();
            for (const QJsonValue& t : engine.reply(7, {})->data.value("tunnels").toArray())
                list.append(t);
            return list;
        };
        for (const QJsonValue& t : all())
            madeBeforeStart.insert(t.toObject().value("id").toInteger());
        for (int i = 0; i < 10; ++i)
            engine.tick();
        // Command 11 switches MitM on after 10 ticks made connections without it.
        engine.reply(11, {{"switch", true}});
        const QList<qint64> openBeforeMitM = engine.openIds();
        // Ids grow with each new connection, so every id above the largest open now was made with
        // MitM on.
        const qint64 firstWithMitM = *std::max_element(openBeforeMitM.begin(), openBeforeMitM.end()) + 1;
        for (int i = 0; i < 10; ++i)
            engine.tick();
        int decrypted = 0, withBody = 0, encrypted = 0;
        QSet<QString> contentTypes;
        for (const QJsonValue& value : all()) {
            const QJsonObject t = value.toObject();
            const qint64 id = t.value("id").toInteger();
            const QString host = t.value("host").toString();
            const qint64 port = t.value("port").toInteger();
            // The hosts a pattern covers: any .example.com host or api.example.net, on port 443
            // only.
            const bool covered = port == 443 && (host.endsWith(".example.com") || host == "api.example.net");
            if (t.value("type").toInt() == 2) {
                // Type 2 records carry an SSLHost exactly when their host is covered and MitM was
                // on when they were made.
                const bool mitmOn = madeBeforeStart.contains(id) || id >= firstWithMitM;
                QCOMPARE(!t.value("SSLHost").toString().isEmpty(), covered && mitmOn);
            }
            // The ids the shares give large bodies have one, in every history record made answered.
            const zd::enginesim::SimBodyKind kind = SimBodies::kindOf(id);
            const bool large = kind == zd::enginesim::SimBodyKind::Large || kind == zd::enginesim::SimBodyKind::TooLarge;
            // Large and too-large ids among the initial type 1 and 2 history records must have a
            // response recorded, or the large bodies would never be served.
            if (large && id <= config.initialHistory && t.value("type").toInt() <= 2)
                QVERIFY2(t.value("hasReceive").toBool(), qPrintable(QString::number(id)));
            if (kind == zd::enginesim::SimBodyKind::TooLarge)
                continue;
            // A record is readable as HTTP when it is plain (type 1) or was decrypted; anything
            // else is served as TLS bytes.
            const bool readable = t.value("type").toInt() == 1 || !t.value("SSLHost").toString().isEmpty();
            for (const bool request : {true, false}) {
                const auto reply = engine.reply(request ? 20 : 21, {{"tunnel_id", id}});
                QCOMPARE(reply->code, 1);
                const QByteArray message = QByteArray::fromBase64(reply->data.value("data").toString().toLatin1());
                QCOMPARE(message, engine.recordedMessage(id, request));
                if (!readable) {
                    QVERIFY(message.startsWith('\x16'));
                    ++encrypted;
                    continue;
                }
                const bool ssl = t.value("type").toInt() == 2;
                // Decrypted records keep their inner HTTP headers under the SSL-prefixed fields.
                const QString head = t.value(request ? (ssl ? "SSLHeaderString" : "headerString")
                                                     : (ssl ? "SSLResponseHeader" : "responseHeader")).toString();
                QVERIFY(message.startsWith(head.toUtf8()));
                const bool recorded = t.value(request ? "hasSend" : "hasReceive").toBool();
                // The body is whatever follows the header block; it is empty exactly when the
                // record says nothing was sent or received.
                const QByteArray body = message.mid(head.toUtf8().size());
                QCOMPARE(body.isEmpty(), !recorded);
                const QString method = head.section(' ', 0, 0);
                // Requests carry a body only for POST, PUT and PATCH.
                if (request)
                    QCOMPARE(recorded, method == "POST" || method == "PUT" || method == "PATCH");
                if (!recorded)
                    continue;
                ++withBody;
                QString type;
                QCOMPARE(body, SimBodies::body(id, request, &type));
                QCOMPARE(headerValue(head, "Content-Type"), type);
                QCOMPARE(headerValue(head, "Content-Length"), QString::number(body.size()));
                // Only GzipJson responses announce gzip; requests never do.
                QCOMPARE(headerValue(head, "Content-Encoding"),
                         !request && SimBodies::kindOf(id) == zd::enginesim::SimBodyKind::GzipJson ? "gzip" : QString());
                // Parameters such as charset or boundary are dropped so the set holds bare media
                // types.
                contentTypes.insert(type.section(';', 0, 0));
            }
            decrypted += !t.value("SSLHost").toString().isEmpty();
        }
        QVERIFY(decrypted > 0 && encrypted > 0 && withBody > 0);
        // Every one of these media types must have been served at least once across the run.
        for (const char* type : {"application/json", "application/x-www-form-urlencoded", "multipart/form-data",
                                 "image/png", "text/plain", "text/html", "application/xml", "application/octet-stream"})
            QVERIFY2(contentTypes.contains(type), type);
    }

    void dnsCommandsChangeTheList() {
        LiveEngine engine(small());
        // Command 13 lists DNS entries, the dynamic ones under "record" and the fixed ones under
        // "host_file".
        const QJsonArray records = engine.reply(13, {})->data.value("record").toArray();
        QVERIFY(!records.isEmpty());
        const QString domain = records[0].toObject().value("domain").toString();
        // Command 17 removes one domain from the dynamic list.
        engine.reply(17, {{"domain", domain}});
        for (const QJsonValue& r : engine.reply(13, {})->data.value("record").toArray())
            QVERIFY(r.toObject().value("domain").toString() != domain);
        // Command 16 empties the dynamic list but leaves the host file entries in place.
        engine.reply(16, {});
        QCOMPARE(engine.dynamicDnsCount(), 0);
        QVERIFY(!engine.reply(13, {})->data.value("host_file").toArray().isEmpty());
    }

    void bodiesAndIcons() {
        LiveEngine engine(small());
        const qint64 id = engine.openIds().first();
        // The response message of an open connection comes back base64-encoded with its id echoed.
        const auto body = engine.reply(21, {{"tunnel_id", id}});
        QCOMPARE(body->data.value("tunnel_id").toInteger(), id);
        QCOMPARE(QByteArray::fromBase64(body->data.value("data").toString().toLatin1()), engine.recordedMessage(id, false));
        QCOMPARE(engine.reply(20, {{"tunnel_id", 999999}})->code, -10);
        // An unknown bundle id yields an empty icon object rather than an error reply.
        const auto unknownIcon = engine.reply(19, {{"bundleId", "com.nobody.here"}});
        QVERIFY(unknownIcon->data.value("icon").toObject().isEmpty());
    }
};

ZD_REGISTER_TEST(TstLiveEngine)
#include "TstLiveEngine.moc"
