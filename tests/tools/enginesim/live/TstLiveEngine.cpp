#include "tests/common/TestMain.h"
#include "tools/enginesim/live/LiveEngine.h"
#include "tools/enginesim/live/SimBodies.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTest>

#include <algorithm>

using zd::enginesim::LiveEngine;
using zd::enginesim::LiveEngineConfig;
using zd::enginesim::SimBodies;

namespace {

QList<qint64> field(const QJsonArray& tunnels, const char* key) {
    QList<qint64> values;
    for (const QJsonValue& t : tunnels)
        values.append(t.toObject().value(QLatin1String(key)).toInteger());
    return values;
}

LiveEngineConfig small() {
    LiveEngineConfig config;
    config.initialHistory = 50; // ids and end ids 1..50, in order
    config.openTarget = 5;
    config.initialUdpFlows = 3;
    return config;
}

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
    void historyForms_data() {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QList<qint64>>("endIds");
        QTest::addColumn<bool>("hasMore");
        QTest::newRow("last 10") << QJsonObject{{"cmd", "last_count"}, {"count", 10}} << range(41, 50) << true;
        QTest::newRow("last 10 before 15")
            << QJsonObject{{"cmd", "last_count"}, {"count", 10}, {"before", 15}} << range(5, 14) << true;
        QTest::newRow("last 10 before 6")
            << QJsonObject{{"cmd", "last_count"}, {"count", 10}, {"before", 6}} << range(1, 5) << false;
        QTest::newRow("from 45 to the last") << QJsonObject{{"cmd", "from_to_last"}, {"from", 45}} << range(46, 50) << true;
        QTest::newRow("from 0 to the last, 4 at most")
            << QJsonObject{{"cmd", "from_to_last"}, {"from", 0}, {"count", 4}} << range(1, 4) << true;
        QTest::newRow("from 50 to the last") << QJsonObject{{"cmd", "from_to_last"}, {"from", 50}} << QList<qint64>{} << true;
        QTest::newRow("from 10, 5") << QJsonObject{{"cmd", "from_count"}, {"from", 10}, {"count", 5}} << range(11, 15) << true;
        QTest::newRow("from 10 to 12") << QJsonObject{{"cmd", "from_to"}, {"from", 10}, {"to", 12}} << range(11, 12) << true;
        QTest::newRow("no form") << QJsonObject{} << range(1, 50) << false;
        QTest::newRow("count beyond any number: the default 100")
            << QJsonObject{{"cmd", "last_count"}, {"count", 1e300}} << range(1, 50) << false;
        QTest::newRow("from beyond any number: from 0")
            << QJsonObject{{"cmd", "from_count"}, {"from", -1e300}, {"count", 3}} << range(1, 3) << true;
    }
    void historyForms() {
        QFETCH(QJsonObject, request);
        QFETCH(QList<qint64>, endIds);
        QFETCH(bool, hasMore);
        LiveEngine engine(small());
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
        const double after = double(QDateTime::currentSecsSinceEpoch()) + 1;
        const double start = engine.reply(1, {})->data.value("service_start_time").toDouble();
        double newest = 0;
        for (const QJsonValue& t : engine.reply(7, {})->data.value("tunnels").toArray())
            newest = std::max(newest, start + t.toObject().value("t_start").toDouble());
        // The initial UDP flows come after the last live connection, a few seconds of engine time.
        QVERIFY2(newest >= before - 60 && newest <= after, qPrintable(QString::number(newest - before)));

        LiveEngineConfig fixed = small();
        fixed.serviceStartTime = 1700000000.0;
        LiveEngine replay(fixed);
        QCOMPARE(replay.reply(1, {})->data.value("service_start_time").toDouble(), 1700000000.0);
    }

    void closingMovesAConnectionIntoTheHistory() {
        LiveEngine engine(small());
        const qint64 victim = engine.openIds().at(2);
        const auto closed = engine.reply(18, {{"tunnel_id", victim}});
        QVERIFY(closed && closed->code == 1);
        QVERIFY(!engine.openIds().contains(victim));
        const auto newest = engine.reply(8, {{"cmd", "from_to_last"}, {"from", 50}});
        const QJsonArray tunnels = newest->data.value("tunnels").toArray();
        QCOMPARE(field(tunnels, "id"), QList<qint64>{victim});
        QCOMPARE(tunnels[0].toObject().value("closeReason").toInt(), 1);
        QCOMPARE(engine.reply(18, {{"tunnel_id", victim}})->code, -10);
    }

    void ticksKeepTheLiveListAndRecordOnlyWhileRecording() {
        LiveEngine engine(small());
        engine.tick();
        QCOMPARE(engine.openCount(), 5);
        QCOMPARE(engine.historyCount(), 54);
        QCOMPARE(engine.reply(10, {{"switch", false}})->data.value("c"), QJsonValue(false));
        engine.tick();
        QCOMPARE(engine.historyCount(), 54);
        QCOMPARE(engine.openCount(), 5);
    }

    void dnsCommandsChangeTheList() {
        LiveEngine engine(small());
        const QJsonArray records = engine.reply(13, {})->data.value("record").toArray();
        QVERIFY(!records.isEmpty());
        const QString domain = records[0].toObject().value("domain").toString();
        engine.reply(17, {{"domain", domain}});
        for (const QJsonValue& r : engine.reply(13, {})->data.value("record").toArray())
            QVERIFY(r.toObject().value("domain").toString() != domain);
        engine.reply(16, {});
        QCOMPARE(engine.dynamicDnsCount(), 0);
        QVERIFY(!engine.reply(13, {})->data.value("host_file").toArray().isEmpty());
    }

    void bodiesAndIcons() {
        LiveEngine engine(small());
        const qint64 id = engine.openIds().first();
        const auto body = engine.reply(21, {{"tunnel_id", id}});
        QCOMPARE(body->data.value("tunnel_id").toInteger(), id);
        QCOMPARE(QByteArray::fromBase64(body->data.value("data").toString().toLatin1()), SimBodies::message(id, false));
        QCOMPARE(engine.reply(20, {{"tunnel_id", 999999}})->code, -10);
        const auto unknownIcon = engine.reply(19, {{"bundleId", "com.nobody.here"}});
        QVERIFY(unknownIcon->data.value("icon").toObject().isEmpty());
    }
};

ZD_REGISTER_TEST(TstLiveEngine)
#include "TstLiveEngine.moc"
