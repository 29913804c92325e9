/*
 * Drives a ZVDataProcesser against the simulated engine through the real client, with no window,
 * and checks its lists, history paging, frame limits, truncation, reconnects, commands, pushes and
 * icon folders. Each test slot starts its own engine, server and processer through the privately
 * inherited LiveRig, and cleanup tears them down before ending the time scale that init set. What
 * the processer asked for is read back from the server's log through commands(). The frame-limit
 * rows use the engine's reply function directly and share one large engine, built on first use and
 * freed in cleanupTestCase.
 */
#include "LiveRig.h"
#include "engine/util/ZVICONImageManager.h"
#include "link/devices/ZQUserDefaults.h"
#include "platform/Clock.h"
#include "tests/common/TestMain.h"
#include "tools/enginesim/live/SimBodies.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace proctest;
using zd::enginesim::LiveEngine;
using zd::enginesim::LiveEngineConfig;

namespace {

// Comparing sets rather than lists makes the checks ignore order and duplicates.
QSet<qint64> idSet(const QList<qint64>& list) {
    return QSet<qint64>(list.begin(), list.end());
}

// Goes through idsOf, so a tunnel list and an id list compare the same way.
QSet<qint64> idSet(const QList<ZVTunnelInfoPtr>& list) {
    return idSet(idsOf(list));
}

} // namespace

// A processer connected through the real client to the simulated engine over TCP, without any
// window. Time runs four times faster, for the engine's ticks and the processer's polling alike.
// Not faster: the simulated engine answers on one thread, and at twenty times its polls asked
// more of a loaded sanitized machine than that thread could give. Its replies then fell ever
// further behind, and each late history reply made the next request, from the same old end id,
// larger still, until nothing arrived at all.
class TstZVDataProcesserLive : public QObject, private LiveRig {
    Q_OBJECT

private:
    // Made anew in init for each test and reset in cleanup only after tearDown, so the teardown
    // still runs on the scaled clock.
    std::unique_ptr<zd::ScopedTimeScale> scale;
    // XDG_CACHE_HOME points here for the whole run, and the remote-engine icon test expects its
    // cache folder beneath it.
    QTemporaryDir cacheHome;
    // Named to the engine as its own icon folder in the remote-engine icon test, which then
    // expects it to stay empty.
    QTemporaryDir engineIconFolder;
    // 4000 closed and 3000 live records take seconds to make under the sanitizers, and the
    // frame-limit rows only read them: one engine serves every row.
    std::unique_ptr<LiveEngine> largeEngine;

    // Builds the 4000-closed, 3000-open engine only on the first call, and returns the same engine
    // to every later frame-limit row.
    LiveEngine& largeEngineOnce() {
        if (!largeEngine) {
            LiveEngineConfig config;
            config.initialHistory = 4000;
            config.openTarget = 3000;
            largeEngine = std::make_unique<LiveEngine>(config);
        }
        return *largeEngine;
    }

    // Entries without a command are skipped. Matches keep the server's log order, so index 0 is
    // the earliest request of that command.
    std::vector<EngineSimLogEntry> commands(quint64 cmd) const {
        std::vector<EngineSimLogEntry> matching;
        for (const auto& e : server->log())
            if (e.cmd && *e.cmd == cmd)
                matching.push_back(e);
        return matching;
    }

private slots:
    // Set before any processer or icon manager looks up its cache folder.
    void initTestCase() { qputenv("XDG_CACHE_HOME", cacheHome.path().toUtf8()); }
    void cleanupTestCase() { largeEngine.reset(); }

    // A scale of 0.25 makes time run four times faster, as the class comment describes.
    void init() { scale = std::make_unique<zd::ScopedTimeScale>(0.25); }

    // The processer and the engine must stop while the scale still holds. Only then does the scale
    // go.
    void cleanup() {
        tearDown();
        scale.reset();
    }

