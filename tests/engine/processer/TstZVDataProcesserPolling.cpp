#include "ProcesserTestSupport.h"
#include "engine/util/ZVICONImageManager.h"
#include "platform/Clock.h"
#include "tests/common/TestMain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace proctest;

namespace {

QList<quint64> commandsOf(const std::vector<SentCommand>& sent) {
    QList<quint64> cmds;
    for (const SentCommand& c : sent)
        cmds.append(c.cmd);
    return cmds;
}

} // namespace

// The processer against a recording connection: what it sends and when. Time runs 100 times
// faster (a second of the processer's timing is 10 ms).
class TstZVDataProcesserPolling : public QObject {
    Q_OBJECT

private:
    std::shared_ptr<ZVDataProcesser> p;
    std::shared_ptr<FakeConnection> connection;
    std::unique_ptr<zd::ScopedTimeScale> scale;
    QTemporaryDir cacheHome;

    RecordingTransport& sent() { return connection->recorder(); }

    // The engine accepted the handshake: the callback comes on the delivering thread.
    void establish() {
        std::thread delivering([this] { connection->receiver()->transportDidConnect(); });
        delivering.join();
    }

    // ... and the main thread has run what the connect queued for it.
    void establishAndSettle() {
        establish();
        drainMain();
    }

private slots:
    void initTestCase() { qputenv("XDG_CACHE_HOME", cacheHome.path().toUtf8()); }

    void init() {
        scale = std::make_unique<zd::ScopedTimeScale>(0.01);
        p = ZVDataProcesser::create();
        connection = std::make_shared<FakeConnection>();
    }

    void cleanup() {
        if (p)
            p->disconnect();
        drainMain();
        p.reset();
        connection.reset();
        scale.reset();
    }

    void connectAsksInformationAndStartsPolling() {
        std::atomic<int> completed{0};
        p->setConnectCompleteBlock([&] { ++completed; });
        p->connectWith(connection);
        QCOMPARE(p->connectStatus(), quint64(ZVDataProcesser::StatusConnecting));
        QCOMPARE(connection->starts.load(), 1);
        QVERIFY(connection->receiver() == p);
        establishAndSettle();
        QCOMPARE(p->connectStatus(), quint64(ZVDataProcesser::StatusConnected));
        QCOMPARE(completed.load(), 1);
        QCOMPARE(commandsOf(sent().sent()).mid(0, 2), (QList<quint64>{1, 2}));
        // Ticks ask for the live list and the traffic totals; with no newest history id known,
        // never for history; a first connect asks for no history either.
        QVERIFY(waitFor([&] { return sent().count(7) >= 12; }));
        QCOMPARE(sent().count(8), 0);
        QVERIFY(qAbs(sent().count(12) - sent().count(7)) <= 1);
    }

    void everyFifthTickAsksForNewerHistory() {
        p->connectWith(connection);
        establishAndSettle();
        p->processPacket(reply(8, {{"tunnels", QJsonArray{tunnel(40), tunnel(42)}}}));
        QCOMPARE(p->recLstId(), 42);
        QVERIFY(waitFor([&] { return sent().count(8) >= 3; }));
        const auto history = sent().sent(8);
        for (const SentCommand& c : history) {
            QCOMPARE(c.data.value("cmd").toString(), QStringLiteral("from_to_last"));
            QCOMPARE(c.data.value("from").toInteger(), 42);
        }
        // Each history request follows five ticks: never more than one per five live requests.
        const auto all = sent().sent();
        int ticks = 0, asked = 0;
        for (const SentCommand& c : all) {
            ticks += c.cmd == 7;
            asked += c.cmd == 8;
            QVERIFY2(asked * 5 <= ticks, qPrintable(QStringLiteral("%1 history after %2 ticks").arg(asked).arg(ticks)));
        }
        // The follow-up uses the newest id at the moment it is sent.
        p->processPacket(reply(8, {{"tunnels", QJsonArray{tunnel(50)}}}));
        QVERIFY(waitFor([&] { return sent().sent(8).back().data.value("from").toInteger() == 50; }));
    }

