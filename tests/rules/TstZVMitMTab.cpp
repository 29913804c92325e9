#include "RulesTestSupport.h"
#include "TestMain.h"

#include "engine/processer/ZVDataProcesserNotifications.h"
#include "platform/Clock.h"
#include "rules/ZVFormatHelpPopover.h"
#include "rules/ZVMitMRulesViewController.h"
#include "rules/ZVMitMToolsViewController.h"
#include "rules/ZVRuleScreens.h"

#include <QLabel>
#include <QTableView>
#include <QToolButton>

#include <chrono>

using namespace rulestest;

// The MitM tab: its families, the bar under the panel, the help popover, and the warning after
// this board's engine dropped the rules added in this run.
class TstZVMitMTab : public QObject {
    Q_OBJECT

private:
    boardtest::LiveTestEnvironment env;

    void postCleared(const std::shared_ptr<ZVDataProcesser>& p)
    {
        zd::NotificationCenter::defaultCenter().post(
            kZVRuntimeRulesCleared, p.get(),
            QVariantMap{{QStringLiteral("family"), QStringLiteral("mitm")}, {QStringLiteral("count"), quint64(1)}});
    }

private slots:
    void initTestCase() { env.initTestCase(); }
    void cleanupTestCase() { env.cleanupTestCase(); }
    void init() { env.init(); }
    void cleanup()
    {
        ZVDataManager::removeId(QStringLiteral("board-a"));
        ZVDataManager::removeId(QStringLiteral("board-b"));
        env.cleanup();
    }

    void factoryMakesTheTabAndLeavesTheRest()
    {
        int fallbacks = 0;
        const auto factory = ZVRuleScreenFactory([&fallbacks](ZVBoardScreenKind) -> ZVBoardScreen* {
            ++fallbacks;
            return nullptr;
        });
        std::unique_ptr<ZVBoardScreen> tab(factory(ZVBoardScreenKind::MitM));
        QVERIFY(qobject_cast<ZVMitMToolsViewController*>(tab.get()));
        QCOMPARE(factory(ZVBoardScreenKind::DNS), nullptr);
        QCOMPARE(fallbacks, 1);
    }

    void familiesBySegment_data()
    {
        QTest::addColumn<int>("segment");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("panelClass");
        QTest::newRow("mitm") << 0 << "mitm" << "ZVMitMRulesViewController";
        QTest::newRow("header") << 1 << "header" << "ZVHeaderRewriteViewController";
        QTest::newRow("body") << 2 << "body" << "ZVBodyRewriteViewController";
        QTest::newRow("mock") << 3 << "mock" << "ZVMapLocalViewController";
        QTest::newRow("url") << 4 << "url" << "ZVURLRewriteViewController";
    }
    void familiesBySegment()
    {
        QFETCH(int, segment);
        QFETCH(QString, family);
        QFETCH(QString, panelClass);
        ZVMitMToolsViewController tab;
        tab.setIdString(QStringLiteral("board-a"));
        QCOMPARE(tab.selectedFamily(), QStringLiteral("mitm"));
        tab.selectFamily(segment);
        QCOMPARE(tab.selectedFamily(), family);
        QCOMPARE(tab.currentPanel(), tab.panel(segment));
        QCOMPARE(QString::fromLatin1(tab.currentPanel()->metaObject()->className()), panelClass);
        QCOMPARE(tab.currentPanel()->idString(), QStringLiteral("board-a"));
        // One panel in the container, the chosen one.
        QCOMPARE(tab.currentPanel()->parentWidget(), tab.containerView());
        for (int i = 0; i < ZVMitMToolsViewController::kFamilyCount; ++i)
            QCOMPARE(tab.panel(i)->isVisibleTo(&tab), i == segment);
    }

    // "Remove Selected" is enabled exactly while the panel has a selected row, through every
    // selection change and reload.
    void removeFollowsTheSelection()
    {
        LiveBoard board;
        QVERIFY(board.start());
        {
            ZVMitMToolsViewController tab;
            tab.setIdString(board.sim.idString);
            tab.resize(800, 500);
            tab.show();
            tab.viewWillAppear();
            tab.refreshCurrentTab();
            QTRY_COMPARE(tab.currentPanel()->tableModel()->rowCount(), 2);
            QVERIFY(!tab.removeButton()->isEnabled());
            QVERIFY(tab.addButton()->isEnabled());
            tab.currentPanel()->tableView()->selectRow(1);
            QVERIFY(tab.removeButton()->isEnabled());
            // The engine drops the selected pattern: the reload takes the selection with it.
            board.processer()->removeMitMHost(QStringLiteral("api.example.net"));
            QTRY_VERIFY(!tab.removeButton()->isEnabled());
            QVERIFY(tab.addButton()->isEnabled());
            // Another family's panel has no selection.
            tab.currentPanel()->tableView()->selectRow(0);
            tab.selectFamily(1);
            QVERIFY(!tab.removeButton()->isEnabled());
            tab.selectFamily(0);
            QVERIFY(tab.removeButton()->isEnabled());
        }
        board.sim.stop();
    }

