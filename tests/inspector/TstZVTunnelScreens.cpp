#include "tests/inspector/InspectorTestSupport.h"
#include "TestMain.h"
#include "tests/board/BoardTestSupport.h"

#include "board/ZVBoardWindowController.h"
#include "board/ZVFilterBarView.h"
#include "board/ZVSectionModel.h"
#include "board/ZVSectionViewController.h"
#include "board/ZVTunnelToolViewControllers.h"
#include "engine/localization/ZVLocalization.h"
#include "engine/processer/ZVComMessage.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "inspector/detail/ZVSectionView.h"
#include "inspector/detail/ZVSelectableField.h"
#include "inspector/body/ZVSlicedTextEdit.h"
#include "inspector/detail/ZVTunnelDetailGeneralView.h"
#include "inspector/detail/ZVTunnelDetailTabs.h"
#include "inspector/body/ZVTunnelDetailTextView.h"
#include "inspector/detail/ZVTunnelDetailTopView.h"
#include "inspector/detail/ZVTunnelDetailViewController.h"
#include "inspector/ZVTunnelScreenLists.h"
#include "inspector/ZVTunnelScreens.h"
#include "link/devices/ZQDeviceConnection.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Queue.h"
#include "tools/enginesim/live/LiveEngine.h"
#include "tools/enginesim/server/EngineSimServer.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QButtonGroup>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using zd::enginesim::LiveEngineConfig;

namespace {

const QString kScreensPassword = QStringLiteral("screens-secret");
constexpr quint64 kCurrentCmd = 7;
constexpr quint64 kHistoryCmd = 8;

// Counts the posts of one notification, from any board.
class PostCounter {
public:
    explicit PostCounter(const QString& name)
        : m_token(zd::NotificationCenter::defaultCenter().addObserver(name, nullptr,
                                                                      [this](const zd::Notification&) { ++count; }))
    {
    }
    int count = 0;

private:
    zd::ObserverToken m_token;
};

// An engine that keeps `count` connections open.
LiveEngineConfig withLiveConnections(int count)
{
    LiveEngineConfig config;
    config.openTarget = count;
    return config;
}

ZVTunnelScreenListViewController* listOf(ZVTunnelSplitScreen& screen)
{
    return screen.tableVC()->screenList();
}

} // namespace

// The Active and Recent screens against the simulated engine through the real processer and
// client: what they ask on appearing, what they drop while hidden, Clean, "Load Older", and the
// filtering by filter string, filter bar and sidebar client. The processer's polling is paused so
// that every request seen comes from the screens.
class TstZVTunnelScreens : public QObject {
    Q_OBJECT

private:
    boardtest::LiveTestEnvironment env;
    boardtest::LiveEngineSim sim;
    std::shared_ptr<ZVDataProcesser> p;
    std::unique_ptr<ZVBoardWindowController> window;

    [[nodiscard]] bool startBoard(LiveEngineConfig config = {})
    {
        if (!sim.start(kScreensPassword, {}, std::move(config)))
            return false;
        p = ZVDataManager::bindProcesserId(sim.idString);
        p->setUpdatesPaused(true);
        return sim.connect(*p, kScreensPassword);
    }

    QList<QJsonObject> requests(quint64 cmd) const
    {
        QList<QJsonObject> list;
        for (const auto& e : sim.server->log())
            if (e.cmd && *e.cmd == cmd)
                list << e.data.value_or(QJsonObject());
        return list;
    }
    int commandsLogged() const
    {
        int n = 0;
        for (const auto& e : sim.server->log())
            n += e.cmd.has_value();
        return n;
    }

    // A board window with the real screens on an engine made with `config`, shown.
    [[nodiscard]] bool openWindow(LiveEngineConfig config = {})
    {
        if (!sim.start(kScreensPassword, {}, std::move(config)))
            return false;
        window = std::make_unique<ZVBoardWindowController>(sim.idString);
        window->setScreenFactory(ZVTunnelScreenFactory());
        window->openWithConnection(
            ZQDeviceConnection::connectionToHost(QStringLiteral("127.0.0.1"), sim.server->tcpPort(), kScreensPassword),
            QStringLiteral("remote"));
        window->show();
        return true;
    }

