/*
 * Checks how the data processer turns engine replies into its model: the current, history, UDP and
 * DNS lists, sidebar rows, traffic samples, switches, error notices and stored bodies. Each test
 * gets a fresh processer through the DirectProcesser base, then feeds it replies built with
 * reply(command, data, …) through processPacket(). It then reads the resulting lists and the
 * notification names that a NotificationRecorder caught in posting order. The only state kept
 * between tests is the cache home set once in initTestCase(). A few tests also attach a
 * FakeConnection to see which requests the processer sends back.
 */
#include "ProcesserTestSupport.h"
#include "tests/common/TestMain.h"
#include "platform/Clock.h"

#include <QJsonDocument>
#include <QTest>

#include <limits>

#include <thread>

using namespace proctest;

namespace {

// Builds the data of an information reply (command 1). Only local_address varies, so tests can
// decide which client addresses count as local; the rest gives MitM on, recording off, two MitM
// hosts and a start time that informationAndSwitches reads back.
QJsonObject information(const QJsonArray& localAddresses = {}) {
    return QJsonObject{{"service_start_time", 1700000000.0},
                       {"local_address", localAddresses},
                       {"mitm_enable", true},
                       {"record_traffic", false},
                       {"mitm_hosts", QJsonArray{"*.example.com", "api.test"}}};
}

} // namespace

// Replies fed straight into processPacket() on the main thread, so every main step runs inline.
class TstZVDataProcesserLists : public QObject, private DirectProcesser {
    Q_OBJECT

private slots:
    // Runs once before all tests, so every processer in this run shares the same private cache
    // location.
    void initTestCase() { useOwnCacheHome(); }
    // A new processer for every test, so lists, ids seen and switch states never leak from one
    // test into the next.
    void init() { createProcesser(); }
    void cleanup() { dropProcesser(); }

    // A live reply (command 51) merges by id: a known id is replaced at its index, an unknown one
    // is appended, and records that were not touched keep the same object.
    void liveIncrementReplacesInPlaceOrAppends() {
        p->processPacket(reply(7, {{"tunnels", tunnels(1, 3)}}));
        QCOMPARE(idsOf(p->currentTunnelInfos()), (QList<qint64>{1, 2, 3}));
        const auto before = p->currentTunnelInfos();

        // Recording starts after the first snapshot, so only the live reply's notification is
        // counted.
        NotificationRecorder rec({kZQCurrentTunnelRefreshed});
        QJsonObject changed = tunnel(2);
        changed.insert("rx", 999);
        p->processPacket(reply(51, {{"tunnels", QJsonArray{changed, tunnel(9)}}}));
        const auto after = p->currentTunnelInfos();
        QCOMPARE(idsOf(after), (QList<qint64>{1, 2, 3, 9}));
        QCOMPARE(after[1]->rx(), 999);
        // Pointer comparison: record 1 was not in the live reply, so it must still be the very
        // object held before it.
        QVERIFY(after[0] == before[0]);
        QCOMPARE(rec.names(), QStringList{kZQCurrentTunnelRefreshed});

        // One record under "tunnel_info".
        p->processPacket(reply(51, {{"tunnel_info", tunnel(10)}}));
        QCOMPARE(idsOf(p->currentTunnelInfos()), (QList<qint64>{1, 2, 3, 9, 10}));

        // Nothing parsable: nothing changes, nothing is posted.
        rec.clear();
        // A string that is not JSON, a number and an array all fail to parse as records, so this
        // reply changes nothing and posts nothing.
        p->processPacket(reply(51, {{"tunnels", QJsonArray{"not json", 5, QJsonArray{}}}}));
        // A live reply with no data at all is treated the same way: no change and no notification.
        p->processPacket(reply(51, {}));
        QCOMPARE(idsOf(p->currentTunnelInfos()), (QList<qint64>{1, 2, 3, 9, 10}));
        QVERIFY(rec.names().isEmpty());
    }

    // An element may be a JSON object or the compact JSON text of one. Empty or broken text is
    // skipped, and the remaining records keep the order the reply gave them.
    void elementsAsTextOrObjectKeepTheirOrder() {
        // The text form of tunnel 5 is built here so that it lands between two object elements and
        // its position in the result can be checked.
        const QString text = QString::fromUtf8(QJsonDocument(tunnel(5)).toJson(QJsonDocument::Compact));
        p->processPacket(reply(7, {{"tunnels", QJsonArray{tunnel(8), text, "", "{broken", tunnel(2)}}}));
        QCOMPARE(idsOf(p->currentTunnelInfos()), (QList<qint64>{8, 5, 2}));
    }

    // Rows for a snapshot reply (command 7): the whole list, a cut list with the engine's own
    // text, and a cut list whose empty message falls back to the built-in sentence.
    void snapshotTruncationComesFirst_data() {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<QString>("message");
        QTest::newRow("whole") << QJsonObject{{"tunnels", tunnels(1, 2)}} << false << QString();
        QTest::newRow("cut, engine text")
            << QJsonObject{{"tunnels", tunnels(1, 2)}, {"has_more", true}, {"message", "Only 2 shown"}}
            << true << "Only 2 shown";
        QTest::newRow("cut, no text")
            << QJsonObject{{"tunnels", tunnels(1, 2)}, {"has_more", true}, {"message", ""}} << true
            << "The engine truncated this list because it exceeded the packet limit.";
    }
    // The truncation notice is posted before the refresh on every snapshot, even the whole one. A
    // listener therefore sees the new flag and text before it rebuilds the list.
    void snapshotTruncationComesFirst() {
        QFETCH(QJsonObject, data);
        QFETCH(bool, truncated);
        QFETCH(QString, message);
        NotificationRecorder rec(allModelNotifications());
        p->processPacket(reply(7, data));
        QCOMPARE(rec.names(), (QStringList{kZQCurrentTunnelTruncated, kZQCurrentTunnelRefreshed}));
        QCOMPARE(p->currentListTruncated(), truncated);
        // The message is only present when the list was cut. For the "whole" row it is nullopt,
        // and value_or gives the empty string the row expects.
        QCOMPARE(p->currentListTruncationMessage().has_value(), truncated);
        QCOMPARE(p->currentListTruncationMessage().value_or(QString()), message);
    }