    void connectingKeepsTheListsLive() {
        LiveEngineConfig config;
        config.openTarget = 60;
        config.initialHistory = 150;
        QVERIFY(startEngine(config));
        NotificationRecorder rec(allModelNotifications());
        QVERIFY(connectOnly(false));
        // Connecting must send command 1 and command 2 exactly once each before the lists are
        // checked.
        QVERIFY(waitFor([&] { return commands(1).size() == 1 && commands(2).size() == 1; }));
        // Polling brings the live list and the traffic totals.
        QVERIFY(waitFor([&] { return p->currentTunnelInfos().size() == 60 && p->trafficSamples().size() >= 3; }));
        // The live list must hold exactly the engine's open ids, not just 60 of them.
        QCOMPARE(idSet(p->currentTunnelInfos()), idSet(engine->openIds()));
        QVERIFY(p->mitMHosts().size() == 2);
        QVERIFY(p->hiddenPolicyNames().contains(QStringLiteral("Backup Group")));
        QVERIFY(!p->localAddresses().isEmpty());
        QVERIFY(!p->currentLocalProcess().isEmpty());
        QVERIFY(!p->currentRemoteProcess().isEmpty());

        // The Recent list: the last 100, then, as the engine closes connections, what follows.
        p->reloadRecentRecord();
        // A reload asks for the last 100 closed records, and the engine holds 150.
        QVERIFY(waitFor([&] { return p->recentTunnelInfos().size() >= 100; }));
        // Only once the engine ticks do connections close and new history follow.
        engine->start();
        const int before = p->recentTunnelInfos().size();
        // The 30-second limit allows for ticks and polls on a loaded sanitized machine.
        QVERIFY(waitFor([&] { return p->recentTunnelInfos().size() >= before + 20; }, 30000));
        // Once the engine stands still, the next poll shows exactly its live connections.
        engine->stop();
        // Once the engine has stopped, a later poll has to catch up exactly, so the wait ends on
        // set equality rather than on a count.
        QVERIFY(waitFor([&] { return idSet(p->currentTunnelInfos()) == idSet(engine->openIds()); }, 30000));
        // At least one history request (command 8) after the first reload has to use the
        // from_to_last form.
        bool fromToLast = false;
        for (const auto& e : commands(8))
            fromToLast = fromToLast || e.data->value("cmd").toString() == QLatin1String("from_to_last");
        QVERIFY(fromToLast);
        // Ascending, no duplicates.
        const auto recent = p->recentTunnelInfos();
        // Strictly increasing ids prove both the order and the absence of duplicates after pages
        // and polls merge.
        for (qsizetype i = 1; i < recent.size(); ++i)
            QVERIFY(recent[i - 1]->id_() < recent[i]->id_());
        // Every notification recorded since connecting must have been posted on the main thread.
        QVERIFY(rec.allOnMain());
    }

    // With 260 records and pages of 100, the list grows 100, then 200, then 260, and only after
    // the last page does historyHasMore turn false.
    void historyPagesToItsBeginning() {
        LiveEngineConfig config;
        config.initialHistory = 260;
        QVERIFY(startEngine(config));
        QVERIFY(connectOnly(true));
        p->reloadRecentRecord();
        QVERIFY(waitFor([&] { return p->recentTunnelInfos().size() == 100; }));
        QVERIFY(p->historyHasMore());
        p->loadMoreRecentRecord();
        // The wait also requires that no page be in flight, so the next loadMoreRecentRecord is
        // not issued while this one is outstanding.
        QVERIFY(waitFor([&] { return p->recentTunnelInfos().size() == 200 && !p->historyPageInFlight(); }));
        QVERIFY(p->historyHasMore());
        p->loadMoreRecentRecord();
        QVERIFY(waitFor([&] { return p->recentTunnelInfos().size() == 260 && !p->historyPageInFlight(); }));
        QVERIFY(!p->historyHasMore());
        // Once the beginning is reached, a further loadMoreRecentRecord must send no command 8.
        // The count before and after the short wait has to match.
        const int asked = int(commands(8).size());
        p->loadMoreRecentRecord();
        QTest::qWait(30);
        QCOMPARE(int(commands(8).size()), asked);
    }

