// The inspector's text pane on the two texts that stress a text view most: the hex dump of a
// 1 MiB body (65,536 lines) and a 2 MiB body on one line (minified JSON). Each run shows the text
// in an 800 x 500 pane on screen, from the call until the text is all in and painted.
//   BM_BareHexDump, BM_BareLongLine   the baseline: QPlainTextEdit::setPlainText in a pane set up
//                                     alike (read-only, wrapping at the width)
//   BM_PaneHexDump, BM_PaneLongLine   ZVSlicedTextEdit::replaceText
// Times are the main thread's CPU time, so that other work on a busy machine does not count;
// manual time is the total. Counters: stall_ms (the longest time the event loop was kept from
// running, over the load and its painting), resize_ms (narrowing the pane by 100 points and
// painting it), wall_ms and stall_wall_ms (the same by the wall clock), and for the pane vs_bare
// (its total over the baseline's, same text, same run).

#include "bench/common/MainThreadProbe.h"
#include "bench/common/WidgetBenchMain.h"
#include "engine/util/ZVUtils.h"
#include "inspector/body/ZVSlicedTextEdit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <tuple>
#include <utility>

namespace {

using zdbench::StallProbe;
using zdbench::threadCpuNs;

const QString& hexDump()
{
    static const QString text = [] {
        QByteArray data(1 << 20, Qt::Uninitialized);
        QRandomGenerator generator(7);
        for (char& c : data)
            c = char(generator.bounded(256));
        return ZVUtils::hexStringOfData(data, quint64(data.size()));
    }();
    return text;
}

const QString& longLine()
{
    static const QString text = [] {
        const QString unit = QStringLiteral("{\"k\":\"v0123456789\",\"n\":12345,\"a\":[1,2,3]},");
        QString out;
        out.reserve(2 << 20);
        while (out.size() < (2 << 20))
            out += unit;
        out.truncate(2 << 20);
        return out;
    }();
    return text;
}

struct Run {
    double totalMs = 0;
    double stallMs = 0;
    double resizeMs = 0;
    double wallMs = 0;
    double stallWallMs = 0;
};

void setUpPane(QPlainTextEdit& edit)
{
    edit.setReadOnly(true);
    edit.setUndoRedoEnabled(false);
    edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    edit.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont f = edit.font();
    f.setPixelSize(12);
    edit.setFont(f);
    edit.resize(800, 500);
    edit.show();
    QApplication::processEvents();
}

// Runs `load` from inside the event loop, waits until `done` says the text is all in, paints the
// pane once more in a turn of its own, and measures it all; then the resize.
Run measure(QPlainTextEdit& edit, const std::function<void()>& load, const std::function<bool()>& done)
{
    Run run;
    StallProbe probe;
    QEventLoop loop;
    QElapsedTimer total;
    qint64 cpuStart = 0;
    bool painted = false;
    std::function<void()> check = [&] {
        if (!done()) {
            QTimer::singleShot(0, check);
            return;
        }
        edit.viewport()->repaint();
        painted = true;
        loop.quit();
    };
    QTimer::singleShot(0, [&] {
        probe.start();
        total.start();
        cpuStart = threadCpuNs();
        load();
        QTimer::singleShot(0, check);
    });
    loop.exec();
    run.totalMs = double(threadCpuNs() - cpuStart) / 1e6;
    run.wallMs = double(total.nsecsElapsed()) / 1e6;
    std::tie(run.stallMs, run.stallWallMs) = probe.stop();
    benchmark::DoNotOptimize(painted);

    const qint64 resizeStart = threadCpuNs();
    edit.resize(700, 500);
    edit.viewport()->repaint();
    run.resizeMs = double(threadCpuNs() - resizeStart) / 1e6;
    return run;
}

std::map<std::string, double>& bareTotals()
{
    static std::map<std::string, double> totals;
    return totals;
}

void report(benchmark::State& state, const std::vector<Run>& runs, const std::string& text, bool bare)
{
    double total = 0, stall = 0, resize = 0, wall = 0, stallWall = 0;
    for (const Run& r : runs) {
        total += r.totalMs;
        wall += r.wallMs;
        stall = std::max(stall, r.stallMs);
        stallWall = std::max(stallWall, r.stallWallMs);
        resize = std::max(resize, r.resizeMs);
    }
    const double mean = total / double(runs.size());
    state.counters["stall_ms"] = stall;
    state.counters["resize_ms"] = resize;
    state.counters["wall_ms"] = wall / double(runs.size());
    state.counters["stall_wall_ms"] = stallWall;
    if (bare)
        bareTotals()[text] = mean;
    else if (bareTotals().count(text))
        state.counters["vs_bare"] = mean / bareTotals()[text];
}

void runBare(benchmark::State& state, const QString& text, const std::string& name)
{
    std::vector<Run> runs;
    for (auto _ : state) {
        QPlainTextEdit edit;
        setUpPane(edit);
        const Run r = measure(edit, [&] { edit.setPlainText(text); }, [] { return true; });
        state.SetIterationTime(r.totalMs / 1e3);
        runs.push_back(r);
    }
    report(state, runs, name, true);
}

void runPane(benchmark::State& state, const QString& text, const std::string& name)
{
    std::vector<Run> runs;
    for (auto _ : state) {
        ZVSlicedTextEdit edit;
        setUpPane(edit);
        const Run r = measure(edit, [&] { edit.replaceText(text); }, [&] { return !edit.isLoading(); });
        state.SetIterationTime(r.totalMs / 1e3);
        runs.push_back(r);
    }
    report(state, runs, name, false);
}

void BM_BareHexDump(benchmark::State& state) { runBare(state, hexDump(), "hex"); }
void BM_PaneHexDump(benchmark::State& state) { runPane(state, hexDump(), "hex"); }
void BM_BareLongLine(benchmark::State& state) { runBare(state, longLine(), "line"); }
void BM_PaneLongLine(benchmark::State& state) { runPane(state, longLine(), "line"); }

BENCHMARK(BM_BareHexDump)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneHexDump)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLongLine)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneLongLine)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return zd::bench::runWidgetBenchmarks(argc, argv);
}
