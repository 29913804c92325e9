/*
 * Exercises the board window's tab control, toolbar, search field, sidebars and error banner
 * against simulated engines through the real processer. LiveBoard bundles one simulator with its
 * window and can install a screen factory before opening; recordingFactory fills the tabs with
 * RecordingScreen objects that append each lifecycle call to one journal, so tests compare the
 * exact call order. Errors are posted through the default notification center, and filter changes
 * flow between the toolbar field, the filter bar and the processer in both directions. Two boards,
 * board and other, show that errors and filters stay with their own processer.
 */
#include "BoardTestSupport.h"
#include "TestMain.h"

#include "board/ZVBoardContentView.h"
#include "board/ZVBoardWindowController.h"
#include "board/ZVErrorBannerView.h"
#include "board/ZVFilterBarView.h"
#include "board/ZVSectionModel.h"
#include "board/ZVSectionViewController.h"
#include "board/ZVTunnelListStandIn.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "link/devices/ZQDeviceConnection.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "tools/enginesim/live/LiveEngine.h"
#include "tools/enginesim/server/EngineSimServer.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QButtonGroup>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

using namespace boardtest;

namespace {

// LiveBoard passes it both to the simulator and to the connection.
const QString kTabsPassword = QStringLiteral("tabs-secret-pw");
// Indexed by int(ZVBoardScreenKind), so the order must follow that enum; Panel is the sixth kind,
// the one without a tab.
const QStringList kScreenNames{"Recent", "Active", "DNS", "UDP", "MitM", "Panel"};

// A screen that writes every call the window makes of it into a shared journal.
class RecordingScreen : public ZVTrafficPanelScreen {
public:
    // Deriving from ZVTrafficPanelScreen lets one type fill every kind, the panel included.
    RecordingScreen(QString name, QStringList* journal) : m_name(std::move(name)), m_journal(journal) {}
    void viewWillAppear() override { note("willAppear"); }
    void viewDidAppear() override { note("didAppear"); }
    void viewWillDisappear() override { note("willDisappear"); }
    void viewDidDisappear() override { note("didDisappear"); }
    void refreshCurrentTab() override { note("refresh"); }
    void collapseIfNeeded() override { note("collapse"); }

private:
    // Entries read name:call then + or -, for example Active:didDisappear- once the Active screen
    // is hidden.
    void note(const char* what)
    {
        // Where the screen stands when called: in the tab host and shown, or out of it.
        m_journal->append(m_name + u':' + QLatin1String(what) + (isVisibleTo(parentWidget()) ? "+" : "-"));
    }
    QString m_name;
    // Not owned; it points at the test object's journal, which outlives every window cleanup
    // destroys.
    QStringList* m_journal;
};

// One simulated engine with its board window.
struct LiveBoard : LiveEngineSim {
    std::unique_ptr<ZVBoardWindowController> window;

    // Returns false when the simulator does not start; otherwise builds, opens and shows the
    // window without waiting for exposure.
    bool start(ZVBoardWindowController::ScreenFactory factory = {})
    {
        if (!LiveEngineSim::start(kTabsPassword))
            return false;
        window = std::make_unique<ZVBoardWindowController>(idString);
        // The factory must be in place before openWithConnection and show, which already call the
        // screens, as the first journal shows.
        if (factory)
            window->setScreenFactory(std::move(factory));
        window->openWithConnection(
            ZQDeviceConnection::connectionToHost(QStringLiteral("127.0.0.1"), server->tcpPort(), kTabsPassword),
            QStringLiteral("remote"));
        window->show();
        return true;
    }
    std::shared_ptr<ZVDataProcesser> processer() const { return ZVDataManager::getProcesserOfId(idString); }
    void stop()
    {
        // Run by cleanup for both boards, including one a test never started.
        LiveEngineSim::stop([this] { window.reset(); });
    }
};

// Posts a server error with no sender; the map's cmd, code, message and optional manager decide
// which windows show it.
void postError(const QVariantMap& error)
{
    zd::NotificationCenter::defaultCenter().post(kZQServerErrorReceived, nullptr, error);
}

} // namespace