    void everyHistoryFormStaysUnderTheFrameLimit_data() {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<int>("atLeast");
        // Each row asks for far more than fits. atLeast 101 means the reply must still carry more
        // than one page of 100. The row without a form expects 100.
        QTest::newRow("last_count") << QJsonObject{{"cmd", "last_count"}, {"count", 5000}} << 101;
        QTest::newRow("last_count before") << QJsonObject{{"cmd", "last_count"}, {"count", 5000}, {"before", 2900}} << 101;
        QTest::newRow("from_to_last") << QJsonObject{{"cmd", "from_to_last"}, {"from", 0}} << 101;
        QTest::newRow("from_to_last, before and count")
            << QJsonObject{{"cmd", "from_to_last"}, {"from", 0}, {"before", 100000}, {"count", 5000}} << 101;
        QTest::newRow("from_count") << QJsonObject{{"cmd", "from_count"}, {"from", 0}, {"count", 5000}} << 101;
        QTest::newRow("from_to") << QJsonObject{{"cmd", "from_to"}, {"from", 0}, {"to", 100000}} << 101;
        QTest::newRow("no form") << QJsonObject{} << 100;
    }
    void everyHistoryFormStaysUnderTheFrameLimit() {
        QFETCH(QJsonObject, request);
        QFETCH(int, atLeast);
        LiveEngine& engine = largeEngineOnce();
        // Calls the engine's reply for command 8 directly, with no network in between.
        const auto answer = engine.reply(8, request);
        QVERIFY(answer);
        QCOMPARE(answer->code, 1);
        // A reply fits the frame limit when the packet built from it serializes, that is, when
        // toData returns a value.
        YKComPacket packet = YKComPacket::initWithId(1);
        packet.setCmd(8);
        packet.setData(answer->data);
        QVERIFY(packet.toData().has_value());
        // Since the reply was cut, it must say that more remains.
        QVERIFY(answer->data.value("has_more").toBool());
        QVERIFY(answer->data.value("tunnels").toArray().size() >= atLeast);
        // The live list of 3000 is cut to fit as well.
        const auto live = engine.reply(7, {});
        QVERIFY(live);
        packet.setCmd(7);
        packet.setData(live->data);
        QVERIFY(packet.toData().has_value());
    }

    // A reply budget of 20000 cannot hold 50 live entries. The processer shows fewer than 50 and
    // reports the truncation with a message containing "of 50".
    void truncatedLiveListIsReported() {
        LiveEngineConfig config;
        config.openTarget = 50;
        config.replyBudget = 20000;
        QVERIFY(startEngine(config));
        QVERIFY(connectOnly(true));
        p->refreshCurrentRecord();
        QVERIFY(waitFor([&] { return p->currentListTruncated(); }));
        QVERIFY(p->currentTunnelInfos().size() < 50);
        QVERIFY(p->currentListTruncationMessage().value_or(QString()).contains(QLatin1String("of 50")));
    }

    // After two pages (200 records), a dropped connection leaves the list at 200. Reconnecting
    // sends a single last_count of 100 that brings it back to 100.
    void reconnectReloadsTheLast100() {
        LiveEngineConfig config;
        config.initialHistory = 400;
        QVERIFY(startEngine(config));
        QVERIFY(connectOnly(true));
        p->reloadRecentRecord();
        QVERIFY(waitFor([&] { return p->recentTunnelInfos().size() == 100; }));
        p->loadMoreRecentRecord();
        QVERIFY(waitFor([&] { return p->recentTunnelInfos().size() == 200; }));

        std::atomic<int> ended{0};
        // The disconnect block must run exactly once for the dropped connection.
        p->setDisconnectBlock([&](const std::optional<QString>&) { ++ended; });
        server->dropConnections();
        QVERIFY(waitFor([&] { return ended.load() == 1; }));
        QCOMPARE(p->connectStatus(), quint64(ZVDataProcesser::StatusEnded));
        QCOMPARE(p->recentTunnelInfos().size(), 200);

        // Clearing the log makes commands(8) count only the requests sent after reconnecting.
        server->clearLog();
        p->connectWith(connection);
        QVERIFY(waitFor([&] { return p->connectStatus() == ZVDataProcesser::StatusConnected; }));
        QVERIFY(waitFor([&] { return commands(8).size() == 1 && p->recentTunnelInfos().size() == 100; }));
        QCOMPARE(commands(8)[0].data->value("cmd").toString(), QStringLiteral("last_count"));
        QCOMPARE(commands(8)[0].data->value("count").toInteger(), 100);
    }

