#include "tests/inspector/InspectorTestSupport.h"
#include "TestMain.h"

#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Queue.h"
#include "tools/enginesim/live/LiveEngine.h"
#include "tools/enginesim/server/EngineSimServer.h"

#include <QAbstractItemModelTester>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

using namespace inspectortest;
using boardtest::LiveEngineSim;
using zd::enginesim::LiveEngineConfig;

namespace {

const QString kPassword = QStringLiteral("table-secret");

// A stand-in for the Active or Recent screen: refills from its own board's processer whenever
// any processer announces a change of that list, as the screens do.
class HostedList : public TestList {
public:
    explicit HostedList(bool recent) : m_recent(recent)
    {
        paging = recent;
        m_token = zd::NotificationCenter::defaultCenter().addObserver(
            recent ? kZQRecentTunnelRefreshed : kZQCurrentTunnelRefreshed, nullptr, [this](const zd::Notification&) {
                if (const auto p = ZVDataManager::getProcesserOfId(idString()))
                    refillRows(m_recent ? p->recentTunnelInfos() : p->currentTunnelInfos());
            });
    }

private:
    bool m_recent;
    zd::ObserverToken m_token;
};

} // namespace

// The table on the simulated engine's live connections through the real processer and client:
// the selection stays on its connections through churn, a sort change and a page of older rows,
// and no pass resets the model.
class TstZVTunnelListLive : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SettingsSandbox> settings;
    std::unique_ptr<zd::ScopedTimeScale> scale;
    LiveEngineSim sim;
    std::unique_ptr<HostedList> list;
    std::unique_ptr<StandInHost> host;
    std::unique_ptr<QAbstractItemModelTester> tester;

    [[nodiscard]] bool startBoard(LiveEngineConfig config, bool recent)
    {
        if (!sim.start(kPassword, {}, std::move(config)))
            return false;
        list = std::make_unique<HostedList>(recent);
        mountList(list.get(), sim.idString, &host, &tester);
        // The test drives the engine's ticks and the processer's requests one by one: a simulated
        // engine of thousands of connections cannot keep up with a fast poll under the sanitizers.
        const auto p = ZVDataManager::bindProcesserId(sim.idString);
        p->setUpdatesPaused(true);
        return sim.connect(*p, kPassword);
    }

    QSet<qint64> selectedIds() const { return idSet(idsOf(list->selectedTunnelInfos())); }

    // Every row shows the record the refill put there: no row carries another connection's data.
    void verifyRowsMatchTheRefill()
    {
        QCOMPARE(idsOf(list->tableModel()->rows()), idsOf(list->mainArray()));
        for (int i = 0; i < list->tableModel()->rowCount(); ++i)
            QCOMPARE(list->tableModel()->recordAt(i), list->mainArray().at(i));
    }

private slots:
    void initTestCase() { settings = std::make_unique<SettingsSandbox>(); }
    void cleanupTestCase() { settings.reset(); }
    void init() { scale = std::make_unique<zd::ScopedTimeScale>(0.1); }
    void cleanup()
    {
        sim.stop([this] {
            tester.reset();
            list.reset();
            host.reset();
        });
        scale.reset();
    }

    void activeRowsKeepTheSelectionThroughChurnAndSort()
    {
        LiveEngineConfig config;
        // More rows than one screen, and a selection far down; a case of thousands proves nothing
        // more and takes minutes on a loaded machine.
        config.openTarget = 200;
        config.churnPerTick = 2;
        config.initialHistory = 0;
        QVERIFY(startBoard(config, false));
        const auto p = ZVDataManager::getProcesserOfId(sim.idString);
        p->refreshCurrentRecord();
        QTRY_COMPARE_WITH_TIMEOUT(list->tableModel()->rowCount(), 200, 20000);
        QSignalSpy resets(list->tableModel(), &QAbstractItemModel::modelReset);
        // Connections the engine keeps open through the run (it closes its oldest first).
        const QList<qint64> open = sim.engine->openIds();
        const QList<qint64> chosen{open.at(120), open.at(160), open.at(190)};
        list->sortByColumn(ZVTunnelColumn::Rx, Qt::DescendingOrder);
        selectIds(list.get(), chosen);
        QCOMPARE(selectedIds(), idSet(chosen));
        const QList<qint64> opened = host->opened;

        // Eight ticks of 1% churn, each followed by the engine's list; a sort change halfway.
        int refreshes = 0;
        const zd::ObserverToken token = zd::NotificationCenter::defaultCenter().addObserver(
            kZQCurrentTunnelRefreshed, nullptr, [&refreshes](const zd::Notification&) { ++refreshes; });
        for (int tick = 0; tick < 8; ++tick) {
            sim.engine->tick();
            const int before = refreshes;
            p->refreshCurrentRecord();
            QTRY_VERIFY_WITH_TIMEOUT(refreshes > before, 20000);
            inspectortest::drainMainQueue(); // the pass the refill asked for
            QCOMPARE(selectedIds(), idSet(chosen));
            if (tick == 4)
                list->sortByColumn(ZVTunnelColumn::Client, Qt::AscendingOrder);
        }
        QCOMPARE(idSet(idsOf(list->tableModel()->rows())), idSet(sim.engine->openIds()));
        QVERIFY(idSet(sim.engine->openIds()).contains(idSet(chosen)));
        QCOMPARE(selectedIds(), idSet(chosen));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(host->opened, opened);
        verifyRowsMatchTheRefill();
    }

    void recentRowsKeepTheSelectionThroughLoadOlder()
    {
        LiveEngineConfig config;
        config.openTarget = 20;
        config.churnPerTick = 2;
        config.initialHistory = 2000;
        QVERIFY(startBoard(config, true));
        const auto p = ZVDataManager::getProcesserOfId(sim.idString);
        p->reloadRecentRecord();
        QTRY_VERIFY_WITH_TIMEOUT(list->tableModel()->rowCount() >= 100, 10000);
        QTRY_VERIFY(list->loadMoreButton()->isVisible() && list->loadMoreButton()->isEnabled());
        QSignalSpy resets(list->tableModel(), &QAbstractItemModel::modelReset);
        const QList<qint64> shown = idsOf(list->tableModel()->rows());
        const QList<qint64> chosen{shown.at(3), shown.at(50), shown.at(90)};
        selectIds(list.get(), chosen);
        const int before = list->tableModel()->rowCount();

        QTest::mouseClick(list->loadMoreButton(), Qt::LeftButton);
        QVERIFY(!list->loadMoreButton()->isEnabled()); // until the next pass
        QTRY_VERIFY_WITH_TIMEOUT(list->tableModel()->rowCount() >= before + 100, 10000);
        QTRY_VERIFY(list->loadMoreButton()->isEnabled());
        QCOMPARE(selectedIds(), idSet(chosen));
        QCOMPARE(resets.size(), 0);
        verifyRowsMatchTheRefill();
        // Older rows came before the shown ones: the selected rows moved, their connections not.
        QVERIFY(list->tableModel()->rowOfId(chosen.at(0)) >= 100);
    }
};

ZD_REGISTER_TEST(TstZVTunnelListLive)
#include "TstZVTunnelListLive.moc"
