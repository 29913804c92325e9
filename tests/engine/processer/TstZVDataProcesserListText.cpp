#include "../model/RecordCompare.h"
#include "ProcesserTestSupport.h"
#include "tests/common/TestMain.h"
#include "tools/enginesim/traffic/TrafficGenerator.h"

#include <QJsonDocument>
#include <QTest>

using namespace proctest;

namespace {

constexpr double kStart = 1700000000.0;

QJsonObject element(qint64 id, qint64 tx) {
    return QJsonObject{{"id", id}, {"endId", id}, {"type", 1}, {"t_start", 10.5}, {"tx", tx},
                       {"fromHost", "127.0.0.1"}, {"processName", "curl"}, {"host", "example.com"}};
}

// A received frame of a live list (t=7) or history page (t=8), as the socket hands it over.
std::optional<YKComPacket> packetOf(quint64 cmd, const QJsonArray& tunnels) {
    YKComPacket packet = YKComPacket::initWithId(1);
    packet.setCmd(cmd);
    packet.setData(QJsonObject{{"has_more", false}, {"tunnels", tunnels}});
    return YKComPacket::initWithData(*packet.toData());
}

} // namespace

// List replies read from their text: records kept while their element's text stays the same,
// and records that match the tree's, element for element.
class TstZVDataProcesserListText : public QObject, private DirectProcesser {
    Q_OBJECT

    void receive(quint64 cmd, const QJsonArray& tunnels) {
        const std::optional<YKComPacket> packet = packetOf(cmd, tunnels);
        QVERIFY(packet && packet->dataJson());
        p->transportDidReceivePacket(*packet);
        drainMain();
    }

private slots:
    void init() {
        useOwnCacheHome();
        createProcesser();
        p->processPacket(ZVComMessage::messageWithCommand(1, 1, 1, std::nullopt,
                                                          QJsonObject{{"service_start_time", kStart}}));
        drainMain();
    }
    void cleanup() { dropProcesser(); }

    // Texts are filed by hash and kept only when their bytes are the same: under a hash every
    // text shares, a changed element still gets a record of its own.
    void unchangedElementKeepsItsRecord_data() {
        QTest::addColumn<bool>("colliding");
        QTest::newRow("the processer's hash") << false;
        QTest::newRow("every text one hash") << true;
    }
    void unchangedElementKeepsItsRecord() {
        QFETCH(bool, colliding);
        if (colliding)
            p->setLiveTextHash([](QByteArrayView) -> size_t { return 7; });
        receive(7, {element(1, 10), element(2, 20), element(3, 30), element(1, 10)});
        const QList<ZVTunnelInfoPtr> first = p->currentTunnelInfos();
        QCOMPARE(first.size(), 4);
        // The same text twice is two records, as it always was.
        QVERIFY(first.at(0) != first.at(3));

        receive(7, {element(4, 40), element(1, 10), element(2, 21), element(1, 10)});
        const QList<ZVTunnelInfoPtr> second = p->currentTunnelInfos();
        QCOMPARE(second.size(), 4);
        QCOMPARE(second.at(0)->id_(), 4);
        QVERIFY(!first.contains(second.at(0)));
        QCOMPARE(second.at(1), first.at(0));
        QCOMPARE(second.at(3), first.at(3));
        QCOMPARE(second.at(2)->tx(), 21);  // changed: a new record
        QVERIFY(second.at(2) != first.at(1));
        // A kept record is still filed under its client.
        QCOMPARE(second.at(1)->filterKey(), QStringLiteral("curl"));
    }

    // A text the same as a second ago, where it was, is matched without hashing it: only the
    // texts of connections that changed, started, or follow one that ended are hashed.
    void onlyTextsOutOfPlaceAreHashed() {
        static int hashed = 0;
        p->setLiveTextHash([](QByteArrayView text) -> size_t {
            ++hashed;
            return qHash(text);
        });
        receive(7, {element(1, 10), element(2, 20), element(3, 30), element(4, 40), element(5, 50),
                    element(6, 60)});
        const QList<ZVTunnelInfoPtr> first = p->currentTunnelInfos();
        hashed = 0;
        // 1 ended, 4 carried more bytes, 7 started.
        receive(7, {element(2, 20), element(3, 30), element(4, 41), element(5, 50), element(6, 60),
                    element(7, 70)});
        const QList<ZVTunnelInfoPtr> second = p->currentTunnelInfos();
        QCOMPARE(hashed, 3);
        QCOMPARE(second.size(), 6);
        for (int i : {0, 1, 3, 4})
            QCOMPARE(second.at(i), first.at(i + 1));
        QCOMPARE(second.at(2)->tx(), 41);
        QVERIFY(!first.contains(second.at(2)));
        QCOMPARE(second.at(5)->id_(), 7);
    }

