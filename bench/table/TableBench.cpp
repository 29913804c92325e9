// The connection table under a live load: 5,000 open connections from the simulated engine,
// 1% of them closing and as many opening each tick, every record new at each refresh, sorted by
// id (newest first), 37 rows on screen scrolled to the middle, three rows selected.
//   BM_TableTick      one tick of the connection table: update pass and painting (manual time)
//   BM_BareTableTick  the same data in a bare QAbstractTableModel that swaps its rows and emits
//                     dataChanged for each visible cell whose text changed, painted by the
//                     default delegate (the baseline)
// Counters of BM_TableTick: pass_ms (mean model-side pass), pass_max_ms, paint_ms, refill_ms
// (the host's refill: the processer's list sorted), resets, widgets_created, painted_cells and
// visible_changed_cells (per tick), selection_kept and top_row_kept (after the 60 ticks),
// steady_painted_cells and steady_changed_cells (refreshes between engine ticks: same
// connections, new records), other_board_ms and other_board_cells (a notification of another
// board).

#include "bench/common/LiveBoardSupport.h"
#include "bench/common/ViewBenchSupport.h"
#include "inspector/list/ZVBaseTunnelListViewController.h"
#include "inspector/list/ZVTunnelCellDelegate.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using zd::bench::CountingDelegate;
using zd::bench::differing;
using zd::bench::paintNow;

constexpr int kRows = 5000;
constexpr int kChurn = kRows / 100;
constexpr int kTicks = 60;
constexpr int kVisibleRows = 37;
constexpr double kServiceStart = 1700000000.0;
const QString kBoard = QStringLiteral("BENCH-TABLE");

// The Active screen's part: refill from its own processer on every live-list notification.
class HostedList : public ZVBaseTunnelListViewController {
public:
    HostedList()
    {
        m_token = zd::NotificationCenter::defaultCenter().addObserver(
            kZQCurrentTunnelRefreshed, nullptr, [this](const zd::Notification&) {
                QElapsedTimer t;
                t.start();
                if (const auto p = ZVDataManager::getProcesserOfId(idString()))
                    refillRows(p->currentTunnelInfos());
                refillNs += t.nsecsElapsed();
            });
    }
    qint64 refillNs = 0;

private:
    zd::ObserverToken m_token;
};

// What a cell shows, for telling which visible cells changed.
struct TunnelCells {
    using Record = ZVTunnelInfo;
    static constexpr int kColumns = kZVTunnelColumnCount;
    static QString text(const ZVTunnelInfo& t, int column) { return ZVTunnelColumns::text(ZVTunnelColumn(column), t, false); }
    static QString shown(const ZVTunnelInfo& t, int column)
    {
        const auto c = ZVTunnelColumn(column);
        if (c == ZVTunnelColumn::Status)
            return QString::number(int(t.status()));
        if (c == ZVTunnelColumn::Flags)
            return text(t, column) + QString::number(t.rewriteHitCount());
        return text(t, column);
    }
};
using BareModel = zd::bench::BareModel<TunnelCells>;

// Makes the table's viewport exactly 37 rows high.
void showRows(QWidget* window, QAbstractItemView* view)
{
    zd::bench::showRows(window, view, 1500, kVisibleRows, 24);
}

QStringList visibleTexts(const QList<ZVTunnelInfoPtr>& rows, int first, int last)
{
    return zd::bench::visibleTexts<TunnelCells>(rows, first, last);
}

struct Results {
    zd::bench::TickTotals ticks;
    double refillMs = 0;
    int resets = 0, widgetsCreated = 0;
    bool selectionKept = false, topRowKept = false;
    double otherBoardMs = 0, otherBoardCells = 0;
    double steadyPaintedCells = 0, steadyChangedCells = 0;
    QString error;
};