    void cleanedHistoryKeepsFollowingTheEngine() {
        p->connectWith(connection);
        establishAndSettle();
        p->processPacket(reply(8, {{"tunnels", QJsonArray{tunnel(40), tunnel(42)}}}));
        p->cleanRecentRecord();
        QVERIFY(p->recentTunnelInfos().isEmpty());
        const int asked = sent().count(8);
        // The periodic requests go on from the newest id seen before the clean...
        QVERIFY(waitFor([&] { return sent().count(8) > asked; }));
        QCOMPARE(sent().sent(8).back().data.value("cmd").toString(), QStringLiteral("from_to_last"));
        QCOMPARE(sent().sent(8).back().data.value("from").toInteger(), 42);
        // ... and what ends after it arrives.
        p->processPacket(reply(8, {{"tunnels", QJsonArray{tunnel(43)}}}));
        QCOMPARE(idsOf(p->recentTunnelInfos()), QList<qint64>{43});
        QVERIFY(waitFor([&] { return sent().sent(8).back().data.value("from").toInteger() == 43; }));
    }

    void pageInFlightHoldsThePeriodicRequestUntilAnswered() {
        p->connectWith(connection);
        establishAndSettle();
        p->processPacket(reply(8, {{"tunnels", tunnels(100, 5)}, {"has_more", true}}));
        p->loadMoreRecentRecord();
        QVERIFY(p->historyPageInFlight());
        const int asked = sent().count(8);
        const int ticks = sent().count(7);
        QVERIFY(waitFor([&] { return sent().count(7) >= ticks + 6; }));
        // The page request went out; no periodic request while it is in flight.
        QCOMPARE(sent().count(8), asked);
        // An error reply to a history request answers the page: paging goes on.
        p->processPacket(reply(8, {}, -9));
        QVERIFY(!p->historyPageInFlight());
        QVERIFY(waitFor([&] { return sent().count(8) > asked; }));
    }

    void unansweredPageTimesOut() {
        p->connectWith(connection);
        establishAndSettle();
        p->setUpdatesPaused(true);
        p->processPacket(reply(8, {{"tunnels", tunnels(100, 5)}, {"has_more", true}}));
        const auto askedAt = std::chrono::steady_clock::now();
        p->loadMoreRecentRecord();
        QVERIFY(p->historyPageInFlight());
        QVERIFY(waitFor([&] { return !p->historyPageInFlight(); }, 10000));
        // Given up on only once the whole wait is over, not as soon as it was asked.
        QVERIFY(std::chrono::steady_clock::now() - askedAt >= zd::scaled(ZVDataProcesser::kHistoryPageTimeout));
        p->loadMoreRecentRecord();
        QVERIFY(p->historyPageInFlight());
        // The end of the connection ends the wait as well.
        std::thread([this] { p->transportDidDisconnectWithMessage(QStringLiteral("gone")); }).join();
        QVERIFY(waitFor([&] { return !p->historyPageInFlight(); }));
        p->processPacket(reply(8, {{"tunnels", QJsonArray{}}, {"has_more", true}}));
        p->loadMoreRecentRecord();
        QVERIFY(p->historyPageInFlight());
        p->disconnect();
        QVERIFY(!p->historyPageInFlight());
    }

    void loadMoreSendsNothingWhenItCannot() {
        p->connectWith(connection);
        establishAndSettle();
        p->setUpdatesPaused(true);
        sent().clear();
        p->loadMoreRecentRecord(); // empty history
        p->processPacket(reply(8, {{"tunnels", tunnels(1, 3)}, {"has_more", false}}));
        p->loadMoreRecentRecord(); // nothing more
        QCOMPARE(sent().count(8), 0);
        QVERIFY(!p->historyPageInFlight());
    }