    void commandsTakeEffectInLaterLists() {
        LiveEngineConfig config;
        config.openTarget = 30;
        QVERIFY(startEngine(config));
        QVERIFY(connectOnly(true));
        p->refreshCurrentRecord();
        p->reloadRecentRecord();
        QVERIFY(waitFor([&] { return p->currentTunnelInfos().size() == 30 && !p->recentTunnelInfos().isEmpty(); }));

        // Closing a connection: it leaves the live list and enters the history, closed by hand.
        const qint64 victim = p->currentTunnelInfos()[3]->id_();
        p->requestCloseTunnel(victim);
        // The lists are refreshed only after the engine has dropped the victim, so the next
        // answers must reflect the close.
        QVERIFY(waitFor([&] { return !engine->openIds().contains(victim); }));
        p->refreshCurrentRecord();
        p->reloadRecentRecord();
        QVERIFY(waitFor([&] {
            return !idSet(p->currentTunnelInfos()).contains(victim) && idSet(p->recentTunnelInfos()).contains(victim);
        }));
        // The closed connection must appear in the history with ManualClose as its reason.
        for (const auto& t : p->recentTunnelInfos())
            if (t->id_() == victim)
                QCOMPARE(t->closeReason(), ZVTunnelCloseReason::ManualClose);

        // Switches change only when the engine answers.
        QVERIFY(!p->mitmEnabled());
        p->setMitmEnabled(true);
        p->setRecorderEnabled(false);
        // The switches must show the engine's answer, and the engine's own mitm state must agree.
        QVERIFY(waitFor([&] { return p->mitmEnabled() && !p->recorderEnabled(); }));
        QVERIFY(engine->mitm());

        // DNS: the list, a purge and a removal show in the next list.
        p->refreshDNSRecord();
        // More than 4 entries means dynamic ones are present besides the rest.
        QVERIFY(waitFor([&] { return p->dnsInfos().size() > 4; }));
        const int withDynamic = p->dnsInfos().size();
        // Removes the last entry's domain, then checks that the next list is shorter.
        p->removeDNSRecordOfDomain(p->dnsInfos().last()->domain());
        p->refreshDNSRecord();
        QVERIFY(waitFor([&] { return p->dnsInfos().size() < withDynamic; }));
        // After a purge, entries may remain, but none of type Dynamic.
        p->purgeDNSRecord();
        p->refreshDNSRecord();
        QVERIFY(waitFor([&] {
            for (const auto& e : p->dnsInfos())
                if (e->type() == ZVDNSType::Dynamic)
                    return false;
            return true;
        }));

        // An unknown connection: the engine's error reaches the board's banner.
        NotificationRecorder rec({kZQServerErrorReceived});
        p->getTunnelRequestData(987654);
        QVERIFY(waitFor([&] { return rec.posted().size() == 1; }));
        const auto error = rec.posted()[0];
        // The error notification carries the engine's message, the tunnel id and command 20, and
        // it is posted on the main thread.
        QCOMPARE(error.userInfo.value("message").toString(), QStringLiteral("Tunnel not found"));
        QCOMPARE(error.userInfo.value("tunnel_id").toLongLong(), 987654);
        QCOMPARE(error.userInfo.value("cmd").toLongLong(), 20);
        QVERIFY(error.onMain);

        // A body.
        NotificationRecorder bodies({kZQDumpResponseReceived});
        p->getTunnelResponseData(victim);
        QVERIFY(waitFor([&] { return bodies.posted().size() == 1; }));
        // false selects the response side, the one getTunnelResponseData fetched. It must equal
        // the engine's recorded message.
        QCOMPARE(p->dumpManager().dataForRecord(victim, false).value_or(QByteArray()),
                 engine->recordedMessage(victim, false));
    }

    void pushesWhileSwitchedOn() {
        LiveEngineConfig config;
        config.openTarget = 20;
        config.initialUdpFlows = 250;
        QVERIFY(startEngine(config));
        QVERIFY(connectOnly(true));
        NotificationRecorder rec({kZQUDPRefreshed, kZQDNSRefreshed});
        // Updates must be unpaused before UDP and DNS auto-refresh are switched on, because
        // pausing switches both pushes off at the engine.
        p->setUpdatesPaused(false);
        p->autoUDPRefresh(true);
        p->autoDNSRefresh(true);
        // The UDP snapshot comes in chunks and is applied once.
        QVERIFY(waitFor([&] { return p->udpTunnelInfos().size() == 250; }));
        engine->start();
        QVERIFY(waitFor([&] { return p->udpTunnelInfos().size() >= 255 && !p->dnsInfos().isEmpty(); }, 30000));
        // New flows take ids after 250 and appear first. With 257 flows, for example, the first id
        // is 257.
        QCOMPARE(p->udpTunnelInfos().first()->id_(), 250 + (p->udpTunnelInfos().size() - 250));

        // Live chunks: a snapshot pushed in pieces replaces the list once, whole.
        engine->stop();
        // Pending main-thread work is handled before the snapshot is pushed, so the check sees the
        // snapshot's effect.
        drainMain();
        engine->pushTunnelSnapshot(7);
        QVERIFY(waitFor([&] { return idSet(p->currentTunnelInfos()) == idSet(engine->openIds()); }));

        // Pausing switches both pushes off at the engine.
        p->setUpdatesPaused(true);
        // Pausing and unpausing are checked on the engine's side, not just on the processer.
        QVERIFY(waitFor([&] { return !engine->udpPushOn() && !engine->dnsPushOn(); }));
        p->setUpdatesPaused(false);
        QVERIFY(waitFor([&] { return engine->udpPushOn() && engine->dnsPushOn(); }));
    }

