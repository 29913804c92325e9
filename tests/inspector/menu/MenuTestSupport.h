#pragma once

// What the context menu's tests share: a connection table of a board whose processer is connected
// to the simulated engine, the menu opened on a row and its items chosen, and a clipboard that
// records what is copied.

#include "tests/inspector/detail/DetailTestTools.h"
#include "tests/inspector/InspectorTestSupport.h"

#include "engine/decoded/ZVDecoderClient.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "engine/util/ZVClipboard.h"
#include "inspector/menu/ZVTunnelListMenu.h"
#include "platform/Queue.h"
#include "tools/enginesim/live/LiveEngine.h"
#include "tools/enginesim/server/EngineSimServer.h"

#include <QMenu>

namespace menutest {

using namespace inspectortest;
using Action = ZVTunnelMenuItems::Action;
using boardtest::LiveEngineSim;

using detailtest::RecordingClipboard;

// Shows `rows` in `list` and waits for the pass that puts them on screen.
inline void showRows(ZVBaseTunnelListViewController* list, const QList<ZVTunnelInfoPtr>& rows)
{
    list->setMainArray(rows);
    list->reloadTableView();
    QTRY_COMPARE(idsOf(list->tableModel()->rows()), idsOf(rows));
}

// Builds the menu as a right click on `row` does; false when no menu would open.
inline bool openMenuOn(ZVBaseTunnelListViewController* list, int row)
{
    QTableView* table = list->tableView();
    const QPoint at = table->visualRect(list->tableModel()->index(row, 1)).center();
    return list->listMenu()->menuNeedsUpdate(at);
}

// Chooses an item of the menu built last; fails when the menu does not hold it.
inline bool choose(ZVBaseTunnelListViewController* list, Action action)
{
    QAction* item = list->listMenu()->actionFor(action);
    if (!item)
        return false;
    item->trigger();
    return true;
}

// Bodies are decoded by the service built beside the test executable, given time under the
// sanitizers.
inline void useBuiltDecoderService()
{
    ZVDecoderClient::setServiceName(ZVDecoderClient::defaultServiceName());
    ZVDecoderClient::setServiceDirectory(QString());
    ZVDecoderClient::setTimeout(60);
}

// A table on a board connected to the simulated engine.
struct LiveMenuBoard {
    LiveEngineSim sim;
    std::unique_ptr<TestList> list;
    std::unique_ptr<StandInHost> host;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::shared_ptr<ZVDataProcesser> p;

    std::unique_ptr<zd::ScopedTimeScale> scale;

    // A fresh engine with `openTarget` live connections and `history` closed ones, at a tenth of
    // its time.
    [[nodiscard]] bool start(int openTarget, int history)
    {
        zd::enginesim::LiveEngineConfig config;
        config.openTarget = openTarget;
        config.initialHistory = history;
        scale = std::make_unique<zd::ScopedTimeScale>(0.1);
        const QString password = QStringLiteral("menu-secret");
        if (!sim.start(password, {}, std::move(config)))
            return false;
        list = std::make_unique<TestList>();
        mountList(list.get(), sim.idString, &host, &tester);
        p = ZVDataManager::bindProcesserId(sim.idString);
        p->setUpdatesPaused(true);
        return connect();
    }
    [[nodiscard]] bool connect()
    {
        return sim.connect(*p, QStringLiteral("menu-secret"));
    }
    // The engine's recent connections, as the processer holds them.
    [[nodiscard]] bool loadRecent(int count)
    {
        p->reloadRecentRecord();
        return QTest::qWaitFor([&] { return p->recentTunnelInfos().size() >= count; }, 20000);
    }
    void stop()
    {
        p.reset();
        sim.stop([this] {
            tester.reset();
            list.reset();
            host.reset();
        });
        scale.reset();
    }
};

} // namespace menutest