    void pauseAndResumeSendTheirSequence() {
        p->connectWith(connection);
        establishAndSettle();
        p->autoDNSRefresh(true);
        p->autoUDPRefresh(true);
        sent().clear();
        p->setUpdatesPaused(true);
        p->setUpdatesPaused(true);
        auto cmds = commandsOf(sent().sent());
        QCOMPARE(cmds, (QList<quint64>{15, 22}));
        QCOMPARE(sent().sent(15)[0].data.value("switch"), QJsonValue(false));
        QCOMPARE(sent().sent(22)[0].data.value("switch"), QJsonValue(false));
        // The timer is gone: no tick while paused.
        QTest::qWait(80);
        QCOMPARE(sent().count(7), 0);

        sent().clear();
        p->setUpdatesPaused(false);
        cmds = commandsOf(sent().sent());
        QCOMPARE(cmds, (QList<quint64>{7, 8, 15, 13, 22}));
        QCOMPARE(sent().sent(8)[0].data.value("cmd").toString(), QStringLiteral("last_count"));
        QCOMPARE(sent().sent(15)[0].data.value("switch"), QJsonValue(true));
        QCOMPARE(sent().sent(22)[0].data.value("switch"), QJsonValue(true));
        QVERIFY(waitFor([&] { return sent().count(7) >= 3; }));

        // With a newest id known, the resume asks for what follows it.
        p->processPacket(reply(8, {{"tunnels", QJsonArray{tunnel(9)}}}));
        p->setUpdatesPaused(true);
        sent().clear();
        p->setUpdatesPaused(false);
        const auto history = sent().sent(8);
        QVERIFY(!history.empty());
        QCOMPARE(history[0].data.value("cmd").toString(), QStringLiteral("from_count"));
        QCOMPARE(history[0].data.value("from").toInteger(), 9);
        QCOMPARE(history[0].data.value("count").toInteger(), 100);
    }

    void pushesWantedWhilePausedWaitForTheResume() {
        p->connectWith(connection);
        establishAndSettle();
        p->setUpdatesPaused(true);
        sent().clear();
        p->autoDNSRefresh(true);
        QCOMPARE(sent().sent().size(), size_t(0));
        p->setUpdatesPaused(false);
        const auto cmds = commandsOf(sent().sent());
        QVERIFY(cmds.indexOf(15) >= 0);
        QCOMPARE(cmds.indexOf(13), cmds.indexOf(15) + 1);
        QCOMPARE(sent().count(22), 0);
    }

    void resumeAfterTheEndSendsNothing() {
        p->connectWith(connection);
        establishAndSettle();
        p->autoDNSRefresh(true);
        p->setUpdatesPaused(true);
        std::thread([this] { p->transportDidDisconnectWithMessage(std::nullopt); }).join();
        sent().clear();
        p->setUpdatesPaused(false);
        QVERIFY(!p->isUpdatesPaused());
        QTest::qWait(50);
        QCOMPARE(sent().sent().size(), size_t(0));
        // The next connect starts the timer again.
        establishAndSettle();
        QVERIFY(waitFor([&] { return sent().count(7) >= 2; }));
    }

    void connectingWhilePausedStartsNoTimer() {
        p->connectWith(connection);
        p->setUpdatesPaused(true);
        establishAndSettle();
        QTest::qWait(60);
        QCOMPARE(sent().count(7), 0);
        QCOMPARE(commandsOf(sent().sent()), (QList<quint64>{1, 2}));
    }

    void reconnectReloadsTheHistoryOnlyWhenThereIsSome() {
        p->connectWith(connection);
        establishAndSettle();
        drainMain();
        QCOMPARE(sent().count(8), 0);
        p->setUpdatesPaused(true);
        p->processPacket(reply(8, {{"tunnels", tunnels(1, 20)}}));

        std::optional<QString> ended;
        p->setDisconnectBlock([&](const std::optional<QString>& m) { ended = m.value_or("<none>"); });
        std::thread([this] { p->transportDidDisconnectWithMessage(QStringLiteral("Connection reset")); }).join();
        QCOMPARE(p->connectStatus(), quint64(ZVDataProcesser::StatusEnded));
        QCOMPARE(ended.value_or(QString()), QStringLiteral("Connection reset"));
        QCOMPARE(p->recentTunnelInfos().size(), 20); // lists survive the end

        // The board's reconnect: the same connection again.
        p->connectWith(connection);
        QCOMPARE(connection->stops.load(), 1);
        QCOMPARE(connection->starts.load(), 2);
        sent().clear();
        NotificationRecorder rec({kZQRecentTunnelRefreshed});
        establish();
        QCOMPARE(p->recentTunnelInfos().size(), 20); // emptied later, on the main thread
        QVERIFY(waitFor([&] { return sent().count(8) == 1; }));
        QVERIFY(p->recentTunnelInfos().isEmpty());
        QCOMPARE(p->recLstId(), -1);
        QCOMPARE(rec.names(), QStringList{kZQRecentTunnelRefreshed});
        const auto history = sent().sent(8);
        QCOMPARE(history[0].data.value("cmd").toString(), QStringLiteral("last_count"));
        QCOMPARE(history[0].data.value("count").toInteger(), 100);
        QCOMPARE(commandsOf(sent().sent()).mid(0, 2), (QList<quint64>{1, 2}));
    }

