// A full repaint of the connection table: 40 visible rows of simulated live connections (of 400),
// three rows selected, the viewport grabbed into a pixmap as an expose of the whole table does.
//   BM_TableRepaint          the table's painter, its text layouts kept from earlier paints
//   BM_TableRepaintUncached  the same painter laying every text out on every paint
//   BM_BareTableRepaint      a bare QAbstractTableModel of the same texts painted by the default
//                            delegate (the baseline)
// Counters: cells (painted per repaint), layouts (text layouts made per repaint).

#include "bench/common/LiveBoardSupport.h"
#include "bench/common/ViewBenchSupport.h"
#include "inspector/list/ZVBaseTunnelListViewController.h"
#include "inspector/list/ZVTunnelCellDelegate.h"

#include <QHeaderView>
#include <QPixmap>
#include <QScrollBar>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kRows = 400;
constexpr int kVisibleRows = 40;
constexpr int kRowHeight = 24;
const QString kBoard = QStringLiteral("BENCH-REPAINT");

struct TunnelCells {
    using Record = ZVTunnelInfo;
    static constexpr int kColumns = kZVTunnelColumnCount;
    static QString text(const ZVTunnelInfo& t, int column) { return ZVTunnelColumns::text(ZVTunnelColumn(column), t, false); }
};
using BareModel = zd::bench::BareModel<TunnelCells>;

// The table and the baseline, filled once, scrolled to the middle, three rows selected.
struct Tables {
    Tables()
    {
        zd::enginesim::LiveEngine engine(zd::bench::liveConfig(kRows, 4));
        const auto p = zd::bench::bindLiveBoard(kBoard, 1700000000.0);
        engine.tick();
        zd::bench::feedLiveConnections(*p, engine);

        list.setIdString(kBoard);
        list.loadViewIfNeeded();
        zd::bench::showRows(&list, list.tableView(), 1500, kVisibleRows, kRowHeight);
        list.refillRows(p->currentTunnelInfos());
        zd::bench::paintNow();
        list.tableView()->verticalScrollBar()->setValue(kRows / 2 * kRowHeight);
        const int first = list.visibleRows().first;
        for (int row : {first + 3, first + 17, first + 30})
            list.tableView()->selectionModel()->select(list.tableModel()->index(row, 0),
                                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);

        bareView.setItemDelegate(&bareDelegate);
        bare.fill(list.tableModel()->rows());
        bareView.setModel(&bare);
        bareView.verticalHeader()->hide();
        bareView.verticalHeader()->setDefaultSectionSize(kRowHeight);
        bareView.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        for (int c = 0; c < kZVTunnelColumnCount; ++c)
            bareView.horizontalHeader()->resizeSection(c, list.tableView()->horizontalHeader()->sectionSize(c));
        zd::bench::showRows(&bareView, &bareView, 1500, kVisibleRows, kRowHeight);
        bareView.verticalScrollBar()->setValue(kRows / 2 * kRowHeight);
        bareView.selectionModel()->select(list.tableView()->selectionModel()->selection(),
                                          QItemSelectionModel::Select);
        zd::bench::paintNow();
        ok = list.tableModel()->rowCount() == kRows;
        ZVDataManager::removeId(kBoard);
    }
    ZVBaseTunnelListViewController list;
    QTableView bareView;
    BareModel bare;
    zd::bench::CountingDelegate bareDelegate;
    bool ok = false;
};

// Made on first use, gone before the application.
std::unique_ptr<Tables>& tablesHolder()
{
    static std::unique_ptr<Tables> t;
    return t;
}

Tables& tables()
{
    if (!tablesHolder())
        tablesHolder() = std::make_unique<Tables>();
    return *tablesHolder();
}

void repaintTable(benchmark::State& state, bool cached)
{
    Tables& t = tables();
    if (!t.ok) {
        state.SkipWithError("the table was not filled");
        return;
    }
    ZVTunnelCellDelegate* delegate = t.list.cellDelegate();
    delegate->setTextCacheEnabled(cached);
    QWidget* viewport = t.list.tableView()->viewport();
    benchmark::DoNotOptimize(viewport->grab()); // warms what is kept, when anything is
    const quint64 painted = delegate->paintedCells();
    const quint64 layouts = delegate->textCache().layouts();
    for (auto _ : state)
        benchmark::DoNotOptimize(viewport->grab());
    const auto n = double(state.iterations());
    state.counters["cells"] = double(delegate->paintedCells() - painted) / n;
    state.counters["layouts"] = double(delegate->textCache().layouts() - layouts) / n;
    delegate->setTextCacheEnabled(true);
}

void BM_TableRepaint(benchmark::State& state)
{
    repaintTable(state, true);
}
BENCHMARK(BM_TableRepaint)->Unit(benchmark::kMillisecond);

void BM_TableRepaintUncached(benchmark::State& state)
{
    repaintTable(state, false);
}
BENCHMARK(BM_TableRepaintUncached)->Unit(benchmark::kMillisecond);

void BM_BareTableRepaint(benchmark::State& state)
{
    Tables& t = tables();
    const quint64 painted = t.bareDelegate.painted;
    for (auto _ : state)
        benchmark::DoNotOptimize(t.bareView.viewport()->grab());
    state.counters["cells"] = double(t.bareDelegate.painted - painted) / double(state.iterations());
}
BENCHMARK(BM_BareTableRepaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return zd::bench::runBenchmarks(argc, argv, ZD_BENCH_SCREEN, [] { tablesHolder().reset(); });
}