    // The board on an engine made with `config`, and a screen of that kind shown and appeared.
    template <class Screen>
    std::unique_ptr<Screen> startShown(LiveEngineConfig config = {})
    {
        if (!startBoard(std::move(config)))
            return nullptr;
        auto screen = makeScreen<Screen>(sim.idString);
        screen->viewWillAppear();
        return screen;
    }

    template <class Screen>
    std::unique_ptr<Screen> makeScreen(const QString& id)
    {
        auto screen = std::make_unique<Screen>();
        screen->setIdString(id);
        screen->resize(1300, 800);
        screen->show();
        return screen;
    }

private slots:
    void initTestCase() { env.initTestCase(); }
    void cleanupTestCase() { env.cleanupTestCase(); }
    void init() { env.init(); }
    void cleanup()
    {
        sim.stop([this] {
            window.reset();
            if (p)
                p->disconnect();
            p.reset();
        });
        env.cleanup();
    }

    // Shown with nothing received, the Active list asks once and fills from the reply; hidden, it
    // drops the announcements; shown again with rows in the processer, it refills without asking.
    void activeAsksOnlyWhenEmpty()
    {
        QVERIFY(startBoard());
        auto screen = makeScreen<ZVCurTunViewController>(sim.idString);
        ZVTunnelScreenListViewController* list = listOf(*screen);
        screen->viewWillAppear();
        screen->viewDidAppear();
        QTRY_COMPARE(requests(kCurrentCmd).size(), 1);
        QTRY_VERIFY(!list->mainArray().isEmpty());
        QTRY_COMPARE(list->tableModel()->rowCount(), int(p->currentTunnelInfos().size()));

        screen->viewWillDisappear();
        screen->viewDidDisappear();
        PostCounter refreshed(kZQCurrentTunnelRefreshed);
        const int refills = list->refillCount();
        p->refreshCurrentRecord();
        QTRY_VERIFY(refreshed.count > 0);
        inspectortest::drainMainQueue();
        QCOMPARE(list->refillCount(), refills);

        screen->viewWillAppear();
        QCOMPARE(list->refillCount(), refills + 1);
        // A later request on the same connection marks the point by which an ask would be logged.
        p->reloadRecentRecord();
        QTRY_COMPARE(requests(kHistoryCmd).size(), 1);
        QCOMPARE(requests(kCurrentCmd).size(), 2);
    }

    // Every showing of Recent asks for the history since the newest record known; "Load Older"
    // pages back 100 records at a time.
    void recentAsksOnEachAppearAndPages()
    {
        LiveEngineConfig config;
        config.initialHistory = 300;
        auto screen = startShown<ZVRecTunViewController>(config);
        QVERIFY(screen);
        ZVTunnelScreenListViewController* list = listOf(*screen);
        QTRY_COMPARE(requests(kHistoryCmd).size(), 1);
        QCOMPARE(requests(kHistoryCmd).at(0).value("cmd").toString(), QStringLiteral("last_count"));
        QTRY_COMPARE(list->tableModel()->rowCount(), 100);
        screen->viewDidDisappear();
        screen->viewWillAppear();
        QTRY_COMPARE(requests(kHistoryCmd).size(), 2);
        QCOMPARE(requests(kHistoryCmd).at(1).value("cmd").toString(), QStringLiteral("from_count"));

        QPushButton* older = list->loadMoreButton();
        QTRY_VERIFY(older->isVisible() && older->isEnabled());
        QTest::mouseClick(older, Qt::LeftButton);
        QTRY_COMPARE(list->tableModel()->rowCount(), 200);
    }