    // Each choice of the tab asks its family's list again; the first showing asked once already.
    void everyShowingAsksTheList()
    {
        LiveBoard board;
        QVERIFY(board.start());
        {
            board.sim.server->clearLog();
            ZVMitMToolsViewController tab;
            tab.setIdString(board.sim.idString);
            tab.viewWillAppear();
            tab.viewWillAppear(); // showing again asks nothing of its own
            QTRY_COMPARE(board.count(70), 1); // the first family shown
            tab.refreshCurrentTab();
            tab.refreshCurrentTab();
            QTRY_COMPARE(board.count(70), 3);
        }
        board.sim.stop();
    }

    void helpPopoverShowsTheFamilysFormat()
    {
        ZVMitMToolsViewController tab;
        tab.setIdString(QStringLiteral("board-a"));
        tab.resize(800, 500);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        tab.showFormatHelp();
        QPointer<ZVFormatHelpPopover> popover = tab.helpPopover();
        QVERIFY(popover);
        QTRY_VERIFY(popover->isVisible());
        QCOMPARE(popover->formatText(), tab.currentPanel()->formatHelp());
        QVERIFY(popover->formatText().startsWith(QStringLiteral("Format: host[:port].  Use \"-\" prefix")));
        // A second click closes it.
        tab.showFormatHelp();
        QTRY_VERIFY(!popover);
        // Switching families closes an open one; the next shows the new family's format.
        tab.showFormatHelp();
        popover = tab.helpPopover();
        QTRY_VERIFY(popover && popover->isVisible());
        tab.selectFamily(2);
        QTRY_VERIFY(!popover);
        tab.showFormatHelp();
        QVERIFY(tab.helpPopover());
        QCOMPARE(tab.helpPopover()->formatText(), tab.panel(2)->formatHelp());
    }

    // Only this board's engine warns.
    void anotherBoardsWarningIsIgnored()
    {
        const auto a = ZVDataManager::bindProcesserId(QStringLiteral("board-a"));
        const auto b = ZVDataManager::bindProcesserId(QStringLiteral("board-b"));
        ZVMitMToolsViewController tab;
        tab.setIdString(QStringLiteral("board-a"));
        const QString standard = tab.noteLabel()->text();
        QVERIFY(standard.startsWith(QStringLiteral("For this run only")));
        postCleared(b);
        QVERIFY(!tab.isShowingWarning());
        QCOMPARE(tab.noteLabel()->text(), standard);
        postCleared(a);
        QVERIFY(tab.isShowingWarning());
        QCOMPARE(tab.noteLabel()->text(),
                 QStringLiteral("The profile was reloaded, and the rules added in this run are gone."));
    }

    // A second warning 20 s after the first keeps the banner until 30 s after the second.
    void warningLastsThirtySecondsAfterTheLast()
    {
        env.rescale(0.02); // 30 s are 600 ms
        const auto a = ZVDataManager::bindProcesserId(QStringLiteral("board-a"));
        ZVMitMToolsViewController tab;
        tab.setIdString(QStringLiteral("board-a"));
        postCleared(a);
        QVERIFY(tab.isShowingWarning());
        QTest::qWait(int(std::chrono::duration_cast<std::chrono::milliseconds>(zd::scaled(std::chrono::seconds(20))).count()));
        postCleared(a);
        const auto second = std::chrono::steady_clock::now();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isShowingWarning(), 10000);
        // Never before the second warning's 30 s, which the first warning's timer would cut short.
        QVERIFY(std::chrono::steady_clock::now() - second >= zd::scaled(std::chrono::seconds(30)));
        QVERIFY(tab.noteLabel()->text().startsWith(QStringLiteral("For this run only")));
    }
};

ZD_REGISTER_TEST(TstZVMitMTab)
#include "TstZVMitMTab.moc"