    // A snapshot without a "tunnels" key is read as an empty list. It clears the tunnels and both
    // sidebar row lists, and it still posts one refresh.
    void snapshotWithoutTunnelsEmptiesTheListAndRows() {
        p->processPacket(reply(7, {{"tunnels", tunnels(1, 4)}}));
        QVERIFY(!p->currentRemoteProcess().isEmpty());
        NotificationRecorder rec({kZQCurrentTunnelRefreshed});
        p->processPacket(reply(7, {{"has_more", false}}));
        QVERIFY(p->currentTunnelInfos().isEmpty());
        QVERIFY(p->currentLocalProcess().isEmpty());
        QVERIFY(p->currentRemoteProcess().isEmpty());
        QCOMPARE(rec.names(), QStringList{kZQCurrentTunnelRefreshed});
    }

    // Chunked snapshots (command 53) build up across replies and are applied only when a chunk
    // comes without has_more, or with has_more false. "applied" is how many refreshes that should
    // post.
    void chunkedSnapshots_data() {
        QTest::addColumn<QList<QJsonObject>>("chunks");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<int>("applied");
        QTest::newRow("three chunks")
            << QList<QJsonObject>{{{"reset", true}, {"tunnels", tunnels(1, 2)}, {"has_more", true}},
                                  {{"tunnels", tunnels(3, 2)}, {"has_more", true}},
                                  {{"tunnels", tunnels(5, 1)}, {"has_more", false}}}
            << QList<qint64>{1, 2, 3, 4, 5} << 1;
        // A second reset throws away the chunks gathered so far (ids 1 and 2), so only 7, 8 and 9
        // remain when the last chunk ends the snapshot.
        QTest::newRow("reset in the middle")
            << QList<QJsonObject>{{{"reset", true}, {"tunnels", tunnels(1, 2)}, {"has_more", true}},
                                  {{"reset", true}, {"tunnels", tunnels(7, 2)}, {"has_more", true}},
                                  {{"tunnels", tunnels(9, 1)}}}
            << QList<qint64>{7, 8, 9} << 1;
        // The first chunk has no has_more, so it is a whole snapshot applied at once. The next one
        // starts a new snapshot, and the empty closing chunk leaves only id 4, for two refreshes
        // in all.
        QTest::newRow("two snapshots")
            << QList<QJsonObject>{{{"tunnels", tunnels(1, 2)}},
                                  {{"tunnels", tunnels(4, 1)}, {"has_more", true}},
                                  {{"tunnels", QJsonArray{}}}}
            << QList<qint64>{4} << 2;
    }
    void chunkedSnapshots() {
        QFETCH(QList<QJsonObject>, chunks);
        QFETCH(QList<qint64>, ids);
        QFETCH(int, applied);
        // The truncation notice is recorded too, and the expected names hold only refreshes.
        // Chunked snapshots therefore never post it, unlike command 7.
        NotificationRecorder rec({kZQCurrentTunnelRefreshed, kZQCurrentTunnelTruncated});
        for (const QJsonObject& chunk : chunks)
            p->processPacket(reply(53, chunk));
        QCOMPARE(idsOf(p->currentTunnelInfos()), ids);
        QCOMPARE(rec.names(), QStringList(applied, kZQCurrentTunnelRefreshed));
    }

    // History replies (command 8) are sorted by ascending id. An id already held is skipped, not
    // updated. recLstId follows the highest id, and historyHasMore follows the last reply's
    // has_more.
    void historyMergesSortsAndSkipsKnownIds() {
        NotificationRecorder rec({kZQRecentTunnelRefreshed, kZQRecentTunnelPageLoaded});
        QJsonArray page{tunnel(5), tunnel(3), tunnel(4)};
        p->processPacket(reply(8, {{"tunnels", page}, {"has_more", true}}));
        QCOMPARE(idsOf(p->recentTunnelInfos()), (QList<qint64>{3, 4, 5}));
        // After the page 5, 3, 4 the list reads 3, 4, 5 and the highest id, 5, is kept.
        QCOMPARE(p->recLstId(), 5);
        QVERIFY(p->historyHasMore());
        const auto kept = p->recentTunnelInfos();

        QJsonObject changed = tunnel(4);
        changed.insert("rx", 12345);
        // Record 4 comes with a new rx but is skipped as known. Record 1 is new and sorts to the
        // front. With no has_more, paging is over.
        p->processPacket(reply(8, {{"tunnels", QJsonArray{changed, tunnel(1)}}}));
        const auto merged = p->recentTunnelInfos();
        QCOMPARE(idsOf(merged), (QList<qint64>{1, 3, 4, 5}));
        QVERIFY(merged[2] == kept[1]); // a known record is never updated
        QCOMPARE(merged[2]->rx(), 0);
        QVERIFY(!p->historyHasMore());
        QCOMPARE(p->recLstId(), 5);
        // Each history reply posts a refresh and then a page-loaded notice, so two replies give
        // four names.
        QCOMPARE(rec.names(), (QStringList{kZQRecentTunnelRefreshed, kZQRecentTunnelPageLoaded,
                                           kZQRecentTunnelRefreshed, kZQRecentTunnelPageLoaded}));
    }