    // "Clean" empties the list and the sidebar on this side only; the next "Reload" asks for the
    // newest page again.
    void cleanSendsNothing()
    {
        auto screen = startShown<ZVRecTunViewController>();
        QVERIFY(screen);
        ZVTunnelScreenListViewController* list = listOf(*screen);
        QTRY_VERIFY(list->tableModel()->rowCount() > 0);
        QTRY_VERIFY(!screen->sectionVC()->localClients().isEmpty() || !screen->sectionVC()->remoteClients().isEmpty());
        auto* strip = static_cast<ZVRecTunToolViewController*>(screen->tableVC()->toolViewController());
        const int before = commandsLogged();

        QTest::mouseClick(strip->cleanButton(), Qt::LeftButton);
        QTRY_COMPARE(list->tableModel()->rowCount(), 0);
        QTRY_VERIFY(screen->sectionVC()->localClients().isEmpty() && screen->sectionVC()->remoteClients().isEmpty());
        QVERIFY(p->recentTunnelInfos().isEmpty());

        QTest::mouseClick(strip->reloadButton(), Qt::LeftButton);
        QTRY_COMPARE(commandsLogged(), before + 1);
        QCOMPARE(requests(kHistoryCmd).last().value("cmd").toString(), QStringLiteral("last_count"));
        QTRY_VERIFY(list->tableModel()->rowCount() > 0);
        QCOMPARE(env.events->host->summary(), (QStringList{"traffic_history_cleared", "tunnels_reloaded"}));
        QCOMPARE(env.events->host->events().at(1).parameters, (QVariantMap{{"scope", "recent"}}));
    }

    // Live rows narrowed by the filter string (host only), then by a filter-bar criterion in its
    // place, then by the client picked in the sidebar.
    void filtersLiveRows()
    {
        auto screen = startShown<ZVCurTunViewController>(withLiveConnections(60));
        QVERIFY(screen);
        ZVTunnelScreenListViewController* list = listOf(*screen);
        QTRY_VERIFY(list->tableModel()->rowCount() > 10);
        const QList<ZVTunnelInfoPtr> all = p->currentTunnelInfos();

        const QString text = all.at(all.size() / 2)->host().left(4).toUpper();
        QList<qint64> byText;
        for (const ZVTunnelInfoPtr& t : all)
            if (t->host().contains(text, Qt::CaseInsensitive))
                byText << t->id_();
        p->setFilterString(text);
        QTRY_COMPARE(inspectortest::idsOf(list->mainArray()), byText);
        QVERIFY(byText.size() < all.size());

        // A criterion of the filter bar replaces the text (which no host contains here).
        ZVTunnelFilter filter;
        filter.setTrafficStatuses(ZVTunnelFilter::kTrafficActive);
        p->setTunnelFilter(filter);
        p->setFilterString(QStringLiteral("no-such-host-anywhere"));
        zd::NotificationCenter::defaultCenter().post(kZQFilterChangedNotification);
        QList<qint64> active;
        for (const ZVTunnelInfoPtr& t : all)
            if (t->status() == ZVTunnelStatus::Active)
                active << t->id_();
        QTRY_COMPARE(inspectortest::idsOf(list->mainArray()), active);

        p->setTunnelFilter(ZVTunnelFilter());
        p->setFilterString(QString());
        ZVBaseSectionViewController* sidebar = screen->sectionVC();
        QTRY_VERIFY(!sidebar->remoteClients().isEmpty() || !sidebar->localClients().isEmpty());
        const int group = sidebar->remoteClients().isEmpty() ? ZVBaseSectionViewController::GroupLocal
                                                             : ZVBaseSectionViewController::GroupRemote;
        const ZVProcessInfoPtr client = sidebar->model()->groupRows(group).first();
        sidebar->tableView()->setCurrentIndex(sidebar->model()->indexOfRow(group, 0));
        QTRY_COMPARE(p->currentFilterBundleId(), client->filterKey());
        const auto onlyClient = [&] {
            const QList<ZVTunnelInfoPtr>& rows = list->mainArray();
            return !rows.isEmpty() && std::all_of(rows.cbegin(), rows.cend(), [&](const ZVTunnelInfoPtr& t) {
                return t->filterKey() == client->filterKey();
            });
        };
        QTRY_VERIFY(onlyClient());
        QVERIFY(list->mainArray().size() < all.size());
    }