    void snapshotCutByAReconnectIsDropped() {
        p->connectWith(connection);
        establishAndSettle();
        p->setUpdatesPaused(true);
        p->processPacket(reply(53, {{"reset", true}, {"tunnels", tunnels(1, 3)}, {"has_more", true}}));
        p->processPacket(reply(55, {{"reset", true}, {"tunnels", QJsonArray{udpFlow(1)}}, {"has_more", true}}));
        // The board reconnects before the last chunks came; the new connection's snapshots stand
        // on their own.
        p->connectWith(connection);
        establishAndSettle();
        p->processPacket(reply(53, {{"tunnels", tunnels(10, 2)}}));
        p->processPacket(reply(55, {{"tunnels", QJsonArray{udpFlow(9)}}}));
        QList<qint64> live, udp;
        for (const auto& t : p->currentTunnelInfos())
            live.append(t->id_());
        for (const auto& f : p->udpTunnelInfos())
            udp.append(f->id_());
        QCOMPARE(live, (QList<qint64>{10, 11}));
        QCOMPARE(udp, QList<qint64>{9});
    }

    void handshakeRefusalGivesTheCodesText_data() {
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("password") << qint64(-3) << "Password does not match";
        QTest::newRow("version") << qint64(-2) << "Protocol version does not match";
        QTest::newRow("unlisted") << qint64(-99) << "Request failed";
    }
    void handshakeRefusalGivesTheCodesText() {
        QFETCH(qint64, code);
        QFETCH(QString, text);
        QString shown;
        p->setHandshakeFailBlock([&](const QString& t) { shown = t; });
        p->connectWith(connection);
        p->transportHandshakeDidFailWithCode(code, QStringLiteral("the engine's own words"));
        QCOMPARE(shown, text);
        QCOMPARE(p->connectStatus(), quint64(ZVDataProcesser::StatusEnded));
    }

    // The client checked its attempt, then the board disconnected, then the report came: the
    // processer stays ended, so a board shown again reconnects instead of trusting a dead link.
    void connectReportAfterTheBoardDisconnectedChangesNothing() {
        std::atomic<int> completed{0};
        p->setConnectCompleteBlock([&] { ++completed; });
        p->connectWith(connection);
        p->disconnect();
        establishAndSettle();
        QCOMPARE(p->connectStatus(), quint64(ZVDataProcesser::StatusEnded));
        QCOMPARE(completed.load(), 0);
        // Nor does a resume take the processer for connected.
        p->setUpdatesPaused(true);
        p->setUpdatesPaused(false);
        QCOMPARE(p->connectStatus(), quint64(ZVDataProcesser::StatusEnded));

        // The reconnect that follows is an attempt like any other.
        p->connectWith(connection);
        establishAndSettle();
        QCOMPARE(p->connectStatus(), quint64(ZVDataProcesser::StatusConnected));
        QCOMPARE(completed.load(), 1);
        QVERIFY(waitFor([&] { return sent().count(7) >= 2; }));
    }

    void disconnectStopsPollingAndKeepsLists() {
        p->connectWith(connection);
        establishAndSettle();
        p->processPacket(reply(7, {{"tunnels", tunnels(1, 3)}}));
        QVERIFY(waitFor([&] { return sent().count(7) >= 2; }));
        p->disconnect();
        QCOMPARE(p->connectStatus(), quint64(ZVDataProcesser::StatusEnded));
        QCOMPARE(connection->stops.load(), 1);
        QVERIFY(!p->connection());
        QVERIFY(!p->clientManager());
        const int ticks = sent().count(7);
        QTest::qWait(80);
        QCOMPARE(sent().count(7), ticks);
        QCOMPARE(p->currentTunnelInfos().size(), 3);
        // Without a connection the requests go nowhere and nothing fails.
        p->refreshCurrentRecord();
        p->setMitmEnabled(true);
    }

