/*
 * Runs the inspector's Active screen against a simulated engine over a real local TCP connection
 * through the processer. The test starts the simulation, binds a processer to its id and connects
 * it, then shows the screen and selects the newest connection so the detail view opens at General.
 * It then advances the engine, refreshes the processer and hands the newer record to the split
 * view. It checks that General refills in place and that Timing shows the record's summary.
 * Cleanup drops the screen before the processer, inside the callback given to sim.stop.
 */
#include "InspectorTestSupport.h"
#include "TestMain.h"
#include "tests/board/BoardTestSupport.h"

#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "inspector/ZVSectionView.h"
#include "inspector/ZVSelectableField.h"
#include "inspector/ZVSlicedTextEdit.h"
#include "inspector/ZVTunnelDetailGeneralView.h"
#include "inspector/ZVTunnelDetailTabs.h"
#include "inspector/ZVTunnelDetailTextView.h"
#include "inspector/ZVTunnelDetailTopView.h"
#include "inspector/ZVTunnelDetailViewController.h"
#include "inspector/ZVTunnelScreenLists.h"
#include "inspector/ZVTunnelScreens.h"
#include "link/devices/ZQDeviceConnection.h"
#include "tools/enginesim/live/LiveEngine.h"
#include "tools/enginesim/server/EngineSimServer.h"

#include <QPointer>
#include <QScrollArea>
#include <QTableView>
#include <QTest>

namespace {

// The password the simulation is started with and the connection presents; both sides must use the
// same value to reach StatusConnected.
const QString kPassword = QStringLiteral("inspector-secret");

} // namespace

// The inspector on the simulated engine's live connections through the real processer: choosing
// a connection in the Active screen opens it at General, and General follows the connection's
// refreshes while Timing shows its summary.
class TstZVTunnelDetailLive : public QObject {
    Q_OBJECT

private:
    boardtest::LiveTestEnvironment env;
    boardtest::LiveEngineSim sim;
    std::shared_ptr<ZVDataProcesser> p;
    std::unique_ptr<ZVCurTunViewController> screen;

private slots:
    void initTestCase() { env.initTestCase(); }
    void cleanupTestCase() { env.cleanupTestCase(); }
    void init() { env.init(); }
    void cleanup()
    {
        // Order matters here: the screen is released first, then the processer is disconnected and
        // released.
        sim.stop([this] {
            screen.reset();
            if (p)
                p->disconnect();
            p.reset();
        });
        env.cleanup();
    }

    void selectionOpensLiveInspector()
    {
        zd::enginesim::LiveEngineConfig config;
        // Twenty open connections is enough to pass the later wait for more than 5 rows.
        config.openTarget = 20;
        QVERIFY(sim.start(kPassword, {}, config));
        p = ZVDataManager::bindProcesserId(sim.idString);
        // With polling paused, rows come only from what the screen asks for and from the explicit
        // refreshCurrentRecord call below.
        p->setUpdatesPaused(true);
        p->connectWith(
            ZQDeviceConnection::connectionToHost(QStringLiteral("127.0.0.1"), sim.server->tcpPort(), kPassword));
        QTRY_COMPARE(p->connectStatus(), ZVDataProcesser::StatusConnected);

        screen = std::make_unique<ZVCurTunViewController>();
        screen->setIdString(sim.idString);
        screen->resize(1300, 900);
        screen->show();
        screen->viewWillAppear();
        screen->viewDidAppear();
        ZVTunnelScreenListViewController* list = screen->tableVC()->screenList();
        QTRY_VERIFY(list->tableModel()->rowCount() > 5);

        // The newest connection, the one most likely to be open still after the engine's next step.
        qint64 newest = -1;
        // Starting at -1 lets any real id win; for example, ids 3, 17 and 9 give 17.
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
        // In General, section 4's first label holds the host.
        QCOMPARE(sections.at(4)->text1Label()->text(), first->host());

        // The engine moves on; a fresher record of the same connection, as the split hands it over
        // when the table's selection resolves to it again, refills General in place.
        sim.engine->tick();
        p->refreshCurrentRecord();
        ZVTunnelInfoPtr fresh;
        // The lambda is called again on each retry. It succeeds only once the processer holds a
        // different object with the same id, meaning a newer record has replaced the first one.
        QTRY_VERIFY([&] {
            for (const ZVTunnelInfoPtr& t : p->currentTunnelInfos())
                if (t->id_() == first->id_() && t != first)
                    fresh = t;
            return fresh != nullptr;
        }());
        // A QPointer becomes null if the scroll area is deleted, so the comparison below fails
        // instead of reading a dangling pointer.
        QPointer<QWidget> shownContent = detail->bottomView()->findChild<QScrollArea*>();
        screen->tableVC()->updateDetailFor(fresh);
        QCOMPARE(detail->tunnelInfo(), fresh);
        QCOMPARE(detail->currentTabIndex(), 0);
        // The same scroll area confirms that General's content was refilled rather than rebuilt.
        QCOMPARE(detail->bottomView()->findChild<QScrollArea*>(), shownContent.data());
        QCOMPARE(sections.at(5)->text1Label()->text(), ZVUtils::buildTrafficText(fresh->tx(), false, 12).text());
        QCOMPARE(sections.at(5)->text2Label()->text(), ZVUtils::buildTrafficText(fresh->rx(), false, 12).text());

        detail->setCurrentTabIndex(int(ZVTunnelDetailTab::Timing));
        auto* timing = detail->bottomView()->findChild<ZVTunnelDetailTextView*>();
        QVERIFY(timing);
        QString summary;
        // Only the runs' text is joined, without styles, because the text view's plain text is
        // what gets compared.
        for (const ZVStyledRun& run : fresh->timeAttributedString())
            summary += run.text;
        QCOMPARE(timing->textView()->text(), summary);
        // This check stops the comparison from passing when both texts are empty.
        QVERIFY(!summary.isEmpty());
    }
};

ZD_REGISTER_TEST(TstZVTunnelDetailLive)
#include "TstZVTunnelDetailLive.moc"
