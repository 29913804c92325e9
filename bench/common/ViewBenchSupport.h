#pragma once

// What the benchmarks of live tables share: a counting default painter for the bare baselines,
// painting what is pending, a viewport of an exact number of rows, a count of the visible cells
// that show something else, clocks, the totals of the ticks and their counters, and main().

#include "bench/common/WidgetBenchMain.h"

#include <QAbstractItemView>
#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <utility>

namespace zd::bench {

// The default painter, counting the cells it paints.
class CountingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override
    {
        ++painted;
        QStyledItemDelegate::paint(p, o, i);
    }
    mutable quint64 painted = 0;
};

// Runs the pending events, painting included.
inline void paintNow()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Shows `window` `width` wide with the viewport of `view` exactly `rows` rows of `rowHeight` high.
inline void showRows(QWidget* window, QAbstractItemView* view, int width, int rows, int rowHeight)
{
    window->resize(width, 1000);
    window->show();
    QApplication::processEvents();
    window->resize(width, window->height() + rows * rowHeight - view->viewport()->height());
    QApplication::processEvents();
}

// How many entries differ between two lists of cell texts, by position.
inline int differing(const QStringList& a, const QStringList& b)
{
    int n = 0;
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        n += a.at(i) != b.at(i);
    return n + int(std::abs(a.size() - b.size()));
}

// How a benchmark's records show in its table: `Traits` gives `Record`, `kColumns`,
// `text(record, column)` (what the bare model shows) and `shown(record, column)` (what a cell
// shows, pictures included, for telling which cells changed).

// The visible cells as shown, by screen position, each with its record's id.
template <class Traits>
QStringList visibleTexts(const QList<std::shared_ptr<typename Traits::Record>>& rows, int first, int last)
{
    QStringList texts;
    for (int r = std::max(0, first); r <= last && r < rows.size(); ++r)
        for (int c = 0; c < Traits::kColumns; ++c)
            texts << QString::number(rows.at(r)->id_()) + u'|' + Traits::shown(*rows.at(r), c);
    return texts;
}

// The baseline: rows swapped in place, one dataChanged per visible cell that shows something
// else, painted by the default delegate.
template <class Traits>
class BareModel : public QAbstractTableModel {
public:
    using Rows = QList<std::shared_ptr<typename Traits::Record>>;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : Traits::kColumns; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || index.row() >= rows.size())
            return {};
        return Traits::text(*rows.at(index.row()), index.column());
    }
    void fill(const Rows& all)
    {
        beginResetModel();
        rows = all;
        endResetModel();
    }
    void swapIn(const Rows& next, int first, int last)
    {
        const Rows old = std::exchange(rows, next);
        for (int r = std::max(0, first); r <= last && r < rows.size() && r < old.size(); ++r)
            for (int c = 0; c < Traits::kColumns; ++c)
                if (Traits::shown(*old.at(r), c) != Traits::shown(*rows.at(r), c))
                    emit dataChanged(index(r, c), index(r, c), {Qt::DisplayRole});
    }
    Rows rows;
};

// The wall clock.
class WallClock {
public:
    WallClock() { m_timer.start(); }
    void restart() { m_timer.restart(); }
    double elapsedMs() const { return double(m_timer.nsecsElapsed()) / 1e6; }

private:
    QElapsedTimer m_timer;
};

// Time spent by this (the main) thread, so that other programs on a busy machine do not count.
class ThreadClock {
public:
    ThreadClock() { restart(); }
    void restart() { m_start = now(); }
    double elapsedMs() const { return (now() - m_start) / 1e6; }

private:
    static double now()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
    }
    double m_start = 0;
};

// Runs the update pass queued on the main queue, then paints; the time of each by Clock, as
// {pass, pass and painting}.
template <class Clock>
std::pair<double, double> timePassAndPaint()
{
    Clock clock;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    const double pass = clock.elapsedMs();
    paintNow();
    return {pass, clock.elapsedMs()};
}

// What the ticks of a live table and of its bare baseline cost: summed, then averaged.
struct TickTotals {
    double passMs = 0, passMaxMs = 0, paintMs = 0, tickMs = 0, bareTickMs = 0;
    double paintedCells = 0, barePaintedCells = 0, visibleChangedCells = 0;
    int ticks = 0;

    void addTick(double pass, double tick, double painted, double changed)
    {
        ++ticks;
        passMs += pass;
        passMaxMs = std::max(passMaxMs, pass);
        paintMs += tick - pass;
        tickMs += tick;
        paintedCells += painted;
        visibleChangedCells += changed;
    }
    // The baseline's tick: `rows` swapped into `bare` (shown by `view`, painted by `painter`),
    // timed by a clock of type Clock.
    template <class Clock, class Model, class Rows>
    void addBareTick(QTableView& view, Model& bare, const CountingDelegate& painter, const Rows& rows)
    {
        const quint64 painted = painter.painted;
        const int first = view.rowAt(0);
        const int last = view.rowAt(view.viewport()->height() - 1);
        Clock clock;
        bare.swapIn(rows, first, last);
        paintNow();
        bareTickMs += clock.elapsedMs();
        barePaintedCells += double(painter.painted - painted);
    }
    void average()
    {
        const double n = std::max(1, ticks);
        passMs /= n;
        paintMs /= n;
        tickMs /= n;
        bareTickMs /= n;
        paintedCells /= n;
        barePaintedCells /= n;
        visibleChangedCells /= n;
    }
    // The counters every tick benchmark reports.
    void report(benchmark::State& state) const
    {
        state.counters["pass_ms"] = passMs;
        state.counters["pass_max_ms"] = passMaxMs;
        state.counters["paint_ms"] = paintMs;
        state.counters["vs_bare"] = bareTickMs > 0 ? tickMs / bareTickMs : 0;
        state.counters["painted_cells"] = paintedCells;
        state.counters["visible_changed_cells"] = visibleChangedCells;
    }
};

// One tick benchmark's run: its time is the mean tick, with the common counters; false (the run
// skipped) when the measurement failed with `error`.
inline bool reportTicks(benchmark::State& state, const TickTotals& ticks, const QString& error)
{
    if (!error.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return false;
    }
    for (auto _ : state)
        state.SetIterationTime(ticks.tickMs / 1000.0);
    ticks.report(state);
    return true;
}

// The baseline's run: the mean bare tick and the cells it painted.
inline void reportBareTicks(benchmark::State& state, const TickTotals& ticks)
{
    for (auto _ : state)
        state.SetIterationTime(ticks.bareTickMs / 1000.0);
    state.counters["painted_cells"] = ticks.barePaintedCells;
}

// The program on an offscreen screen from `screenConfig`, unless another platform is asked for.
inline int runBenchmarks(int argc, char** argv, const char* screenConfig, const std::function<void()>& beforeExit = {})
{
    return runWidgetBenchmarks(argc, argv, QByteArray("configfile=") + screenConfig, beforeExit);
}

} // namespace zd::bench