    // Of equal texts the earliest not yet taken is given, wherever the list's order was broken:
    // the copies of a text named twice keep their order, and a record the list's new order went
    // past is still found.
    void equalTextsKeepTheirOrder_data() {
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<QList<int>>("after");
        QTest::addColumn<QList<int>>("from");  // for each element of `after`, its record's place in `before`; -1 new
        QTest::newRow("the copy found after a move") << QList<int>{1, 9, 1} << QList<int>{9, 1, 1} << QList<int>{1, 0, 2};
        QTest::newRow("the copy passed by a change") << QList<int>{1, 1} << QList<int>{3, 1, 1} << QList<int>{-1, 0, 1};
        QTest::newRow("a record passed by a new one") << QList<int>{1, 2} << QList<int>{3, 1, 2} << QList<int>{-1, 0, 1};
    }
    void equalTextsKeepTheirOrder() {
        QFETCH(QList<int>, before);
        QFETCH(QList<int>, after);
        QFETCH(QList<int>, from);
        const auto listOf = [](const QList<int>& ids) {
            QJsonArray list;
            for (int id : ids)
                list.append(element(id, id * 10));
            return list;
        };
        receive(7, listOf(before));
        const QList<ZVTunnelInfoPtr> first = p->currentTunnelInfos();
        receive(7, listOf(after));
        const QList<ZVTunnelInfoPtr> second = p->currentTunnelInfos();
        QCOMPARE(second.size(), after.size());
        for (qsizetype i = 0; i < after.size(); ++i) {
            if (from.at(i) < 0)
                QVERIFY(!first.contains(second.at(i)));
            else
                QVERIFY2(second.at(i) == first.at(from.at(i)), qPrintable(QString::number(i)));
        }
    }

    void newEngineStartReadsEveryRecordAgain() {
        receive(7, {element(1, 10)});
        const ZVTunnelInfoPtr before = p->currentTunnelInfos().value(0);
        p->processPacket(ZVComMessage::messageWithCommand(1, 1, 1, std::nullopt,
                                                          QJsonObject{{"service_start_time", kStart + 60}}));
        receive(7, {element(1, 10)});
        const ZVTunnelInfoPtr after = p->currentTunnelInfos().value(0);
        QVERIFY(after != before);
        QCOMPARE(after->initTime(), kStart + 60);
    }

    void textAndTreeGiveTheSameRecords_data() {
        QTest::addColumn<quint64>("cmd");
        QTest::newRow("live list") << quint64(7);
        QTest::newRow("history page") << quint64(8);
    }

    void textAndTreeGiveTheSameRecords() {
        QFETCH(quint64, cmd);
        zd::enginesim::TrafficGenerator generator(36, kStart);
        QJsonArray tunnels = generator.tunnels(300);
        // Elements the list may also hold: one as a JSON text, and values that give no record.
        tunnels.insert(5, QString::fromUtf8(QJsonDocument(element(900, 1)).toJson(QJsonDocument::Compact)));
        tunnels.insert(9, 12);
        tunnels.insert(11, QJsonValue::Null);
        tunnels.insert(12, QString());
        receive(cmd, tunnels);
        const auto tree = ZVDataProcesser::create();
        tree->processPacket(ZVComMessage::messageWithCommand(1, 1, 1, std::nullopt,
                                                             QJsonObject{{"service_start_time", kStart}}));
        tree->processPacket(ZVComMessage::messageWithCommand(
            qint64(cmd), 1, 1, std::nullopt, QJsonObject{{"has_more", false}, {"tunnels", tunnels}}));
        drainMain();
        const auto records = [cmd](const ZVDataProcesser& q) {
            return cmd == 7 ? q.currentTunnelInfos() : q.recentTunnelInfos();
        };
        QCOMPARE(records(*p).size(), records(*tree).size());
        QCOMPARE(records(*p).size(), 301);
        for (qsizetype i = 0; i < records(*p).size(); ++i) {
            const ZVTunnelInfo& a = *records(*p).at(i);
            const ZVTunnelInfo& b = *records(*tree).at(i);
            QCOMPARE(zd::test::tunnelDifference(a, b), QByteArray());
            QCOMPARE(a.rawData(), b.rawData());
            QCOMPARE(a.filterKey(), b.filterKey());
        }
    }
};

ZD_REGISTER_TEST(TstZVDataProcesserListText)
#include "TstZVDataProcesserListText.moc"