Results measure()
{
    Results r;
    zd::enginesim::LiveEngine engine(zd::bench::liveConfig(kRows, kChurn));
    const auto p = zd::bench::bindLiveBoard(kBoard, kServiceStart);
    auto feed = [&] { zd::bench::feedLiveConnections(*p, engine); };

    HostedList list;
    list.setIdString(kBoard);
    list.loadViewIfNeeded();
    showRows(&list, list.tableView());
    QTableView bareView;
    BareModel bare;
    CountingDelegate bareDelegate;
    bareView.setItemDelegate(&bareDelegate);
    bareView.setModel(&bare);
    bareView.verticalHeader()->hide();
    bareView.verticalHeader()->setDefaultSectionSize(24);
    bareView.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    bareView.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    for (int c = 0; c < kZVTunnelColumnCount; ++c)
        bareView.horizontalHeader()->resizeSection(c, ZVTunnelColumns::spec(ZVTunnelColumn(c), false).width);
    showRows(&bareView, &bareView);

    // First fill, sort, scroll to the middle, select three rows there.
    feed();
    paintNow();
    list.sortByColumn(ZVTunnelColumn::Id, Qt::DescendingOrder);
    paintNow();
    if (list.tableModel()->rowCount() != kRows) {
        r.error = QStringLiteral("the table shows %1 rows").arg(list.tableModel()->rowCount());
        return r;
    }
    QScrollBar* bar = list.tableView()->verticalScrollBar();
    bar->setValue(1000 * 24 + 7);
    bare.fill(list.mainArray());
    bareView.verticalScrollBar()->setValue(1000 * 24 + 7);
    paintNow();
    const QPair<int, int> firstView = list.visibleRows();
    const qint64 topId = list.tableModel()->recordAt(firstView.first)->id_();
    const int topOffset = bar->value() - list.tableView()->verticalHeader()->sectionPosition(firstView.first);
    QList<qint64> selected;
    for (int row : {firstView.first + 3, firstView.first + 17, firstView.first + 30}) {
        selected << list.tableModel()->recordAt(row)->id_();
        list.tableView()->selectionModel()->select(list.tableModel()->index(row, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    std::sort(selected.begin(), selected.end());
    paintNow();

    int resetCount = 0;
    QObject::connect(list.tableModel(), &QAbstractItemModel::modelReset, [&resetCount] { ++resetCount; });
    const qsizetype widgetsBefore = QApplication::allWidgets().size();
    list.refillNs = 0;
    for (int tick = 0; tick < kTicks; ++tick) {
        engine.tick();
        const QPair<int, int> before = list.visibleRows();
        const QStringList shownBefore = visibleTexts(list.tableModel()->rows(), before.first, before.second);
        feed(); // the processer's main steps and the host's refill run inline; the pass is queued

        const quint64 painted = list.cellDelegate()->paintedCells();
        const auto [pass, tickMs] = zd::bench::timePassAndPaint<zd::bench::WallClock>(); // the update pass, painting
        const QPair<int, int> after = list.visibleRows();
        r.ticks.addTick(pass, tickMs, double(list.cellDelegate()->paintedCells() - painted),
                        differing(shownBefore, visibleTexts(list.tableModel()->rows(), after.first, after.second)));
        // The baseline, on the same rows.
        r.ticks.addBareTick<zd::bench::WallClock>(bareView, bare, bareDelegate, list.mainArray());
    }
    r.ticks.average();
    r.refillMs = double(list.refillNs) / 1e6 / kTicks;
    r.resets = resetCount;
    r.widgetsCreated = int(QApplication::allWidgets().size() - widgetsBefore);
    QList<qint64> nowSelected;
    for (const ZVTunnelInfoPtr& t : list.selectedTunnelInfos())
        nowSelected << t->id_();
    std::sort(nowSelected.begin(), nowSelected.end());
    r.selectionKept = nowSelected == selected;
    const QPair<int, int> lastView = list.visibleRows();
    r.topRowKept = list.tableModel()->recordAt(lastView.first)->id_() == topId
                   && bar->value() - list.tableView()->verticalHeader()->sectionPosition(lastView.first) == topOffset;

    // Refreshes between engine ticks: new records, same connections in the same order. Only the
    // cells that show something new are repainted (the active connections' durations).
    for (int i = 0; i < 10; ++i) {
        const QPair<int, int> before = list.visibleRows();
        const QStringList shownBefore = visibleTexts(list.tableModel()->rows(), before.first, before.second);
        const quint64 painted = list.cellDelegate()->paintedCells();
        feed();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        paintNow();
        r.steadyPaintedCells += double(list.cellDelegate()->paintedCells() - painted) / 10;
        r.steadyChangedCells +=
            double(differing(shownBefore, visibleTexts(list.tableModel()->rows(), before.first, before.second))) / 10;
    }

    // Another board announces its live list: every screen hears it, ours refills from its own
    // unchanged list.
    const quint64 painted = list.cellDelegate()->paintedCells();
    QElapsedTimer clock;
    clock.start();
    zd::NotificationCenter::defaultCenter().post(kZQCurrentTunnelRefreshed);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    r.otherBoardMs = double(clock.nsecsElapsed()) / 1e6;
    paintNow();
    r.otherBoardCells = double(list.cellDelegate()->paintedCells() - painted);
    ZVDataManager::removeId(kBoard);
    return r;
}

const Results& results()
{
    static const Results r = measure();
    return r;
}

void BM_TableTick(benchmark::State& state)
{
    const Results& r = results();
    if (!zd::bench::reportTicks(state, r.ticks, r.error))
        return;
    state.counters["refill_ms"] = r.refillMs;
    state.counters["resets"] = r.resets;
    state.counters["widgets_created"] = r.widgetsCreated;
    state.counters["selection_kept"] = r.selectionKept;
    state.counters["top_row_kept"] = r.topRowKept;
    state.counters["steady_painted_cells"] = r.steadyPaintedCells;
    state.counters["steady_changed_cells"] = r.steadyChangedCells;
    state.counters["other_board_ms"] = r.otherBoardMs;
    state.counters["other_board_cells"] = r.otherBoardCells;
}
BENCHMARK(BM_TableTick)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BareTableTick(benchmark::State& state)
{
    const Results& r = results();
    zd::bench::reportBareTicks(state, r.ticks);
}
BENCHMARK(BM_BareTableTick)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return zd::bench::runBenchmarks(argc, argv, ZD_BENCH_SCREEN);
}
