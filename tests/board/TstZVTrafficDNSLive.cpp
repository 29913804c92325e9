/*
 * Tests the traffic bar and the DNS tab of a real board window against a simulated engine server.
 * init starts the simulator with the shared password and opens the window over TCP to its local
 * port, then waits for the window to connect before starting the engine, so pushes begin only on a
 * live connection. sent reads the simulator's log to check which commands the window sent and with
 * what data. cleanup stops the simulator and destroys the window through stop's callback.
 */
#include "BoardTestSupport.h"
#include "TestMain.h"

#include "board/ZVBoardContentView.h"
#include "board/ZVBoardWindowController.h"
#include "board/ZVDNSListViewController.h"
#include "board/ZVDNSViewController.h"
#include "board/ZVTrafficPanelView.h"
#include "board/ZVTrafficPanelViewController.h"
#include "board/ZVTrafficPolicyModel.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "link/devices/ZQDeviceConnection.h"
#include "platform/Clock.h"
#include "tools/enginesim/live/LiveEngine.h"
#include "tools/enginesim/server/EngineSimServer.h"

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace boardtest;

namespace {
// Used both to start the simulator and to open the window's connection, so the two must match.
const QString kTrafficPassword = QStringLiteral("traffic-dns-pw");
}

// The traffic bar and the DNS tab of a board window connected to the simulated engine through the
// real processer. Time runs four times faster.
class TstZVTrafficDNSLive : public QObject {
    Q_OBJECT

private:
    LiveTestEnvironment env;
    LiveEngineSim sim;
    std::unique_ptr<ZVBoardWindowController> window;

    // Returns the data of every logged command equal to cmd, in log order; a logged command
    // without data gives an empty object.
    QList<QJsonObject> sent(quint64 cmd) const
    {
        QList<QJsonObject> list;
        for (const auto& e : sim.server->log())
            if (e.cmd && *e.cmd == cmd)
                list << e.data.value_or(QJsonObject());
        return list;
    }

private slots:
    void initTestCase() { env.initTestCase(); }
    void cleanupTestCase() { env.cleanupTestCase(); }

    void init()
    {
        env.init();
        QVERIFY(sim.start(kTrafficPassword));
        window = std::make_unique<ZVBoardWindowController>(sim.idString);
        window->openWithConnection(
            ZQDeviceConnection::connectionToHost(QStringLiteral("127.0.0.1"), sim.server->tcpPort(), kTrafficPassword),
            QStringLiteral("remote"));
        window->show();
        // connectStatus 1 is the connected state this test waits for, with up to 10 s allowed.
        QTRY_COMPARE_WITH_TIMEOUT(window->connectStatus(), quint64(1), 10000);
        sim.engine->start();
    }

    void cleanup()
    {
        sim.stop([this] { window.reset(); });
        env.cleanup();
    }

    void drawerShowsLiveSpeedsAndChart()
    {
        auto* panel = qobject_cast<ZVTrafficPanelViewController*>(window->trafficPanelVC());
        QVERIFY(panel);
        // "--" is the text shown before any traffic sample has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(panel->rxLabel()->text() != QStringLiteral("--"), 10000);
        panel->disclosureButton()->click();
        // Opening the drawer raises the strip from 44 to 300.
        QTRY_COMPARE_WITH_TIMEOUT(window->contentView()->trafficBarHeight(), 300, 5000);
        QVERIFY(!panel->drawerView()->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(panel->policyModel()->rowCount() > 0, 10000);
        const auto first = panel->chartView()->dataPoints();
        // Waits for at least three chart points and a last timestamp different from the one when
        // the drawer opened, which proves the chart keeps growing from live samples.
        QTRY_VERIFY_WITH_TIMEOUT(panel->chartView()->dataPoints().size() >= 3
                                     && panel->chartView()->dataPoints().last().timestamp
                                            != (first.isEmpty() ? 0 : first.last().timestamp),
                                 10000);
        QTRY_VERIFY_WITH_TIMEOUT(panel->rxLabel()->text() != QStringLiteral("0.0 B/s"), 10000);
        // A tab change closes the drawer at once.
        window->selectControl(0);
        QCOMPARE(window->contentView()->trafficBarHeight(), 44);
        QVERIFY(panel->drawerView()->isHidden());
    }

    void switchesFollowTheEngine()
    {
        auto* panel = qobject_cast<ZVTrafficPanelViewController*>(window->trafficPanelVC());
        // The switch first takes the engine's recording state; a click flips the engine's state,
        // and the switch then shows the new state.
        QTRY_COMPARE_WITH_TIMEOUT(panel->captureSwitch()->isChecked(), sim.engine->recording(), 5000);
        const bool before = sim.engine->recording();
        panel->captureSwitch()->click();
        QTRY_COMPARE_WITH_TIMEOUT(sim.engine->recording(), !before, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(panel->captureSwitch()->isChecked(), !before, 5000);
    }

    void dnsTabListsAndRemovesADynamicRecord()
    {
        window->selectControl(2);
        auto* dns = qobject_cast<ZVDNSViewController*>(window->dnsVC());
        QVERIFY(dns);
        ZVDNSListViewController* list = dns->tableVC();
        // Entering the DNS tab (control 2) sends command 15 with switch true, and command 13 has
        // also been sent.
        QTRY_VERIFY_WITH_TIMEOUT(!sent(15).isEmpty(), 5000);
        QCOMPARE(sent(15).last().value("switch").toBool(), true);
        QVERIFY(!sent(13).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(list->model()->rowCount() > 0, 10000);

        const int dynamicBefore = sim.engine->dynamicDnsCount();
        QVERIFY(dynamicBefore > 0);
        int row = -1;
        // Keeps the last dynamic row found, so the deleted record is one the engine reports as
        // dynamic.
        for (int r = 0; r < list->model()->rowCount(); ++r)
            if (list->model()->recordAt(r)->type() == ZVDNSType::Dynamic)
                row = r;
        QVERIFY(row >= 0);
        const QString domain = list->model()->recordAt(row)->domain();
        list->tableView()->selectionModel()->select(list->model()->index(row, 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QVERIFY(list->delButton()->isEnabled());
        list->delButton()->click();
        // Deleting sends command 17 with the selected domain, and the engine's dynamic count then
        // drops by one.
        QTRY_VERIFY_WITH_TIMEOUT(!sent(17).isEmpty(), 5000);
        QCOMPARE(sent(17).last().value("domain").toString(), domain);
        QTRY_COMPARE_WITH_TIMEOUT(sim.engine->dynamicDnsCount(), dynamicBefore - 1, 5000);
        // The engine's next push no longer holds it.
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(list->model()->records().begin(), list->model()->records().end(),
                                              [&](const ZVDNSInfoPtr& r) { return r->domain() == domain; }),
                                 10000);

        // Leaving for control 1 sends command 15 with switch false, and the engine stops pushing
        // DNS data.
        window->selectControl(1);
        QTRY_COMPARE_WITH_TIMEOUT(sent(15).last().value("switch").toBool(), false, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!sim.engine->dnsPushOn(), 5000);
    }
};

// Registers the class with the shared test runner in TestMain.
ZD_REGISTER_TEST(TstZVTrafficDNSLive)
#include "TstZVTrafficDNSLive.moc"