    void iconRequestsArePaced() {
        p->connectWith(connection);
        establishAndSettle();
        p->setUpdatesPaused(true);
        p->processPacket(reply(1, {{"service_start_time", 1.0}}));
        QJsonArray list;
        for (int i = 0; i < 10; ++i)
            list.append(tunnel(i + 1, "127.0.0.1", QStringLiteral("App%1").arg(i),
                               QStringLiteral("com.pacing.app%1").arg(i)));
        list.append(tunnel(20, "127.0.0.1", "App0", "com.pacing.app0")); // a key twice
        p->processPacket(reply(7, {{"tunnels", list}}));
        p->processPacket(reply(7, {{"tunnels", list}})); // and again in the next snapshot
        QVERIFY(waitFor([&] { return sent().count(19) == 10; }));
        QTest::qWait(30);
        const auto icons = sent().sent(19);
        QCOMPARE(icons.size(), size_t(10));
        QStringList keys;
        for (const auto& c : icons)
            keys.append(c.data.value("bundleId").toString());
        keys.removeDuplicates();
        QCOMPARE(keys.size(), 10);
        const auto spacing = zd::scaled(ZVDataProcesser::kIconRequestSpacing);
        for (size_t i = 1; i < icons.size(); ++i)
            QVERIFY(icons[i].at - icons[i - 1].at >= spacing - std::chrono::microseconds(500));

        // A new icon folder makes the store forget its answers; a key asked within the minute
        // is still not asked again.
        p->processPacket(reply(1, {{"icon", cacheHome.path() + "/elsewhere"}}));
        p->processPacket(reply(7, {{"tunnels", list}}));
        QTest::qWait(40);
        QCOMPARE(sent().count(19), 10);
        // After the minute it is.
        QTest::qWait(int(std::chrono::duration_cast<std::chrono::milliseconds>(
                             zd::scaled(ZVDataProcesser::kIconRequestInterval)).count()));
        p->processPacket(reply(1, {{"icon", cacheHome.path() + "/third"}}));
        p->processPacket(reply(7, {{"tunnels", list}}));
        QVERIFY(waitFor([&] { return sent().count(19) == 20; }));
    }

    // A key enqueued while the previous request is still on its way out waits the whole spacing
    // from that request's send, however long the send takes: here the first send holds until the
    // second key has had time to be enqueued, and it is recorded only after.
    void aKeyEnqueuedDuringASendWaitsTheSpacing() {
        p->connectWith(connection);
        establishAndSettle();
        p->setUpdatesPaused(true);
        p->processPacket(reply(1, {{"service_start_time", 1.0}}));
        struct Hold {
            std::atomic<bool> taken{false};
            std::atomic<int> refreshed{0};
        };
        const auto hold = std::make_shared<Hold>();
        const zd::ObserverToken token = zd::NotificationCenter::defaultCenter().addObserver(
            kZQCurrentTunnelRefreshed, nullptr, [hold](const zd::Notification&) { ++hold->refreshed; });
        ZVDataProcesser* processer = p.get();
        sent().onSend = [hold, processer](const YKComPacket& packet) {
            if (packet.cmd() != 19 || hold->taken.exchange(true))
                return;
            const int before = hold->refreshed;
            processer->processPacket(
                reply(7, {{"tunnels", QJsonArray{tunnel(2, "127.0.0.1", "Second", "com.pacing.second")}}}));
            for (int waited = 0; hold->refreshed == before && waited < 20000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The store looks the new key up off the main thread before it is enqueued.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        };
        p->processPacket(reply(7, {{"tunnels", QJsonArray{tunnel(1, "127.0.0.1", "First", "com.pacing.first")}}}));
        QVERIFY(waitFor([&] { return sent().count(19) == 2; }));
        const auto icons = sent().sent(19);
        QCOMPARE(icons[0].data.value("bundleId").toString(), QStringLiteral("com.pacing.first"));
        QCOMPARE(icons[1].data.value("bundleId").toString(), QStringLiteral("com.pacing.second"));
        QVERIFY(icons[1].at - icons[0].at >= zd::scaled(ZVDataProcesser::kIconRequestSpacing));
    }

    // The sidebar sorts history rows on the main thread, where the store only learns of a missing
    // icon later; a row classified once still gets its request.
    void historyRowIconIsAskedOnceLearnedMissing() {
        p->connectWith(connection);
        establishAndSettle();
        p->setUpdatesPaused(true);
        p->processPacket(reply(1, {{"service_start_time", 1.0}}));
        p->processPacket(reply(8, {{"tunnels", QJsonArray{tunnel(1, "127.0.0.1", "Hist", "com.history.only")}}}));
        QVERIFY(waitFor([&] { return sent().count(19) == 1; }));
        QCOMPARE(sent().sent(19).front().data.value("bundleId").toString(), QStringLiteral("com.history.only"));
        p->processPacket(reply(8, {{"tunnels", QJsonArray{tunnel(2, "127.0.0.1", "Hist", "com.history.only")}}}));
        QTest::qWait(40);
        QCOMPARE(sent().count(19), 1);
    }

    void noIconRequestsWhereTheEngineServesNone() {
        connection = std::make_shared<FakeConnection>(false);
        p->connectWith(connection);
        establishAndSettle();
        p->setUpdatesPaused(true);
        p->processPacket(reply(1, {{"service_start_time", 1.0}}));
        p->processPacket(reply(7, {{"tunnels", QJsonArray{tunnel(1, "127.0.0.1", "A", "com.noicons.a")}}}));
        p->processPacket(reply(55, {{"tunnels", QJsonArray{udpFlow(1, "com.noicons.udp")}}}));
        QTest::qWait(40);
        QCOMPARE(sent().count(19), 0);
    }

    void iconRepliesAreWrittenToTheStore() {
        p->connectWith(connection);
        // A folder this computer does not have: the cache folder of this test serves.
        p->processPacket(reply(1, {{"icon", cacheHome.path() + "/not-there"}}));
        const QByteArray png = QByteArray::fromBase64(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");
        p->processPacket(reply(19, {{"icon", QJsonObject{{"com.written.app", QString::fromLatin1(png.toBase64())}}}}));
        const auto folder = ZVICONImageManager::sharedInstance().localIconFolderPath();
        QVERIFY(folder);
        QFile file(*folder + "/com.written.app.png");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), png);
    }