    // Scrolled down, a new search shows its matches from the top; a refill for the same search
    // keeps the top row where it was.
    void newSearchStartsAtTheTop()
    {
        auto screen = startShown<ZVCurTunViewController>(withLiveConnections(300));
        QVERIFY(screen);
        ZVTunnelScreenListViewController* list = listOf(*screen);
        QTRY_COMPARE(list->tableModel()->rowCount(), 300);
        QScrollBar* bar = list->tableView()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        // The current row is where the user left the keyboard, near the end, on a connection the
        // search will drop: the view then scrolls to the row that becomes current, which must
        // not decide where the new rows show.
        QTableView* table = list->tableView();
        int current = table->model()->rowCount() - 1;
        while (current > 0 && list->tableModel()->recordAt(current)->host().contains(u'.'))
            --current;
        table->selectionModel()->setCurrentIndex(table->model()->index(current, 0), QItemSelectionModel::NoUpdate);
        const int refills = list->refillCount();

        // Most hosts hold a dot: many rows, chosen by another search.
        QList<qint64> matches;
        for (const ZVTunnelInfoPtr& t : p->currentTunnelInfos())
            if (t->host().contains(u'.'))
                matches << t->id_();
        p->setFilterString(QStringLiteral("."));
        QTRY_VERIFY(list->refillCount() > refills);
        QTRY_COMPARE(inspectortest::idsOf(list->mainArray()), matches);
        inspectortest::drainMainQueue();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(list->visibleRows().first, 0);

        // A refill for the same search (a live update) keeps the view where the user put it.
        bar->setValue(bar->maximum() / 2);
        const qint64 top = list->tableModel()->recordAt(list->visibleRows().first)->id_();
        list->reloadData();
        inspectortest::drainMainQueue();
        QCOMPARE(list->tableModel()->recordAt(list->visibleRows().first)->id_(), top);
        QVERIFY(bar->value() > 0);
    }

    // A pick announces the change with no sender: both boards refill, only the picking one
    // narrows.
    void pickChangesOnlyItsBoard()
    {
        const QStringList ids{QStringLiteral("LOCALscreens-a"), QStringLiteral("LOCALscreens-b")};
        std::vector<std::unique_ptr<ZVCurTunViewController>> screens;
        for (const QString& id : ids) {
            const auto board = ZVDataManager::bindProcesserId(id);
            QJsonArray tunnels;
            for (int i = 1; i <= 4; ++i)
                tunnels.append(QJsonObject{{"id", i}, {"fromHost", i % 2 ? "10.0.0.5" : "10.0.0.9"},
                                           {"host", "example.com"}, {"type", 2}});
            board->processPacket(ZVComMessage::messageWithCommand(kCurrentCmd, 0, 1, std::nullopt,
                                                                  QJsonObject{{"tunnels", tunnels}}));
            screens.push_back(makeScreen<ZVCurTunViewController>(id));
            screens.back()->viewWillAppear();
            QTRY_COMPARE(listOf(*screens.back())->tableModel()->rowCount(), 4);
        }
        ZVTunnelScreenListViewController* other = listOf(*screens[1]);
        const int refills = other->refillCount();
        screens[0]->selectProcessName(QStringLiteral("ignored"), QStringLiteral("10.0.0.9"));
        QTRY_COMPARE(listOf(*screens[0])->tableModel()->rowCount(), 2);
        QTRY_VERIFY(other->refillCount() > refills);
        QCOMPARE(other->tableModel()->rowCount(), 4);
        QCOMPARE(ZVDataManager::getProcesserOfId(ids[1])->currentFilterBundleId(), QStringLiteral("-1"));
        screens.clear();
        for (const QString& id : ids)
            ZVDataManager::removeId(id);
    }

    // Announcements of one main-loop pass, from any board and of any of the list's names, refill
    // the rows once.
    void announcementsCoalesce()
    {
        const QString id = QStringLiteral("LOCALscreens-coalesce");
        ZVDataManager::bindProcesserId(id);
        auto screen = makeScreen<ZVRecTunViewController>(id);
        ZVTunnelScreenListViewController* list = listOf(*screen);
        screen->viewWillAppear();
        inspectortest::drainMainQueue();
        const int refills = list->refillCount();
        auto& center = zd::NotificationCenter::defaultCenter();
        for (const QString& name : {kZQRecentTunnelRefreshed, kZQRecentTunnelPageLoaded, kZQFilterStringChanged,
                                    kZQFilterChangedNotification, kZQRecentTunnelRefreshed})
            center.post(name);
        // Not a name of this list.
        center.post(kZQCurrentTunnelRefreshed);
        inspectortest::drainMainQueue();
        QCOMPARE(list->refillCount(), refills + 1);
        center.post(kZQCurrentTunnelRefreshed);
        inspectortest::drainMainQueue();
        QCOMPARE(list->refillCount(), refills + 1);
        screen.reset();
        ZVDataManager::removeId(id);
    }

