#pragma once

// What the benchmarks of live tables share: a counting default painter for the bare baselines,
// painting what is pending, a viewport of an exact number of rows, a count of the visible cells
// that show something else, clocks, the totals of the ticks and their counters, and main().

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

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

// The program: an offscreen screen from `screenConfig` unless another platform is asked for,
// then the benchmarks.
inline int runBenchmarks(int argc, char** argv, const char* screenConfig)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty() || qgetenv("QT_QPA_PLATFORM") == "offscreen")
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + screenConfig);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace zd::bench
