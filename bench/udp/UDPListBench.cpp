// The UDP flow list under a live load: 5,000 flows from the simulated engine's generator (the
// processer's cap), 1% churn a tick: 50 new flows come (the 50 oldest leave at the cap) and 50
// flows change status; 30 rows on screen, scrolled 1,000 rows down. Once in the engine's order
// (newest first) and once sorted by host.
// Times are the main thread's own (CPU time), not the wall clock, so a busy machine does not
// inflate them.
//   BM_UDPTick[Sorted]      one tick of the list: the coalesced update pass after the push (the
//                           processer's list read, filtered and sorted, and the model's update)
//                           and the painting (manual time)
//   BM_BareUDPTick[Sorted]  the same rows in a bare QAbstractTableModel that swaps its rows and
//                           emits dataChanged for each visible cell whose text changed, painted by
//                           the default delegate (the baseline)
// Counters of BM_UDPTick[Sorted]: pass_ms (mean), pass_max_ms, paint_ms, vs_bare (tick over the
// bare tick), resets (whole run), painted_cells and visible_changed_cells (per tick),
// top_row_kept (the share of ticks after which the flow at the top of the view is still there, at
// the same offset, of those that kept that flow), steady_pass_ms and steady_cells (the same flows
// pushed again unchanged: cells the model signals), read_ms (the processer's list read, newest
// first), sort_ms (5,000 flows sorted by host), merge_ms and merged (the same after a tick, merged
// into the last sort's result as the list does).

#include "bench/common/ViewBenchSupport.h"
#include "engine/processer/ZVComMessage.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "inspector/udp/ZVUDPTunCellDelegate.h"
#include "inspector/udp/ZVUDPTunListViewController.h"
#include "inspector/udp/ZVUDPTunSorter.h"
#include "tools/enginesim/traffic/TrafficGenerator.h"

#include <QApplication>
#include <QHeaderView>
#include <QJsonArray>
#include <QScrollBar>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using zd::bench::CountingDelegate;
using zd::bench::differing;
using zd::bench::paintNow;
using zd::bench::ThreadClock;

constexpr int kFlows = ZVDataProcesser::kUDPLimit;
constexpr int kChurn = kFlows / 100;
constexpr int kTicks = 60;
constexpr int kSteadyTicks = 10;
constexpr int kVisibleRows = 30;
constexpr int kRowHeight = ZVUDPTunListViewController::kRowHeight;
const QString kBoard = QStringLiteral("BENCH-UDP");

struct FlowCells {
    using Record = ZVUDPTunnelInfo;
    static constexpr int kColumns = kZVUDPTunColumnCount;
    static QString text(const ZVUDPTunnelInfo& f, int column) { return ZVUDPTunColumns::text(ZVUDPTunColumn(column), f); }
    static QString shown(const ZVUDPTunnelInfo& f, int column)
    {
        if (column == int(ZVUDPTunColumn::Status))
            return QString::number(int(ZVUDPTunColumns::statusImage(f)));
        return text(f, column);
    }
};
using BareModel = zd::bench::BareModel<FlowCells>;

QStringList visibleTexts(const QList<ZVUDPTunnelInfoPtr>& rows, int first, int last)
{
    return zd::bench::visibleTexts<FlowCells>(rows, first, last);
}

// The engine's side: its flows, oldest first, with varied hosts.
class FlowSource {
public:
    FlowSource() : m_generator(7) {}
    double serviceStart() const { return m_generator.serviceStartTime(); }
    QJsonObject next()
    {
        QJsonObject f = m_generator.udpFlow();
        const qint64 id = f.value("id").toInteger();
        f.insert("host", QStringLiteral("h%1.example%2.com").arg((id * 7919) % 1009).arg(id % 7));
        m_flows.append(f);
        if (m_flows.size() > kFlows)
            m_flows.removeFirst();
        return f;
    }
    // 50 new flows and 50 spread over the list with a new status.
    QJsonArray tick(int tickNumber)
    {
        QJsonArray pushed;
        for (int i = 0; i < kChurn; ++i) {
            QJsonObject& f = m_flows[(qsizetype(i) * 97 + tickNumber * 13) % m_flows.size()];
            f.insert("status", (f.value("status").toInt() + 1) % 3);
            pushed.append(f);
        }
        for (int i = 0; i < kChurn; ++i)
            pushed.append(next());
        m_lastTick = pushed;
        return pushed;
    }
    QJsonArray lastTick() const { return m_lastTick; }

private:
    zd::enginesim::TrafficGenerator m_generator;
    QList<QJsonObject> m_flows;
    QJsonArray m_lastTick;
};