    void iconsOfARemoteEngineGoToTheCacheFolder() {
        LiveEngineConfig config;
        config.openTarget = 40;
        config.iconFolder = engineIconFolder.path();
        QVERIFY(startEngine(config));
        QVERIFY(connectOnly(true));
        p->refreshCurrentRecord();
        QVERIFY(waitFor([&] { return !p->currentLocalProcess().isEmpty(); }));
        ZVICONImageManager& icons = ZVICONImageManager::sharedInstance();
        QCOMPARE(icons.iconFolderPath(), engineIconFolder.path());
        // The cache folder sits under XDG_CACHE_HOME, which initTestCase set to cacheHome.
        const QString cache = cacheHome.path() + QStringLiteral("/ZeltoDashboard");
        QCOMPARE(icons.localIconFolderPath().value_or(QString()), cache);
        // Command 19 is the icon request. Every such request must carry a non-empty bundleId.
        QVERIFY(waitFor([&] { return !commands(19).empty(); }));
        QVERIFY(waitFor([&] { return !QDir(cache).entryList({"*.png"}, QDir::Files).isEmpty(); }));
        // Hidden files are counted too: nothing at all may be written to the remote engine's
        // folder.
        QVERIFY(QDir(engineIconFolder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        for (const auto& e : commands(19))
            QVERIFY(!e.data->value("bundleId").toString().isEmpty());
    }

    // The engine on this computer, over its Unix-domain socket, may name its own icon folder:
    // the icons it sends are written there.
    void iconsOfTheLocalEngineGoToItsFolder() {
        LiveEngineConfig config;
        config.openTarget = 40;
        QTemporaryDir localFolder;
        config.iconFolder = localFolder.path();
        // The server is built by hand here, with the local engine password, instead of through
        // startEngine, so it can listen on a Unix socket.
        EngineSimConfig serverConfig;
        serverConfig.password = ZQUserDefaults::localEnginePassword();
        server = std::make_unique<EngineSimServer>(serverConfig);
        engine = std::make_unique<LiveEngine>(config);
        engine->install(*server);
        // Uses the first candidate path, creates its folder, then confirms the client picks the
        // same path.
        const QString socketPath = ZQDeviceConnection::localSocketPathCandidates().first();
        QVERIFY(QDir().mkpath(QFileInfo(socketPath).absolutePath()));
        QVERIFY2(server->listenUnix(socketPath), qPrintable(server->errorString()));
        QCOMPARE(ZQDeviceConnection::localSocketPath(), socketPath);

        p = ZVDataProcesser::create();
        p->setUpdatesPaused(true);
        connection = ZQDeviceConnection::localConnection();
        p->connectWith(connection);
        QVERIFY(waitFor([&] { return p->connectStatus() == ZVDataProcesser::StatusConnected; }));
        p->refreshCurrentRecord();
        QVERIFY(waitFor([&] { return !p->currentLocalProcess().isEmpty(); }));
        ZVICONImageManager& icons = ZVICONImageManager::sharedInstance();
        // For the local engine, the icon manager's local folder is the one the engine named, not
        // the cache folder.
        QCOMPARE(icons.localIconFolderPath().value_or(QString()), localFolder.path());
        QVERIFY(waitFor([&] { return !QDir(localFolder.path()).entryList({"*.png"}, QDir::Files).isEmpty(); }));
        // The server is stopped and the socket file removed before leaving, since the path is a
        // fixed candidate.
        server.reset();
        QFile::remove(socketPath);
    }
};

ZD_REGISTER_TEST(TstZVDataProcesserLive)
#include "TstZVDataProcesserLive.moc"