    void bodiesOfCompletedConnectionsComeFromTheStore() {
        p->connectWith(connection);
        establishAndSettle();
        p->setUpdatesPaused(true);
        QJsonObject done = tunnel(7);
        done.insert("t_end", 5.0);
        done.insert("closeReason", 2);
        QJsonObject active = tunnel(8);
        p->processPacket(reply(7, {{"tunnels", QJsonArray{done, active}}}));
        const auto list = p->currentTunnelInfos();
        QCOMPARE(list[0]->status(), ZVTunnelStatus::Completed);
        QCOMPARE(list[1]->status(), ZVTunnelStatus::Active);
        sent().clear();

        int calls = 0;
        std::optional<QByteArray> got;
        p->getDumpDataOfTunnel(*list[0], true, [&](const auto& data) { ++calls; got = data; });
        drainMain();
        QCOMPARE(calls, 0);               // nothing stored: asked, not completed
        QCOMPARE(sent().count(20), 1);
        p->processPacket(reply(20, {{"tunnel_id", 7}, {"data", QString::fromLatin1(QByteArray("body").toBase64())}}));
        p->getDumpDataOfTunnel(*list[0], true, [&](const auto& data) { ++calls; got = data; });
        QCOMPARE(calls, 0);               // never inline
        QVERIFY(waitFor([&] { return calls == 1; }));
        QCOMPARE(got.value_or(QByteArray()), QByteArray("body"));
        QCOMPARE(sent().count(20), 1);

        // An active connection is asked every time and completed with what is there.
        p->getDumpDataOfTunnel(*list[1], false, [&](const auto& data) { ++calls; got = data; });
        QVERIFY(waitFor([&] { return calls == 2; }));
        QVERIFY(!got);
        QCOMPARE(sent().count(21), 1);
    }

    void filterStringIsAnnouncedEvenWhenUnchanged() {
        NotificationRecorder rec({kZQFilterStringChanged});
        p->setFilterString(QStringLiteral("api"));
        p->setFilterString(QStringLiteral("api"));
        QCOMPARE(p->filterString(), QStringLiteral("api"));
        QCOMPARE(rec.names(), (QStringList{kZQFilterStringChanged, kZQFilterStringChanged}));
    }
};

ZD_REGISTER_TEST(TstZVDataProcesserPolling)
#include "TstZVDataProcesserPolling.moc"