// The board window's tabs, toolbar, search field and error routing, against the simulated engine
// through the real processer, with recording screens in the tabs.
class TstZVBoardWindowTabs : public QObject {
    Q_OBJECT

private:
    LiveTestEnvironment env;
    QStringList journal;
    LiveBoard board;
    LiveBoard other;

    // Each screen is named by its kind and writes into this test's journal.
    ZVBoardWindowController::ScreenFactory recordingFactory()
    {
        return [this](ZVBoardScreenKind kind) -> ZVBoardScreen* {
            return new RecordingScreen(kScreenNames.at(int(kind)), &journal);
        };
    }
    // Buttons are looked up by group id: 0 Recent, 1 Active, 2 DNS, 3 UDP, 4 MitM, as the tab
    // events of choosingATab show.
    void click(int index) { QTest::mouseClick(board.window->mainControlGroup()->button(index), Qt::LeftButton); }

    // Asks for the newest history as the Recent screen does on appearing, which the stand-in in
    // its place does not. Nothing else is sure to: the window's first resume asks for it only
    // when the connection was already up, so whether the list came depended on which of the
    // window's exposure and the connection came first.
    void loadRecentList()
    {
        QTRY_COMPARE_WITH_TIMEOUT(board.processer()->connectStatus(), quint64(ZVDataProcesser::StatusConnected), 10000);
        board.processer()->reloadRecentRecord();
        QTRY_VERIFY_WITH_TIMEOUT(!board.processer()->recentTunnelInfos().isEmpty(), 10000);
    }
    // Tab names from dashboard_tab_selected events, in the order logged.
    QStringList tabEvents() const
    {
        QStringList tabs;
        for (const LoggedEvent& e : env.events->host->events())
            if (e.name == QStringLiteral("dashboard_tab_selected"))
                tabs << e.parameters.value(QStringLiteral("tab")).toString();
        return tabs;
    }

private slots:
    void initTestCase() { env.initTestCase(); }
    void cleanupTestCase() { env.cleanupTestCase(); }
    void init()
    {
        env.init();
        // Emptied per test so journals do not carry over between rows.
        journal.clear();
    }
    void cleanup()
    {
        board.stop();
        other.stop();
        env.cleanup();
    }

    void firstTabIsActiveWithoutAnEvent()
    {
        QVERIFY(board.start(recordingFactory()));
        ZVBoardWindowController& w = *board.window;
        QCOMPARE(w.activeTabVC(), w.currentTunnelVC());
        QCOMPARE(w.activeTabVC()->idString(), board.idString);
        // Opening collapses the panel and brings in the Active tab, visible at both steps.
        QCOMPARE(journal, (QStringList{"Panel:collapse+", "Active:willAppear+", "Active:didAppear+"}));
        QVERIFY(w.mainControlGroup()->button(1)->isChecked());
        QVERIFY(w.filterScrollView()->isVisibleTo(&w));
        // 54 is the strip height; the banner's top of 64 in choosingATab sits 10 below it.
        QCOMPARE(w.filterScrollView()->height(), 54);
        QCOMPARE(w.filterScrollView()->parentWidget(), w.contentView()->tabHostView());
        QCOMPARE(w.trafficPanelVC()->parentWidget(), w.contentView()->trafficBarView());
        // Selecting the first tab on opening logs no dashboard_tab_selected event.
        QVERIFY(tabEvents().isEmpty());
        // The toolbar: tab control, flexible space, search field; fixed in place.
        QCOMPARE(w.mainToolbar()->objectName(), QStringLiteral("ZVMainToolbar"));
        QVERIFY(!w.mainToolbar()->isMovable());
        QCOMPARE(ZVBoardWindowController::toolbarItemIdentifiers(),
                 (QStringList{"ZWMainControl", "NSToolbarFlexibleSpaceItem", "ZWFilter"}));
        QCOMPARE(w.searchField()->placeholderText(), QStringLiteral("Filter"));
        QVERIFY(w.searchField()->findChild<QAction*>(QStringLiteral("ZVSearchFieldClear")));
        QVERIFY(w.searchField()->minimumSizeHint().width() >= 160);
        QCOMPARE(w.searchField()->width(), 220);
        // Within 40 pixels of the window's right edge, so the flexible space pushes the field
        // right.
        QVERIFY(w.searchField()->geometry().right() > w.width() - 40); // after the flexible space
        QStringList titles;
        for (QAbstractButton* b : w.mainControlGroup()->buttons())
            titles << b->text();
        // Five buttons; the Panel kind has no tab.
        QCOMPARE(titles, (QStringList{"Recent", "Active", "DNS", "UDP", "MitM"}));
    }