    // The engine's truncation notice follows the footer line until a whole list comes.
    void activeFooterNotice()
    {
        const QString id = QStringLiteral("LOCALscreens-notice");
        const auto board = ZVDataManager::bindProcesserId(id);
        const auto snapshot = [&](bool truncated) {
            QJsonObject data{{"tunnels", QJsonArray{QJsonObject{{"id", 1}, {"host", "example.com"}, {"type", 2}}}}};
            if (truncated) {
                data.insert("has_more", true);
                data.insert("message", "cut at 2 MB");
            }
            board->processPacket(ZVComMessage::messageWithCommand(kCurrentCmd, 0, 1, std::nullopt, data));
        };
        auto screen = makeScreen<ZVCurTunViewController>(id);
        ZVTunnelScreenListViewController* list = listOf(*screen);
        screen->viewWillAppear();
        snapshot(true);
        QTRY_VERIFY(list->statusFooterLabel()->text().endsWith(QStringLiteral(" \u2014 cut at 2 MB")));
        snapshot(false);
        QTRY_VERIFY(!list->statusFooterLabel()->text().contains(QStringLiteral("cut at")));
        QVERIFY(list->statusFooterLabel()->text().startsWith(QStringLiteral("1 items")));
        screen.reset();
        ZVDataManager::removeId(id);
    }

    // The sidebar starts 240 wide below the filter strip; a kept divider position comes back.
    void splitLayout()
    {
        auto screen = makeScreen<ZVRecTunViewController>(QStringLiteral("LOCALscreens-layout"));
        screen->loadViewIfNeeded();
        QSplitter* split = screen->splitView();
        QCOMPARE(split->objectName(), QStringLiteral("com.marvok.zeltodashboard.recenttunnel.splitview"));
        QCOMPARE(split->geometry().top(), 54);
        QCOMPARE(split->sizes().value(0), 240);
        QCOMPARE(screen->sectionVC()->minimumWidth(), 200);
        QCOMPARE(screen->tableVC()->minimumWidth(), 700);
        split->setSizes({320, 979});
        QSettings().setValue(screen->autosaveName(), split->saveState());
        screen.reset();
        auto again = makeScreen<ZVRecTunViewController>(QStringLiteral("LOCALscreens-layout"));
        again->loadViewIfNeeded();
        QCOMPARE(again->splitView()->sizes().value(0), 320);
        // The Active screen keeps its own.
        auto active = makeScreen<ZVCurTunViewController>(QStringLiteral("LOCALscreens-layout"));
        active->loadViewIfNeeded();
        QCOMPARE(active->splitView()->sizes().value(0), 240);
    }

    // A board window made by the shell's factory, polling as usual: Active shows live rows, Recent
    // pages back with "Load Older", and the toolbar's search narrows the rows through the filter
    // bar.
    void boardWindowShowsLiveScreens()
    {
        LiveEngineConfig config;
        config.initialHistory = 300;
        QVERIFY(openWindow(config));
        auto* active = qobject_cast<ZVCurTunViewController*>(window->currentTunnelVC());
        QVERIFY(active);
        QTRY_VERIFY(listOf(*active)->tableModel()->rowCount() > 0);

        window->selectControl(0);
        auto* recent = qobject_cast<ZVRecTunViewController*>(window->recentTunnelVC());
        QVERIFY(recent);
        ZVTunnelScreenListViewController* list = listOf(*recent);
        QVERIFY(!listOf(*active)->viewAppeared());
        QTRY_VERIFY(list->tableModel()->rowCount() >= 100);
        QTRY_VERIFY(list->loadMoreButton()->isVisible() && list->loadMoreButton()->isEnabled());
        const int shown = list->tableModel()->rowCount();
        QTest::mouseClick(list->loadMoreButton(), Qt::LeftButton);
        QTRY_VERIFY(list->tableModel()->rowCount() >= shown + 100);

        // A whole host: a few letters such as "mai" are in every row's rule ("DOMAIN-SUFFIX,...").
        const QString text = list->mainArray().first()->host();
        ZVTunnelFilter expected;
        expected.setHostPattern(text);
        const int before = list->tableModel()->rowCount();
        QTest::keyClicks(window->searchField(), text);
        const auto allMatch = [&] {
            const QList<ZVTunnelInfoPtr>& rows = list->mainArray();
            return !rows.isEmpty() && std::all_of(rows.cbegin(), rows.cend(), [&](const ZVTunnelInfoPtr& t) {
                return expected.matchesTunnel(*t);
            });
        };
        QTRY_VERIFY(allMatch());
        QVERIFY(list->mainArray().size() < before);
    }