struct Results {
    zd::bench::TickTotals ticks;
    double steadyPassMs = 0, steadyCells = 0, readMs = 0, sortMs = 0, mergeMs = 0;
    bool merged = false;
    int resets = 0;
    double topRowKept = 0;
    QString error;
};

Results measure(bool sorted)
{
    Results r;
    const auto p = ZVDataManager::bindProcesserId(kBoard);
    FlowSource source;
    p->processPacket(ZVComMessage::messageWithCommand(1, 1, 1, std::nullopt,
                                                      QJsonObject{{"service_start_time", source.serviceStart()}}));
    QJsonArray snapshot;
    for (int i = 0; i < kFlows; ++i)
        snapshot.append(source.next());
    p->processPacket(ZVComMessage::messageWithCommand(55, 1, 1, std::nullopt,
                                                      QJsonObject{{"tunnels", snapshot}, {"has_more", false}}));
    const auto push = [&p](const QJsonArray& flows) {
        p->processPacket(ZVComMessage::messageWithCommand(54, 1, 1, std::nullopt, QJsonObject{{"tunnels", flows}}));
    };

    ZVUDPTunListViewController list;
    list.setIdString(kBoard);
    zd::bench::showRows(&list, list.tableView(), 1000, kVisibleRows, kRowHeight);
    list.viewWillAppear();
    if (sorted)
        list.sortByColumn(ZVUDPTunColumn::Server, Qt::AscendingOrder);
    paintNow();
    if (list.model()->rowCount() != kFlows) {
        r.error = QStringLiteral("the list shows %1 rows").arg(list.model()->rowCount());
        ZVDataManager::removeId(kBoard);
        return r;
    }
    QTableView bareView;
    BareModel bare;
    CountingDelegate bareDelegate;
    bareView.setItemDelegate(&bareDelegate);
    bareView.setModel(&bare);
    bareView.verticalHeader()->hide();
    bareView.verticalHeader()->setDefaultSectionSize(kRowHeight);
    bareView.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    bareView.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    for (int c = 0; c < kZVUDPTunColumnCount; ++c)
        bareView.horizontalHeader()->resizeSection(c, ZVUDPTunColumns::spec(ZVUDPTunColumn(c)).width);
    zd::bench::showRows(&bareView, &bareView, 1000, kVisibleRows, kRowHeight);

    QScrollBar* bar = list.tableView()->verticalScrollBar();
    bar->setValue(1000 * kRowHeight + 7);
    bare.fill(list.mainArray());
    bareView.verticalScrollBar()->setValue(1000 * kRowHeight + 7);
    paintNow();
    int anchorTicks = 0;
    int keptTicks = 0;
    int resets = 0;
    QObject::connect(list.model(), &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    for (int tick = 0; tick < kTicks; ++tick) {
        const QPair<int, int> before = list.visibleRows();
        const QStringList shownBefore = visibleTexts(list.model()->rows(), before.first, before.second);
        const qint64 topBefore = list.model()->recordAt(before.first)->id_();
        const int offsetBefore = bar->value() - before.first * kRowHeight;
        push(source.tick(tick)); // the processer's merge runs inline; the list's pass is queued

        const quint64 painted = list.cellDelegate()->paintedCells();
        const auto [pass, tickMs] = zd::bench::timePassAndPaint<ThreadClock>(); // the update pass, painting
        const QPair<int, int> after = list.visibleRows();
        r.ticks.addTick(pass, tickMs, double(list.cellDelegate()->paintedCells() - painted),
                        differing(shownBefore, visibleTexts(list.model()->rows(), after.first, after.second)));
        const qint64 topNow = list.model()->recordAt(after.first)->id_();
        if (list.model()->rowOfId(topBefore) >= 0) {
            ++anchorTicks;
            keptTicks += topNow == topBefore && bar->value() - after.first * kRowHeight == offsetBefore;
        }

        // The baseline, on the same rows.
        r.ticks.addBareTick<ThreadClock>(bareView, bare, bareDelegate, list.mainArray());
    }
    r.ticks.average();
    r.topRowKept = anchorTicks > 0 ? double(keptTicks) / anchorTicks : 0;

    // Steady ticks: the last pushed flows again, unchanged, in new records.
    for (int i = 0; i < kSteadyTicks; ++i) {
        push(source.lastTick());
        ThreadClock clock;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        r.steadyPassMs += clock.elapsedMs() / kSteadyTicks;
        r.steadyCells += double(list.lastPass().cellsSignalled) / kSteadyTicks;
        paintNow();
    }
    // What reading the processer's list and sorting it take of a pass.
    {
        ThreadClock clock;
        for (int i = 0; i < kSteadyTicks; ++i)
            (void)p->udpTunnelInfos();
        r.readMs = clock.elapsedMs() / kSteadyTicks;
        const QList<ZVUDPTunnelInfoPtr> rows = p->udpTunnelInfos();
        clock.restart();
        for (int i = 0; i < kSteadyTicks; ++i) {
            QList<ZVUDPTunnelInfoPtr> copy = rows;
            ZVUDPTunColumns::sortRows(copy, ZVUDPTunColumn::Server, Qt::AscendingOrder);
        }
        r.sortMs = clock.elapsedMs() / kSteadyTicks;
        // The same after a tick, merged into the last result as the list does.
        double mergeMs = 0;
        for (int i = 0; i < kSteadyTicks; ++i) {
            ZVUDPTunSorter sorter;
            (void)sorter.sorted(p->udpTunnelInfos(), ZVUDPTunColumn::Server, Qt::AscendingOrder);
            push(source.tick(kTicks + i));
            const QList<ZVUDPTunnelInfoPtr> next = p->udpTunnelInfos();
            clock.restart();
            (void)sorter.sorted(next, ZVUDPTunColumn::Server, Qt::AscendingOrder);
            mergeMs += clock.elapsedMs();
            r.merged = sorter.lastMerged();
        }
        r.mergeMs = mergeMs / kSteadyTicks;
    }
    r.resets = resets;
    list.viewDidDisappear();
    ZVDataManager::removeId(kBoard);
    return r;
}

const Results& results(bool sorted)
{
    static const Results inOrder = measure(false);
    static const Results bySort = measure(true);
    return sorted ? bySort : inOrder;
}

void reportTick(benchmark::State& state, bool sorted)
{
    const Results& r = results(sorted);
    if (!zd::bench::reportTicks(state, r.ticks, r.error))
        return;
    state.counters["resets"] = r.resets;
    state.counters["top_row_kept"] = r.topRowKept;
    state.counters["steady_pass_ms"] = r.steadyPassMs;
    state.counters["steady_cells"] = r.steadyCells;
    state.counters["read_ms"] = r.readMs;
    if (sorted) {
        state.counters["sort_ms"] = r.sortMs;
        state.counters["merge_ms"] = r.mergeMs;
        state.counters["merged"] = r.merged;
    }
}

void reportBareTick(benchmark::State& state, bool sorted)
{
    const Results& r = results(sorted);
    zd::bench::reportBareTicks(state, r.ticks);
}

void BM_UDPTick(benchmark::State& state) { reportTick(state, false); }
void BM_BareUDPTick(benchmark::State& state) { reportBareTick(state, false); }
void BM_UDPTickSorted(benchmark::State& state) { reportTick(state, true); }
void BM_BareUDPTickSorted(benchmark::State& state) { reportBareTick(state, true); }
BENCHMARK(BM_UDPTick)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareUDPTick)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UDPTickSorted)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareUDPTickSorted)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return zd::bench::runBenchmarks(argc, argv, ZD_BENCH_SCREEN);
}