    void choosingATab_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("stripShown");
        QTest::addColumn<int>("bannerTop");
        QTest::addColumn<QString>("tab");
        // The calls when leaving Active; didDisappear is noted with the screen already hidden.
        const QStringList away{"Panel:collapse+", "Active:willDisappear+", "Active:didDisappear-"};
        QTest::newRow("Recent") << 0 << away + QStringList{"Recent:willAppear+", "Recent:didAppear+"} << true << 64
                                << "recent";
        // Choosing the tab already shown calls no screen method, yet still logs a tab event.
        QTest::newRow("Active again") << 1 << QStringList{} << true << 64 << "current";
        // Tabs without the filter strip put the banner 10 from the top instead of 54 + 10 = 64.
        QTest::newRow("DNS") << 2 << away + QStringList{"DNS:willAppear+", "DNS:didAppear+"} << false << 10 << "dns";
        QTest::newRow("UDP") << 3 << away + QStringList{"UDP:willAppear+", "UDP:didAppear+"} << false << 10 << "udp";
        // MitM is also refreshed after it appears.
        QTest::newRow("MitM") << 4 << away + QStringList{"MitM:willAppear+", "MitM:didAppear+", "MitM:refresh+"}
                              << false << 10 << "mitm";
    }
    void choosingATab()
    {
        QFETCH(int, index);
        QFETCH(QStringList, calls);
        QFETCH(bool, stripShown);
        QFETCH(int, bannerTop);
        QFETCH(QString, tab);
        QVERIFY(board.start(recordingFactory()));
        ZVBoardWindowController& w = *board.window;
        // An error with no manager reaches every board, giving this one a banner at 64, below the
        // strip.
        postError({{"cmd", qint64(81)}, {"code", qint64(-1)}, {"message", QStringLiteral("rule refused")}});
        QVERIFY(w.errorBanner());
        QCOMPARE(w.errorBanner()->y(), 64);
        // Cleared so only the click's calls are compared.
        journal.clear();

        click(index);
        QCOMPARE(journal, calls);
        QCOMPARE(w.activeTabVC(), w.screenForIndex(index));
        // The chosen screen fills the tab host.
        QCOMPARE(w.activeTabVC()->geometry(), w.contentView()->tabHostView()->rect());
        QVERIFY(w.mainControlGroup()->button(index)->isChecked());
        QCOMPARE(w.filterScrollView()->isVisibleTo(&w), stripShown);
        QCOMPARE(w.errorBanner()->y(), bannerTop);
        // Centred by integer halving: a host 1000 wide and a banner 400 wide give x 300.
        QCOMPARE(w.errorBanner()->x(), (w.contentView()->tabHostView()->width() - w.errorBanner()->width()) / 2);
        // The overlays lie above the tab: the banner topmost, the strip below it.
        const QObjectList stack = w.contentView()->tabHostView()->children();
        // In a parent's children order the last widget is drawn on top.
        QCOMPARE(stack.constLast(), w.errorBanner());
        QCOMPARE(stack.at(stack.size() - 2), w.filterScrollView());
        QCOMPARE(tabEvents(), QStringList{tab});
        // Each screen is made once and kept.
        ZVBoardScreen* made = w.screenForIndex(index);
        click(1);
        click(index);
        QCOMPARE(w.screenForIndex(index), made);
    }

    void errorRouting_data()
    {
        QTest::addColumn<int>("manager"); // 0 none, 1 this board's, 2 another board's
        QTest::addColumn<qint64>("cmd");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("shownHere");
        QTest::addColumn<bool>("shownThere");
        QTest::newRow("this board's") << 1 << qint64(81) << "refused here" << true << false;
        QTest::newRow("another board's") << 2 << qint64(81) << "refused there" << false << true;
        // Without a manager the error goes to every board.
        QTest::newRow("no board named: every board") << 0 << qint64(5) << "engine says no" << true << true;
        // The rows for commands 19, 20 and 21 expect no banner, with or without a manager.
        QTest::newRow("application icon") << 1 << qint64(19) << "no icon" << false << false;
        QTest::newRow("request body") << 1 << qint64(20) << "too big" << false << false;
        QTest::newRow("response body") << 0 << qint64(21) << "too big" << false << false;
        // An empty message shows no banner.
        QTest::newRow("empty message") << 1 << qint64(81) << "" << false << false;
        // Markup is shown as written, so the displayed text equals the raw string.
        QTest::newRow("markup stays text") << 1 << qint64(81) << "<b>x</b>" << true << false;
    }
    void errorRouting()
    {
        QFETCH(int, manager);
        QFETCH(qint64, cmd);
        QFETCH(QString, message);
        QFETCH(bool, shownHere);
        QFETCH(bool, shownThere);
        QVERIFY(board.start());
        QVERIFY(other.start());
        QVariantMap error{{"cmd", cmd}, {"code", qint64(-3)}, {"message", message}};
        // The target board is named by the address of its processer's dumpManager, passed as a
        // void pointer.
        if (manager == 1)
            error.insert("manager", QVariant::fromValue(static_cast<void*>(&board.processer()->dumpManager())));
        if (manager == 2)
            error.insert("manager", QVariant::fromValue(static_cast<void*>(&other.processer()->dumpManager())));
        postError(error);
        // A board counts as showing the error only when its banner exists, is showing and displays
        // exactly this message.
        const auto shown = [&message](const LiveBoard& b) {
            ZVErrorBannerView* banner = b.window->errorBanner();
            return banner && banner->showing() && banner->displayedText() == message;
        };
        QCOMPARE(shown(board), shownHere);
        QCOMPARE(shown(other), shownThere);
    }

    void searchFieldAndFilterString()
    {
        QVERIFY(board.start());
        ZVBoardWindowController& w = *board.window;
        // Activated and focused so key clicks reach the field.
        w.activateWindow();
        w.searchField()->setFocus();
        QTest::keyClicks(w.searchField(), QStringLiteral("api"));
        const auto p = board.processer();
        QCOMPARE(p->filterString(), QStringLiteral("api"));
        // One edit updates the filter string, the filter's host pattern and the bar's host field.
        QCOMPARE(p->tunnelFilter().hostPattern(), QStringLiteral("api"));
        QCOMPARE(w.filterBarView()->hostSearchField()->text(), QStringLiteral("api"));

        // A trailing blank the user typed stays in the field although the filter drops it.
        QTest::keyClick(w.searchField(), Qt::Key_Space);
        QCOMPARE(p->filterString(), QStringLiteral("api"));
        QCOMPARE(w.searchField()->text(), QStringLiteral("api "));

        // Clearing the filter bar's host field with its button empties the toolbar field.
        w.filterBarView()->hostSearchField()->findChild<QAction*>(QStringLiteral("ZVSearchFieldClear"))->trigger();
        QCOMPARE(p->filterString(), QString());
        QCOMPARE(w.searchField()->text(), QString());

        // The field's clear button is an edit too.
        QTest::keyClicks(w.searchField(), QStringLiteral("y"));
        QCOMPARE(p->filterString(), QStringLiteral("y"));
        auto* clear = w.searchField()->findChild<QAction*>(QStringLiteral("ZVSearchFieldClear"));
        QVERIFY(clear);
        clear->trigger();
        QCOMPARE(p->filterString(), QString());
        QCOMPARE(w.filterBarView()->hostSearchField()->text(), QString());

        // A pick in the window's filter bar becomes the processer's filter.
        w.filterBarView()->multiChoiceButton(ZVFilterBarView::Method)->menu()->actions().at(4)->trigger();
        QCOMPARE(p->tunnelFilter().methods(), quint64(2));

        // "Clear Filters" empties the filter string, and the toolbar field follows.
        QTest::keyClicks(w.searchField(), QStringLiteral("x"));
        // clearAll resets the whole filter to its default, not only the string.
        w.filterBarView()->clearAll();
        QVERIFY(p->tunnelFilter().isDefault());
        QCOMPARE(w.searchField()->text(), QString());
    }

    void filterStringSetElsewhereMovesTheBar()
    {
        QVERIFY(board.start());
        ZVBoardWindowController& w = *board.window;
        const auto p = board.processer();
        // A criterion of the bar is set, so the lists match hosts by the bar's own pattern.
        w.filterBarView()->multiChoiceButton(ZVFilterBarView::Method)->menu()->actions().at(4)->trigger();
        w.searchField()->setFocus();
        QTest::keyClicks(w.searchField(), QStringLiteral("api"));
        QCOMPARE(p->tunnelFilter().hostPattern(), QStringLiteral("api"));

        // As the DNS screen's "Set Filter to" does: the string alone.
        p->setFilterString(QStringLiteral("example.org"));
        QCOMPARE(w.searchField()->text(), QStringLiteral("example.org"));
        QCOMPARE(w.filterBarView()->hostSearchField()->text(), QStringLiteral("example.org"));
        QCOMPARE(w.filterBarView()->filter().hostPattern(), QStringLiteral("example.org"));
        QCOMPARE(p->tunnelFilter().hostPattern(), QStringLiteral("example.org"));
        QCOMPARE(p->tunnelFilter().methods(), quint64(2)); // the bar's criterion stays
        QCOMPARE(p->filterString(), QStringLiteral("example.org"));

        // An empty string clears the bar's host field and the host pattern.
        p->setFilterString(QString());
        QCOMPARE(w.filterBarView()->hostSearchField()->text(), QString());
        QVERIFY(p->tunnelFilter().hostPattern().isEmpty());
    }

    void eachBoardFollowsItsOwnProcesser()
    {
        QVERIFY(board.start());
        QVERIFY(other.start());
        int filterChanges = 0;
        int stringChanges = 0;
        auto& center = zd::NotificationCenter::defaultCenter();
        // Observers with a null sender count notifications from every board.
        zd::ObserverToken a = center.addObserver(kZQFilterChangedNotification, nullptr,
                                                 [&](const zd::Notification&) { ++filterChanges; });
        zd::ObserverToken b = center.addObserver(kZQFilterStringChanged, nullptr,
                                                 [&](const zd::Notification&) { ++stringChanges; });
        board.window->searchField()->setFocus();
        QTest::keyClick(board.window->searchField(), Qt::Key_A);
        // One keystroke: one change of the filter, reported as the bar always reports it.
        QCOMPARE(filterChanges, 1);
        QCOMPARE(stringChanges, 1);
        QCOMPARE(board.processer()->filterString(), QStringLiteral("a"));
        // The other board's processer, field and bar stay untouched.
        QCOMPARE(other.processer()->filterString(), QString());
        QCOMPARE(other.window->searchField()->text(), QString());
        QCOMPARE(other.window->filterBarView()->hostSearchField()->text(), QString());

        other.window->searchField()->setFocus();
        QTest::keyClicks(other.window->searchField(), QStringLiteral("zz"));
        QCOMPARE(other.processer()->filterString(), QStringLiteral("zz"));
        // Typing in the other board leaves this board as it was.
        QCOMPARE(board.window->searchField()->text(), QStringLiteral("a"));
        QCOMPARE(board.processer()->filterString(), QStringLiteral("a"));
    }

    void findFocusesTheSearchField()
    {
        QVERIFY(board.start());
        ZVBoardWindowController& w = *board.window;
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Find action 1 is enabled and 2 is not; performing 2 leaves focus where it was.
        QVERIFY(w.validateFindPanelAction(1));
        QVERIFY(!w.validateFindPanelAction(2));
        w.performFindPanelAction(2);
        QVERIFY(!w.searchField()->hasFocus());
        w.performFindPanelAction(1);
        // Focus arrives through the event loop, hence the retry.
        QTRY_VERIFY(w.searchField()->hasFocus());

        // A window whose toolbar does not hold the field disables Find.
        QWidget elsewhere;
        w.searchField()->setParent(&elsewhere);
        QVERIFY(!w.validateFindPanelAction(1));
        // Stopped while elsewhere still holds the field, so the window is gone before the field is
        // destroyed with elsewhere at scope end.
        board.stop();
    }

    void windowShowsTheSidebarsOfTheSimulatedEngine()
    {
        QVERIFY(board.start());
        ZVBoardWindowController& w = *board.window;
        // Without a factory the tabs hold ZVTunnelListStandIn, whose sidebar is checked here.
        auto* active = qobject_cast<ZVTunnelListStandIn*>(w.currentTunnelVC());
        QVERIFY(active && active->sidebar());
        QVERIFY(active->sidebar()->isVisibleTo(&w));
        // The sidebar starts 54 down, below the filter strip.
        QCOMPARE(active->sidebar()->geometry().top(), 54);
        QTRY_VERIFY_WITH_TIMEOUT(!active->sidebar()->localClients().isEmpty()
                                     || !active->sidebar()->remoteClients().isEmpty(), 10000);

        // A pick becomes the processer's client key; a pick of All Clients returns to "-1".
        const ZVProcessInfoPtr picked = active->sidebar()->localClients().isEmpty()
                                            ? active->sidebar()->remoteClients().first()
                                            : active->sidebar()->localClients().first();
        // The first local client is taken and found at row 1; with no local client, the first
        // remote one at row 2.
        const QModelIndex index = picked == active->sidebar()->localClients().value(0)
                                      ? active->sidebar()->model()->indexOfRow(1, 0)
                                      : active->sidebar()->model()->indexOfRow(2, 0);
        // The pane takes the rows at once and shows them in its next pass on the main queue.
        QTRY_VERIFY(active->sidebar()->model()->rowAt(index) == picked);
        active->sidebar()->tableView()->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        // Only the Active pane's key changes; the Recent pane keeps -1.
        QCOMPARE(board.processer()->currentFilterBundleId(), picked->filterKey());
        QCOMPARE(board.processer()->recentFilterBundleId(), QStringLiteral("-1"));

        click(0);
        auto* recent = qobject_cast<ZVTunnelListStandIn*>(w.recentTunnelVC());
        QVERIFY(recent && recent->sidebar());
        loadRecentList();
        QTRY_VERIFY_WITH_TIMEOUT(recent->sidebar()->counts().all > 0, 10000);
    }

    void sidebarsFollowTheSimulatedEngine()
    {
        QVERIFY(board.start());
        loadRecentList();
        // Built on their own for the same board id, outside the window.
        ZVCurTunSectionViewController active(board.idString);
        ZVRecTunSectionViewController recent(board.idString);
        // The testers fail the test through QtTest on any inconsistency these models show while
        // they change.
        QAbstractItemModelTester activeTester(active.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester recentTester(recent.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto p = board.processer();
        const auto clientRows = [](const ZVBaseSectionViewController& pane) {
            return pane.localClients().size() + pane.remoteClients().size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(clientRows(active) > 0 && clientRows(recent) > 0, 10000);
        // Each pane counts its own list: All Clients shows the whole list, and the clients'
        // numbers add up to it.
        for (const ZVBaseSectionViewController* pane :
             std::initializer_list<const ZVBaseSectionViewController*>{&active, &recent}) {
            // The list the pane counts: current tunnels for Active, recent ones for Recent.
            const auto listSize = [&] {
                return qint64(pane == &active ? p->currentTunnelInfos().size() : p->recentTunnelInfos().size());
            };
            QTRY_VERIFY_WITH_TIMEOUT(pane->counts().all == listSize() && listSize() > 0, 10000);
            qint64 sum = 0;
            // Adds up every client's count from both tables.
            for (const QHash<QString, qint64>* table : {&pane->counts().local, &pane->counts().remote})
                for (qint64 n : *table)
                    sum += n;
            QCOMPARE(sum, pane->counts().all);
            // No client was picked, so the All Clients row stays selected.
            QCOMPARE(pane->selectedRow(), pane->allClientsRow());
        }
        // At least one recount ran while the lists filled.
        QVERIFY(active.recountCount() >= 1);
    }
};

ZD_REGISTER_TEST(TstZVBoardWindowTabs)
#include "TstZVBoardWindowTabs.moc"