    // Under a non-English table every text of the window's frame and of the Active and Recent
    // screens comes from the table: tabs, search field, filter bar, traffic bar, sidebar, strips
    // and the list's own texts.
    void boardSpeaksTheTableLanguage()
    {
        QFile file(ZVLocalization::defaultBundlePath() + QStringLiteral("/de.lang"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject de = QJsonDocument::fromJson(file.readAll()).object();
        QVERIFY(!de.isEmpty());
        const auto t = [&de](const char* key) { return de.value(QLatin1String(key)).toString(); };
        ZVLocalization::setLanguage(QStringLiteral("de"));
        struct English {
            ~English() { ZVLocalization::setLanguage(QStringLiteral("en")); }
        } restore;

        QVERIFY(openWindow());
        const auto texts = [](const QWidget* root) {
            QStringList all;
            for (const QLabel* label : root->findChildren<QLabel*>())
                all << label->text();
            for (const QAbstractButton* button : root->findChildren<QAbstractButton*>())
                all << button->text();
            for (const QLineEdit* field : root->findChildren<QLineEdit*>())
                all << field->placeholderText();
            return all;
        };

        // The frame: tabs, search field, filter bar, traffic bar.
        QCOMPARE(window->mainControlGroup()->button(0)->text(), t("board.recent"));
        QCOMPARE(window->mainControlGroup()->button(1)->text(), t("board.active"));
        QCOMPARE(window->searchField()->placeholderText(), t("board.filter"));
        const QStringList bar = texts(window->filterBarView());
        for (const char* key : {"board.clear_filters", "board.filter_host_url", "board.mitm_only", "board.any_method"})
            QVERIFY2(bar.contains(t(key)), key);
        const QStringList traffic = texts(window->trafficPanelVC());
        for (const char* key : {"board.down", "board.up", "board.traffic_capture"})
            QVERIFY2(traffic.contains(t(key)), key);

        // The Active screen: its sidebar, its strip and its list.
        auto* active = qobject_cast<ZVCurTunViewController*>(window->currentTunnelVC());
        QVERIFY(active);
        ZVSectionModel* sidebar = active->sectionVC()->model();
        QCOMPARE(sidebar->groupIndex(0).data().toString(), t("board.all"));
        QCOMPARE(sidebar->indexOfRow(0, 0).data().toString(), t("board.all_clients"));
        QCOMPARE(active->tableVC()->toolViewController()->collapseButton()->text(), t("board.close_details"));
        QVERIFY(texts(active).contains(t("board.no_connections")));
        QCOMPARE(listOf(*active)->tableView()->accessibleName(), t("board.connections"));

        // The Recent screen's strip.
        window->selectControl(0);
        auto* recent = qobject_cast<ZVRecTunViewController*>(window->recentTunnelVC());
        QVERIFY(recent);
        auto* strip = static_cast<ZVRecTunToolViewController*>(recent->tableVC()->toolViewController());
        QCOMPARE(strip->cleanButton()->text(), t("board.clean"));
        QCOMPARE(strip->reloadButton()->text(), t("board.reload"));
        QCOMPARE(listOf(*recent)->loadMoreButton()->text(), t("board.load_older"));
    }

    // The strips log their events with or without a screen behind them.
    void stripEvents_data()
    {
        QTest::addColumn<bool>("recent");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QVariantMap>("parameters");
        QTest::newRow("Active Reload") << false << "reloadButton" << "tunnels_reloaded"
                                       << QVariantMap{{"scope", "current"}};
        QTest::newRow("Recent Reload") << true << "reloadButton" << "tunnels_reloaded"
                                       << QVariantMap{{"scope", "recent"}};
        QTest::newRow("Recent Clean") << true << "cleanButton" << "traffic_history_cleared" << QVariantMap{};
    }
    void stripEvents()
    {
        QFETCH(bool, recent);
        QFETCH(QString, button);
        QFETCH(QString, event);
        QFETCH(QVariantMap, parameters);
        std::unique_ptr<ZVBaseToolViewController> strip;
        if (recent)
            strip = std::make_unique<ZVRecTunToolViewController>();
        else
            strip = std::make_unique<ZVCurTunToolViewController>();
        auto* b = strip->findChild<QPushButton*>(button);
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(env.events->host->summary(), QStringList{event});
        QCOMPARE(env.events->host->events().at(0).parameters, parameters);
    }

    // Choosing a connection opens the inspector at General with the connection's live record;
    // a fresher record refills General in place, and Timing shows the record's summary.
    void selectionOpensLiveInspector()
    {
        LiveEngineConfig config;
        config.openTarget = 20;
        QVERIFY(startBoard(config));
        auto screen = makeScreen<ZVCurTunViewController>(sim.idString);
        screen->viewWillAppear();
        screen->viewDidAppear();
        ZVTunnelScreenListViewController* list = screen->tableVC()->screenList();
        QTRY_VERIFY(list->tableModel()->rowCount() > 5);

        // The newest connection, the one most likely to be open still after the engine's next step.
        qint64 newest = -1;
        for (const ZVTunnelInfoPtr& t : p->currentTunnelInfos())
            newest = std::max(newest, t->id_());
        list->tableView()->selectRow(list->tableModel()->rowOfId(newest));
        ZVTunnelDetailViewController* detail = screen->tableVC()->detailViewController();
        QTRY_VERIFY(detail->isVisible());
        const ZVTunnelInfoPtr first = detail->tunnelInfo();
        QVERIFY(first);
        QCOMPARE(detail->currentTabIndex(), 0);
        QCOMPARE(detail->idString(), sim.idString);
        QCOMPARE(detail->topView()->processNameLabel()->text(), first->processDetailTitle());
        QTRY_VERIFY(detail->generalView()->isVisible());
        const QList<ZVSectionView*>& sections = detail->generalView()->sectionViews();
        QCOMPARE(sections.at(4)->text1Label()->text(), first->host());

        // The engine moves on; a fresher record of the same connection, as the split hands it over
        // when the table's selection resolves to it again, refills General in place.
        sim.engine->tick();
        p->refreshCurrentRecord();
        ZVTunnelInfoPtr fresh;
        QTRY_VERIFY([&] {
            for (const ZVTunnelInfoPtr& t : p->currentTunnelInfos())
                if (t->id_() == first->id_() && t != first)
                    fresh = t;
            return fresh != nullptr;
        }());
        QPointer<QWidget> shownContent = detail->bottomView()->findChild<QScrollArea*>();
        screen->tableVC()->updateDetailFor(fresh);
        QCOMPARE(detail->tunnelInfo(), fresh);
        QCOMPARE(detail->currentTabIndex(), 0);
        QCOMPARE(detail->bottomView()->findChild<QScrollArea*>(), shownContent.data());
        QCOMPARE(sections.at(5)->text1Label()->text(), ZVUtils::buildTrafficText(fresh->tx(), false, 12).text());
        QCOMPARE(sections.at(5)->text2Label()->text(), ZVUtils::buildTrafficText(fresh->rx(), false, 12).text());

        detail->setCurrentTabIndex(int(ZVTunnelDetailTab::Timing));
        auto* timing = detail->bottomView()->findChild<ZVTunnelDetailTextView*>();
        QVERIFY(timing);
        QString summary;
        for (const ZVStyledRun& run : fresh->timeAttributedString())
            summary += run.text;
        QCOMPARE(timing->textView()->text(), summary);
        QVERIFY(!summary.isEmpty());
    }
};

ZD_REGISTER_TEST(TstZVTunnelScreens)
#include "TstZVTunnelScreens.moc"