    // 5001 records with unique client addresses: the list is trimmed to the newest 5000 by id,
    // while all 5001 remote rows stay.
    void historyKeepsTheNewest5000() {
        QJsonArray all;
        for (int i = 1; i <= 5001; ++i)
            all.append(tunnel(i, QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250 + 1)));
        p->processPacket(reply(8, {{"tunnels", all}}));
        QCOMPARE(p->recentRemoteProcess().size(), 5001);
        const auto list = p->recentTunnelInfos();
        QCOMPARE(list.size(), 5000);
        QCOMPARE(list.first()->id_(), 2);
        QCOMPARE(list.last()->id_(), 5001);
        // The dropped id left the id set: the same record is taken again when sent again (and
        // then the lowest id goes once more).
        p->processPacket(reply(8, {{"tunnels", QJsonArray{tunnel(1), tunnel(3)}}}));
        QCOMPARE(p->recentTunnelInfos().first()->id_(), 2);
        QCOMPARE(p->recentTunnelInfos().size(), 5000);
        // Rows stay when their records are trimmed: the row of record 1's client is still there.
        bool found = false;
        for (const auto& row : p->recentRemoteProcess())
            found = found || row->filterKey() == QLatin1String("10.0.0.2");
        QVERIFY(found);
    }

    // A page that brings only ids already held ends paging, even when its has_more is true. After
    // that, no further page is requested.
    void pageAnsweredWithKnownRecordsEndsPaging() {
        p->processPacket(reply(8, {{"tunnels", tunnels(1000, 300)}, {"has_more", true}}));
        QVERIFY(p->historyHasMore());
        auto connection = std::make_shared<FakeConnection>();
        p->connectWith(connection);
        // With a connection attached and more history offered, this sends one request (command 8)
        // for records before the lowest id held.
        p->loadMoreRecentRecord();
        QVERIFY(p->historyPageInFlight());
        const auto asked = connection->recorder().sent(8);
        QCOMPARE(asked.size(), size_t(1));
        QCOMPARE(asked[0].data.value("cmd").toString(), QStringLiteral("last_count"));
        // The lowest id held is 1000, from tunnels(1000, 300), so "before" is 1000 and the page
        // size asked is 100.
        QCOMPARE(asked[0].data.value("before").toInteger(), 1000);
        QCOMPARE(asked[0].data.value("count").toInteger(), 100);
        // A second page is not asked while one is in flight.
        p->loadMoreRecentRecord();
        QCOMPARE(connection->recorder().count(8), 1);

        // Ids 1100 to 1149 are all held already. The reply clears the in-flight flag and ends
        // paging despite has_more.
        p->processPacket(reply(8, {{"tunnels", tunnels(1100, 50)}, {"has_more", true}}));
        QVERIFY(!p->historyHasMore());
        QVERIFY(!p->historyPageInFlight());
        p->loadMoreRecentRecord();
        QCOMPARE(connection->recorder().count(8), 1);
        // The connection is dropped here because it is local to this test and the processer
        // outlives it until cleanup().
        p->disconnect();
    }

    // cleanRecentRecord() empties the history list and its rows, sets recLstId to -1 and ends
    // paging. It posts only the history refresh, and it forgets the ids seen, so they are taken
    // again.
    void cleanRecentRecordResetsEverything() {
        p->processPacket(reply(8, {{"tunnels", tunnels(1, 10)}, {"has_more", true}}));
        NotificationRecorder rec(allModelNotifications());
        p->cleanRecentRecord();
        QVERIFY(p->recentTunnelInfos().isEmpty());
        QVERIFY(p->recentRemoteProcess().isEmpty());
        QCOMPARE(p->recLstId(), -1);
        QVERIFY(!p->historyHasMore());
        QCOMPARE(rec.names(), QStringList{kZQRecentTunnelRefreshed});
        // Ids seen before are taken again.
        p->processPacket(reply(8, {{"tunnels", tunnels(1, 2)}}));
        QCOMPARE(idsOf(p->recentTunnelInfos()), (QList<qint64>{1, 2}));
    }

    // One short of kRecentLimit must still offer an older page; holding exactly the limit must
    // not.
    void fullHistoryOffersNoOlderPage_data() {
        QTest::addColumn<int>("held");
        QTest::addColumn<bool>("offered");
        QTest::newRow("one short of the cap") << ZVDataProcesser::kRecentLimit - 1 << true;
        QTest::newRow("at the cap") << ZVDataProcesser::kRecentLimit << false;
    }

    void fullHistoryOffersNoOlderPage() {
        QFETCH(int, held);
        QFETCH(bool, offered);
        // Ids start at 10001 so the page asked later, 9901 to 10000, fits below them with no
        // overlap.
        p->processPacket(reply(8, {{"tunnels", tunnels(10001, held)}, {"has_more", true}}));
        QCOMPARE(p->historyIsFull(), !offered);
        QCOMPARE(p->historyHasMore(), offered);
        auto connection = std::make_shared<FakeConnection>();
        p->connectWith(connection);
        p->loadMoreRecentRecord();
        // A full history sends no page request at all, even though the last reply said has_more.
        QCOMPARE(connection->recorder().count(8), offered ? 1 : 0);
        if (offered) {
            // The page that reaches the cap drops as many of its own as it brings: paging ends there.
            p->processPacket(reply(8, {{"tunnels", tunnels(10001 - 100, 100)}, {"has_more", true}}));
            QVERIFY(p->historyIsFull());
            QVERIFY(!p->historyHasMore());
        }
        p->disconnect();
    }

    // Sidebar rows split clients into local and remote rows; tunnel(id, address, name, key,
    // process id) sets what each row reads.
    void sidebarRows() {
        // Before the information reply nothing is local.
        p->processPacket(reply(7, {{"tunnels", QJsonArray{tunnel(1, "127.0.0.1", "curl")}}}));
        QCOMPARE(p->currentLocalProcess().size(), 0);
        QCOMPARE(p->currentRemoteProcess().size(), 1);
        QCOMPARE(p->currentRemoteProcess()[0]->processName(), QStringLiteral("127.0.0.1"));

        // The second address is given in upper case and long form. Tunnel 4 uses "fe80::1" and
        // still counts as local, so addresses are compared in a normalized form.
        p->processPacket(reply(1, information(QJsonArray{"192.168.1.20", "FE80:0:0:0:0:0:0:1"})));
        QJsonArray list{
            tunnel(1, "127.0.0.1", "curl", QString(), 10),
            tunnel(2, "127.0.0.1", "curl", QString(), 11),         // same row as 1
            tunnel(3, "192.168.1.20", "127.0.0.1:5555", QString()), // address only: "Local"
            tunnel(4, "fe80::1", "Safari", "com.apple.Safari", 30),
            tunnel(5, "10.0.0.9", "Phone", QString()),
            tunnel(6, "10.0.0.9", "Other", QString()),             // same remote row as 5
            tunnel(7, "10.0.0.2", "Tablet", QString()),
            tunnel(8, "127.0.0.1", "zsh", QString(), 5),
        };
        p->processPacket(reply(7, {{"tunnels", list}}));
        QStringList local, localKeys;
        for (const auto& row : p->currentLocalProcess()) {
            local.append(row->processName());
            localKeys.append(row->filterKey());
        }
        // Descending by name.
        QCOMPARE(local, (QStringList{"zsh", "curl", "Safari", "Local"}));
        QCOMPARE(localKeys, (QStringList{"zsh", "curl", "com.apple.Safari", "Local"}));
        QStringList remote;
        for (const auto& row : p->currentRemoteProcess())
            remote.append(row->filterKey() + "=" + row->processName());
        // Remote rows are keyed and named by client address. Tunnels 5 and 6 share one row
        // although their names differ, and the rows keep the order their first records came in.
        QCOMPARE(remote, (QStringList{"10.0.0.9=10.0.0.9", "10.0.0.2=10.0.0.2"}));
        QStringList keys;
        for (const auto& t : p->currentTunnelInfos())
            keys.append(t->filterKey());
        // Each tunnel's filterKey() is the key of the row it belongs to, so filtering on a row
        // matches its tunnels.
        QCOMPARE(keys, (QStringList{"curl", "curl", "Local", "com.apple.Safari", "10.0.0.9", "10.0.0.9",
                                    "10.0.0.2", "zsh"}));
        // The curl row keeps the process id of tunnel 1 (10), the first record that made it, not
        // tunnel 2's 11.
        QCOMPARE(p->currentLocalProcess()[1]->processId(), 10); // the first connection's row
        QVERIFY(p->localAddresses().contains(QStringLiteral("fe80::1")));
        // The address list starts with five built-in entries, and the addresses from the
        // information reply follow them.
        QCOMPARE(p->localAddresses().mid(0, 5),
                 (QStringList{"127.0.0.1", "localhost", "198.18.0.1", "fd12:1:1:1::2", "::1"}));
    }

    // Three records with the same name but different keys make three local rows. Rows that tie on
    // name are ordered by descending process id.
    void rowsWithTheSameNameSortByProcessId() {
        p->processPacket(reply(1, information()));
        p->processPacket(reply(7, {{"tunnels", QJsonArray{tunnel(1, "127.0.0.1", "app", "com.a", 5),
                                                          tunnel(2, "127.0.0.1", "app", "com.b", 9),
                                                          tunnel(3, "127.0.0.1", "app", "com.c", 7)}}}));
        QList<qint64> pids;
        for (const auto& row : p->currentLocalProcess())
            pids.append(row->processId());
        QCOMPARE(pids, (QList<qint64>{9, 7, 5}));
    }

    // UDP flows are capped at 5000 and kept newest id first. Chunks with reset and has_more wait
    // for the closing chunk, live replies (command 54) merge in place, and an unparsable reply
    // posts nothing.
    void udpCapsOrderAndMerge() {
        QJsonArray flows;
        for (int i = 1; i <= 5003; ++i)
            flows.append(udpFlow(i));
        NotificationRecorder rec({kZQUDPRefreshed});
        p->processPacket(reply(55, {{"reset", true}, {"tunnels", flows}, {"has_more", true}}));
        // The first chunk still has has_more, so nothing is applied yet.
        QVERIFY(p->udpTunnelInfos().isEmpty());
        p->processPacket(reply(55, {{"tunnels", QJsonArray{udpFlow(6000)}}}));
        auto newestFirst = p->udpTunnelInfos();
        QCOMPARE(newestFirst.size(), 5000);
        QCOMPARE(newestFirst.first()->id_(), 6000);
        // 5004 flows after the closing chunk; the four oldest, ids 1 to 4, are dropped, leaving id
        // 5 last.
        QCOMPARE(newestFirst.last()->id_(), 5);
        QCOMPARE(rec.names(), QStringList{kZQUDPRefreshed});

        QJsonObject changed = udpFlow(10);
        changed.insert("host", "1.1.1.1");
        p->processPacket(reply(54, {{"tunnels", QJsonArray{changed, udpFlow(7000)}}}));
        newestFirst = p->udpTunnelInfos();
        QCOMPARE(newestFirst.size(), 5000);
        QCOMPARE(newestFirst.first()->id_(), 7000);
        QCOMPARE(newestFirst.last()->id_(), 6);   // the oldest went
        const auto position = idsOf(newestFirst).indexOf(10);
        QCOMPARE(newestFirst[position]->host(), QStringLiteral("1.1.1.1"));
        // Newest first, the list reads 7000, 6000, then 5003 down to 6, so id 10 sits at 2 + (5003
        // − 10) = 4995, the same index it held before the merge.
        QCOMPARE(position, 5000 - 5); // replaced where it was

        rec.clear();
        // "garbage" is not a record, so this reply posts nothing. Only the next reply, with a
        // single "tunnel_info" record, is recorded.
        p->processPacket(reply(54, {{"tunnels", QJsonArray{"garbage"}}}));
        p->processPacket(reply(54, {{"tunnel_info", udpFlow(7001)}}));
        QCOMPARE(rec.names(), QStringList{kZQUDPRefreshed});
        QCOMPARE(p->udpTunnelInfos().first()->id_(), 7001);
    }

    // DNS entries from a reply (command 13) are listed host-file entries first, then configured
    // ones, then dynamic records. Each group keeps its own order, and a non-object element
    // ("skip") is dropped.
    void dnsOrder() {
        const QJsonObject data{
            {"record", QJsonArray{QJsonObject{{"domain", "dyn.one"}, {"ttl", 30}}, "skip"}},
            {"host_config", QJsonArray{QJsonObject{{"domain", "conf.one"}}, QJsonObject{{"domain", "conf.two"}}}},
            {"host_file", QJsonArray{QJsonObject{{"domain", "localhost"}}}}};
        NotificationRecorder rec({kZQDNSRefreshed});
        p->processPacket(reply(13, data));
        QStringList domains;
        QList<ZVDNSType> types;
        for (const auto& e : p->dnsInfos()) {
            domains.append(e->domain());
            types.append(e->type());
        }
        QCOMPARE(domains, (QStringList{"localhost", "conf.one", "conf.two", "dyn.one"}));
        QCOMPARE(types, (QList<ZVDNSType>{ZVDNSType::System, ZVDNSType::Config, ZVDNSType::Config,
                                          ZVDNSType::Dynamic}));
        // A reply with command 52 and no data empties the DNS list and still posts a refresh.
        p->processPacket(reply(52, {}));
        QVERIFY(p->dnsInfos().isEmpty());
        QCOMPARE(rec.names(), (QStringList{kZQDNSRefreshed, kZQDNSRefreshed}));
    }

    // Each totals reply (command 12) adds a sample whose speed is the growth since the last
    // totals. A total that went down reads 0, and only the last 60 samples are kept.
    void trafficSamples() {
        const auto totals = [](qint64 rx, qint64 tx) { return QJsonObject{{"rx_total", rx}, {"tx_total", tx}}; };
        p->processPacket(reply(12, totals(1000, 500)));
        p->processPacket(reply(12, totals(1600, 900)));
        p->processPacket(reply(12, totals(100, 950)));  // the engine restarted its counters
        auto samples = p->trafficSamples();
        QCOMPARE(samples.size(), 3);
        // The first sample has nothing before it, so both speeds read 0.
        QCOMPARE(samples[0].rx_speed, 0);
        QCOMPARE(samples[0].tx_speed, 0);
        QCOMPARE(samples[1].rx_speed, 600);
        QCOMPARE(samples[1].tx_speed, 400);
        QCOMPARE(samples[2].rx_speed, 0);
        // rx fell from 1600 to 100 and reads 0; tx grew from 900 to 950 and reads 50.
        QCOMPARE(samples[2].tx_speed, 50);
        // The stored total follows the latest reply even when it went down.
        QCOMPARE(p->trafficInfo()->rxTotal(), 100);
        for (int i = 0; i < 57; ++i)
            p->processPacket(reply(12, totals(100 + i, 950)));
        // 3 + 57 replies make 60 samples, the cap.
        QCOMPARE(p->trafficSamples().size(), 60);
        p->processPacket(reply(12, totals(1000000, 950)));
        samples = p->trafficSamples();
        QCOMPARE(samples.size(), 60);
        QCOMPARE(samples[0].rx_speed, 600); // the first sample went
        // The 61st reply pushes out the first sample, so the oldest kept is the 600 one. The
        // newest reads 1000000 − 156, because the last rx total before it was 100 + 56.
        QCOMPARE(samples.last().rx_speed, 1000000 - 156);
    }

    // Totals that arrive after a break (a reconnect, polling paused while the window was hidden)
    // hold the break's whole traffic: that sample reads 0, the next one is a speed again.
    void trafficSampleAfterBreakReadsZero() {
        // Time runs scaled while this object lives, so the 40 ms wait below counts as longer than
        // the longest gap allowed between samples.
        const zd::ScopedTimeScale scale(0.004); // the longest gap becomes 10 ms
        const auto totals = [](qint64 rx, qint64 tx) { return QJsonObject{{"rx_total", rx}, {"tx_total", tx}}; };
        p->processPacket(reply(12, totals(1000, 500)));
        QTest::qWait(40);
        // This sample follows the break, so it reads 0 despite the large growth.
        p->processPacket(reply(12, totals(900000, 800000)));
        p->processPacket(reply(12, totals(900600, 800400)));
        const auto samples = p->trafficSamples();
        QCOMPARE(samples.size(), 3);
        QCOMPARE(samples[1].rx_speed, 0);
        QCOMPARE(samples[1].tx_speed, 0);
        QCOMPARE(samples[2].rx_speed, 600);
        QCOMPARE(samples[2].tx_speed, 400);
    }

    // Growth between any two qint64 totals: a true difference too large for qint64 reads as its
    // max, and a decrease reads 0.
    void trafficGrowthOfAnyTotals_data() {
        QTest::addColumn<qint64>("previous");
        QTest::addColumn<qint64>("current");
        QTest::addColumn<qint64>("growth");  // previous to current
        QTest::addColumn<qint64>("reverse"); // current to previous
        constexpr qint64 max = std::numeric_limits<qint64>::max();
        constexpr qint64 min = std::numeric_limits<qint64>::min();
        QTest::newRow("grew") << qint64(10) << qint64(25) << qint64(15) << qint64(0);
        QTest::newRow("from below zero") << qint64(-10) << qint64(10) << qint64(20) << qint64(0);
        QTest::newRow("stood") << qint64(7) << qint64(7) << qint64(0) << qint64(0);
        // From min to max the real growth is 2^64 − 1, which does not fit, so it saturates to max.
        QTest::newRow("whole range") << min << max << max << qint64(0);
        // From min to 0 the growth is 2^63, one more than max, and saturates too.
        QTest::newRow("bottom to zero") << min << qint64(0) << max << qint64(0);
        QTest::newRow("zero to the top") << qint64(0) << max << max << qint64(0);
    }
    void trafficGrowthOfAnyTotals() {
        QFETCH(qint64, previous);
        QFETCH(qint64, current);
        QFETCH(qint64, growth);
        QFETCH(qint64, reverse);
        // Received bytes go from previous to current, sent bytes the other way.
        p->processPacket(reply(12, {{"rx_total", previous}, {"tx_total", current}}));
        p->processPacket(reply(12, {{"rx_total", current}, {"tx_total", previous}}));
        const auto samples = p->trafficSamples();
        QCOMPARE(samples.size(), 2);
        QCOMPARE(samples[1].rx_speed, growth);
        QCOMPARE(samples[1].tx_speed, reverse);
    }

    // Record ids given as doubles outside the qint64 range saturate to its ends. 9.3e18 is just
    // above 2^63 − 1, about 9.22e18.
    void engineIdsOutOfRangeSaturate_data() {
        QTest::addColumn<QJsonValue>("id");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("huge") << QJsonValue(1e300) << std::numeric_limits<qint64>::max();
        QTest::newRow("huge below zero") << QJsonValue(-1e300) << std::numeric_limits<qint64>::min();
        QTest::newRow("just past the range") << QJsonValue(9.3e18) << std::numeric_limits<qint64>::max();
        QTest::newRow("ordinary") << QJsonValue(77) << qint64(77);
    }
    void engineIdsOutOfRangeSaturate() {
        QFETCH(QJsonValue, id);
        QFETCH(qint64, expected);
        NotificationRecorder rec({kZQServerErrorReceived, kZQDumpRequestReceived});
        // An error reply (command 18, code −10) carries the id into the server-error notice's
        // "tunnel_id".
        p->processPacket(reply(18, {{"tunnel_id", id}}, -10));
        // A body reply (command 20) stores "b" under the saturated id and posts the body notice
        // later, hence the wait below.
        p->processPacket(reply(20, {{"tunnel_id", id}, {"data", QString::fromLatin1(QByteArray("b").toBase64())}}));
        QVERIFY(waitFor([&] { return rec.posted().size() == 2; }));
        const auto posted = rec.posted();
        QCOMPARE(posted[0].userInfo.value("tunnel_id").toLongLong(), expected);
        QCOMPARE(posted[1].userInfo.value("id").toLongLong(), expected);
        // The body is found under the saturated id, so storing and notifying use the same
        // converted value.
        QCOMPARE(p->dumpManager().dataForRecord(expected, true).value_or(QByteArray()), QByteArray("b"));
    }

    void informationAndSwitches() {
        NotificationRecorder rec(allModelNotifications());
        p->processPacket(reply(1, information()));
        // The information reply posts three notices in this order and sets the MitM switch, the
        // recorder switch, the host list and the start time.
        QCOMPARE(rec.names(), (QStringList{kZQMitMHostsRefreshed, kZQMitMStateChanged, kZQRecorderStateChanged}));
        QVERIFY(p->mitmEnabled());
        QVERIFY(!p->recorderEnabled());
        QCOMPARE(p->mitMHosts().size(), 2);
        QCOMPARE(p->initTime(), 1700000000.0);

        rec.clear();
        // Replies with command 10 set the recorder from "c", and with no "c" they toggle it.
        // Command 11 does the same for MitM.
        p->processPacket(reply(10, {{"c", true}}));
        QVERIFY(p->recorderEnabled());
        p->processPacket(reply(10, {}));       // no state: toggles
        QVERIFY(!p->recorderEnabled());
        p->processPacket(reply(11, {{"c", false}}));
        QVERIFY(!p->mitmEnabled());
        p->processPacket(reply(11, {}));
        QVERIFY(p->mitmEnabled());
        QCOMPARE(rec.names(), (QStringList{kZQRecorderStateChanged, kZQRecorderStateChanged,
                                           kZQMitMStateChanged, kZQMitMStateChanged}));
        // Sending a switch changes nothing until the engine answers.
        p->setMitmEnabled(false);
        QVERIFY(p->mitmEnabled());
    }

    void ignoredReplies() {
        p->processPacket(reply(7, {{"tunnels", tunnels(1, 2)}}));
        NotificationRecorder rec(allModelNotifications());
        // The third argument here is 777 and then 888. Neither reply is applied.
        p->processPacket(reply(7, {{"tunnels", tunnels(5, 2)}}, 777));
        p->processPacket(reply(7, {{"tunnels", tunnels(5, 2)}}, 888));
        // A message with no data is ignored too, as is an unknown command 9 below.
        p->processPacket(ZVComMessage::messageWithCommand(7, 0, 1, std::nullopt, std::nullopt));
        p->processPacket(reply(9, {{"tunnels", tunnels(5, 2)}}));
        // Posted notices are drained so that a late one would still show up in the check below.
        drainMain();
        QVERIFY(rec.names().isEmpty());
        QCOMPARE(idsOf(p->currentTunnelInfos()), (QList<qint64>{1, 2}));
    }

    // Error codes −2 to −11 each have their own text. −1, 0, −12 and any other code fall back to
    // "Request failed".
    void errorTexts_data() {
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("-2") << qint64(-2) << "Protocol version does not match";
        QTest::newRow("-3") << qint64(-3) << "Password does not match";
        QTest::newRow("-4") << qint64(-4) << "Unknown command";
        QTest::newRow("-5") << qint64(-5) << "Parameter error";
        QTest::newRow("-6") << qint64(-6) << "Configuration check failed";
        QTest::newRow("-7") << qint64(-7) << "Unknown type";
        QTest::newRow("-8") << qint64(-8) << "Factory not found";
        QTest::newRow("-9") << qint64(-9) << "Storage request failed";
        QTest::newRow("-10") << qint64(-10) << "Tunnel not found";
        QTest::newRow("-11") << qint64(-11) << "Parser failed";
        QTest::newRow("-1") << qint64(-1) << "Request failed";
        QTest::newRow("0") << qint64(0) << "Request failed";
        QTest::newRow("-12") << qint64(-12) << "Request failed";
    }
    void errorTexts() {
        QFETCH(qint64, code);
        QFETCH(QString, text);
        QCOMPARE(ZVDataProcesser::descriptionForErrorCode(code), text);
        NotificationRecorder rec({kZQServerErrorReceived});
        // With an empty message the error notice carries the description for the code, the same
        // text descriptionForErrorCode() returns.
        p->processPacket(reply(20, {{"tunnel_id", 77}}, code, QString()));
        const auto posted = rec.posted();
        QCOMPARE(posted.size(), size_t(1));
        QCOMPARE(posted[0].userInfo.value("message").toString(), text);
    }

    // Each error notice names its processer through "manager" and uses that processer's dump
    // manager as the sender, so listeners can tell processers apart.
    void errorReplyNamesItsBoard() {
        p->processPacket(reply(7, {{"tunnels", tunnels(1, 2)}}));
        // A second processer posts through the same notifications, and the one recorder sees both
        // of them.
        auto other = ZVDataProcesser::create();
        NotificationRecorder rec({kZQServerErrorReceived});
        // An empty message falls back to the code's description, "Tunnel not found" for −10.
        p->processPacket(reply(18, {{"tunnel_id", 42}}, -10, QStringLiteral("")));
        other->processPacket(reply(18, {{"tunnel_id", "42"}}, -5, QStringLiteral("bad id")));
        const auto posted = rec.posted();
        QCOMPARE(posted.size(), size_t(2));
        QVariantMap first = posted[0].userInfo;
        QCOMPARE(first.value("cmd").toLongLong(), 18);
        QCOMPARE(first.value("code").toLongLong(), -10);
        QCOMPARE(first.value("message").toString(), QStringLiteral("Tunnel not found"));
        QCOMPARE(first.value("tunnel_id").toLongLong(), 42);
        QCOMPARE(first.value("manager").value<void*>(), static_cast<void*>(&p->dumpManager()));
        QCOMPARE(posted[0].sender, static_cast<const void*>(&p->dumpManager()));
        QVariantMap second = posted[1].userInfo;
        QCOMPARE(second.value("message").toString(), QStringLiteral("bad id"));
        // A tunnel_id sent as text ("42") is not a number and is left out of userInfo. An engine
        // message that is not empty is passed on as it is.
        QVERIFY(!second.contains("tunnel_id")); // not a number
        QCOMPARE(second.value("manager").value<void*>(), static_cast<void*>(&other->dumpManager()));
        // A failed request leaves the lists as they were.
        QCOMPARE(idsOf(p->currentTunnelInfos()), (QList<qint64>{1, 2}));
    }

    // Body replies store the decoded body at once. Their notices are posted later, never inside
    // processPacket().
    void bodyRepliesFillTheStoreAndAnnounceLater() {
        NotificationRecorder rec({kZQDumpRequestReceived, kZQDumpResponseReceived});
        // Command 20 fills the request side (true) of record 7 with the decoded base64.
        p->processPacket(reply(20, {{"tunnel_id", 7}, {"data", QString::fromLatin1(QByteArray("hello body").toBase64())}}));
        // "%%%" is not valid base64: the response side stays empty, but its notice is still
        // posted.
        p->processPacket(reply(21, {{"tunnel_id", 7}, {"data", "%%%"}}));
        QVERIFY(rec.names().isEmpty()); // never inline
        QVERIFY(waitFor([&] { return rec.posted().size() == 2; }));
        const auto posted = rec.posted();
        QCOMPARE(posted[0].name, kZQDumpRequestReceived);
        QCOMPARE(posted[1].name, kZQDumpResponseReceived);
        QCOMPARE(posted[0].userInfo.value("id").toLongLong(), 7);
        QCOMPARE(posted[0].userInfo.value("manager").value<void*>(), static_cast<void*>(&p->dumpManager()));
        QCOMPARE(p->dumpManager().dataForRecord(7, true).value_or(QByteArray()), QByteArray("hello body"));
        QVERIFY(!p->dumpManager().dataForRecord(7, false));
    }

    // Replies delivered on another thread are all applied on the main thread, later and in arrival
    // order, with every notice posted there.
    void repliesFromAnotherThreadApplyOnMainInOrder() {
        NotificationRecorder rec(allModelNotifications());
        std::thread delivering([this] {
            p->processPacket(reply(1, information()));
            p->processPacket(reply(7, {{"tunnels", tunnels(1, 3)}}));
            p->processPacket(reply(51, {{"tunnels", QJsonArray{tunnel(4)}}}));
            p->processPacket(reply(53, {{"reset", true}, {"tunnels", tunnels(10, 1)}}));
            p->processPacket(reply(8, {{"tunnels", tunnels(1, 1)}}));
            p->processPacket(reply(12, {{"rx_total", 1}}));
            p->processPacket(reply(3, {}, -4));
        });
        delivering.join();
        // Right after the thread ends nothing is applied yet, so the work is queued for the main
        // thread.
        QVERIFY(rec.names().isEmpty()); // nothing applied off the main thread
        QVERIFY(p->currentTunnelInfos().isEmpty());
        // 3 from information, 2 from the snapshot, 1 each from the live reply and the chunked
        // snapshot, 2 from history, 1 from totals and 1 from the error make 11.
        QVERIFY(waitFor([&] { return rec.posted().size() == 11; }));
        drainMain();
        QCOMPARE(rec.names(),
                 (QStringList{kZQMitMHostsRefreshed, kZQMitMStateChanged, kZQRecorderStateChanged,
                              kZQCurrentTunnelTruncated, kZQCurrentTunnelRefreshed, kZQCurrentTunnelRefreshed,
                              kZQCurrentTunnelRefreshed, kZQRecentTunnelRefreshed, kZQRecentTunnelPageLoaded,
                              kZQTrafficInfoUpdated, kZQServerErrorReceived}));
        QVERIFY(rec.allOnMain());
        // The chunked reply with reset and no has_more replaces the whole list, so only id 10
        // remains.
        QCOMPARE(idsOf(p->currentTunnelInfos()), (QList<qint64>{10}));
    }

    // Hidden groups: names in the proxy group section, any case, whose hidden option is true, yes
    // or 1. Quotes around names, values and commas are handled, and comment lines and other
    // sections are skipped.
    void hiddenGroups_data() {
        QTest::addColumn<QString>("configuration");
        QTest::addColumn<QStringList>("hidden");
        QTest::newRow("plain") << "[Proxy Group]\nMain = select, a, b, hidden=true\nOther = select, a\n"
                               << QStringList{"Main"};
        QTest::newRow("any case, quoted")
            << "[PROXY GROUP]\n\"My Group\" = select, 'a,b', HIDDEN = \"Yes\"\nX=url-test, hidden=1"
            << QStringList{"My Group", "X"};
        QTest::newRow("other section") << "[Proxy]\nMain = select, hidden=true" << QStringList{};
        QTest::newRow("comments") << "[Proxy Group]\n# Main = select, hidden=true\n; B = x, hidden=true"
                                  << QStringList{};
        QTest::newRow("comma in quotes") << "[Proxy Group]\nG = select, url=\"a,hidden=true\"" << QStringList{};
        QTest::newRow("false and no name")
            << "[Proxy Group]\nG = select, hidden=false\n = select, hidden=true\nnoequals" << QStringList{};
        QTest::newRow("section ends")
            << "[Proxy Group]\nA = s, hidden=true\n[Rule]\nB = s, hidden=true" << QStringList{"A"};
        QTest::newRow("crlf lines") << "[Proxy Group]\r\nA = s, hidden=true\r\n" << QStringList{"A"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void hiddenGroups() {
        QFETCH(QString, configuration);
        QFETCH(QStringList, hidden);
        const QSet<QString> expected(hidden.begin(), hidden.end());
        QCOMPARE(ZVDataProcesser::hiddenGroupsFromConfiguration(configuration), expected);
        NotificationRecorder rec({kZQTrafficInfoUpdated});
        // The same parsing runs on a reply with command 2. It stores the names and posts the
        // traffic notice.
        p->processPacket(reply(2, {{"configuration", configuration}}));
        QCOMPARE(p->hiddenPolicyNames(), expected);
        QCOMPARE(rec.names(), QStringList{kZQTrafficInfoUpdated});
    }

    void splitOutsideQuotes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("parts");
        // An empty text still gives one empty part, and empty fields between separators are kept.
        QTest::newRow("empty") << "" << QStringList{""};
        QTest::newRow("plain") << "a,b,,c" << QStringList{"a", "b", "", "c"};
        // Quotes stay in the parts, and a separator inside either kind of quote does not split.
        QTest::newRow("quotes kept") << "\"a,b\",'c,d'" << QStringList{"\"a,b\"", "'c,d'"};
        QTest::newRow("other quote inside") << "\"it's,x\",y" << QStringList{"\"it's,x\"", "y"};
        // Inside quotes a backslash escapes the quote, so the quoted part goes on past \".
        QTest::newRow("escaped quote") << "\"a\\\",b\",c" << QStringList{"\"a\\\",b\"", "c"};
        // Outside quotes a backslash is an ordinary character, so the comma after it still splits.
        QTest::newRow("backslash outside") << "a\\,b" << QStringList{"a\\", "b"};
    }
    void splitOutsideQuotes() {
        QFETCH(QString, text);
        QFETCH(QStringList, parts);
        QCOMPARE(ZVDataProcesser::splitOutsideQuotes(text, QLatin1Char(',')), parts);
    }
};

// Registers this test class with the shared test main.
ZD_REGISTER_TEST(TstZVDataProcesserLists)
#include "TstZVDataProcesserLists.moc"
