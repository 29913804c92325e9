// The inspector's small tables with one very long value, as an engine may record it (a session
// cookie of 1 MiB, a JSON body with an embedded image):
//   Header  the header table (Structured) with a Cookie line among ten headers
//   Cookie  the request cookie table with that cookie among ten
//   Query   the query-parameter table with a parameter of that length
//   QueryTab the request header tab, as the inspector opens it, for a URL with a parameter of that
//           length, switched to its query parameters: the tab's three views made and filled,
//           shown and painted, as the turns from the click to the table on screen do
//   JSON    the JSON tree with a string member of that length among ten
//   Raw     the header table switched to Raw: the time is the switch and a paint; counter
//           stall_ms, the longest turn of the event loop until the raw text is loaded
// Each is run with the value whole (Long) and, as the baseline in the same run, with the value cut
// to 1,000 characters (Cut). open_ms: making the table, filling it and its first paint; the time
// (repaint) is one full repaint of the table's viewport. Both are the main thread's CPU time, so
// that other work on a busy machine does not count. On the Long rows, vs_cut is the repaint over
// the baseline's (goal: at most 2) and open_vs_cut the same for opening.

#include "bench/common/MainThreadProbe.h"
#include "bench/common/WidgetBenchMain.h"
#include "inspector/detail/ZVCookiesViewController.h"
#include "inspector/detail/ZVHeaderTableViewController.h"
#include "inspector/body/ZVJSONTreeView.h"
#include "inspector/detail/ZVQueryParamsViewController.h"
#include "inspector/detail/ZVTunnelDetailSegmentContainerView.h"
#include "inspector/detail/ZVTunnelDetailTabs.h"
#include "inspector/body/ZVSlicedTextEdit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QJsonObject>
#include <QTableView>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace {

using zdbench::threadCpuNs;

constexpr qsizetype kLong = 1 << 20;
constexpr qsizetype kCut = 1000;

// Base64-like text, as an embedded picture or a signed token is.
QString value(qsizetype length)
{
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    QString text(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i)
        text[i] = alphabet.at((i * 7 + i / 64) % alphabet.size());
    return text;
}

QString headers(const QString& cookie)
{
    QString text = QStringLiteral("Request Header:\n\nGET / HTTP/1.1\r\nHost: example.com\r\n");
    for (int i = 0; i < 8; ++i)
        text += QStringLiteral("X-Field-%1: value %1\r\n").arg(i);
    return text + QStringLiteral("Cookie: a=1; session=") + cookie + QStringLiteral("; b=2\r\n\r\n");
}

// A shown table: its widget and the view to repaint.
struct Shown {
    std::unique_ptr<QWidget> widget;
    QAbstractItemView* view = nullptr;
};

// What the inspector already holds when a table opens: the long value, and the URL and record
// that carry it.
struct Given {
    QString text;
    QString url;
    ZVTunnelInfoPtr tunnel;
};

Given given(const QString& text)
{
    const QString target = QStringLiteral("/?a=1&token=") + text + QStringLiteral("&b=2");
    const ZVTunnelInfoPtr tunnel = ZVTunnelInfo::initWithJSONObject(
        {{"id", 1}, {"type", 1}, {"host", "example.com"}, {"port", 80},
         {"headerString", QStringLiteral("GET ") + target + QStringLiteral(" HTTP/1.1\r\nHost: example.com\r\n\r\n")}},
        0);
    return {text, QStringLiteral("http://example.com") + target, tunnel};
}

Shown makeShown(const std::string& kind, const Given& input)
{
    const QString& text = input.text;
    Shown shown;
    if (kind == "header") {
        auto table = std::make_unique<ZVHeaderTableViewController>();
        table->setHeaderString(headers(text), QStringLiteral("GET http://example.com/"));
        shown.view = table->tableView();
        shown.widget = std::move(table);
    } else if (kind == "cookie") {
        auto table = std::make_unique<ZVCookiesViewController>();
        table->showRequestCookiesOnly();
        table->setRequestHeaders(headers(text));
        shown.view = table->requestTable();
        shown.widget = std::move(table);
    } else if (kind == "query") {
        auto table = std::make_unique<ZVQueryParamsViewController>();
        table->setURLString(input.url);
        shown.view = table->tableView();
        shown.widget = std::move(table);
    } else if (kind == "querytab") {
        ZVTunnelDetailTabContent content =
            ZVTunnelDetailTabs::builder(ZVTunnelDetailTab::RequestHeader)({QString(), input.tunnel});
        auto* container = static_cast<ZVTunnelDetailSegmentContainerView*>(content.view);
        container->selectSegment(1);
        shown.view = static_cast<ZVQueryParamsViewController*>(container->contentViews().at(1))->tableView();
        shown.widget.reset(container);
    } else {
        auto tree = std::make_unique<ZVJSONTreeView>();
        QJsonObject object;
        for (int i = 0; i < 9; ++i)
            object.insert(QStringLiteral("field%1").arg(i), QStringLiteral("value %1").arg(i));
        object.insert(QStringLiteral("image"), text);
        tree->setJSONObject(object);
        shown.view = tree->outlineView();
        shown.widget = std::move(tree);
    }
    shown.widget->resize(900, 400);
    shown.widget->show();
    return shown;
}

struct Figures {
    double openMs = 0;
    double repaintMs = 0;
};

std::map<std::string, Figures>& cutFigures()
{
    static std::map<std::string, Figures> figures;
    return figures;
}

void run(benchmark::State& state, const std::string& kind, bool whole)
{
    const Given input = given(value(whole ? kLong : kCut));
    Figures total;
    int n = 0;
    for (auto _ : state) {
        QApplication::processEvents();
        const qint64 openStart = threadCpuNs();
        Shown shown = makeShown(kind, input);
        QApplication::processEvents();
        shown.view->viewport()->repaint();
        const qint64 openEnd = threadCpuNs();
        const qint64 repaintStart = threadCpuNs();
        shown.view->viewport()->repaint();
        const qint64 repaintEnd = threadCpuNs();
        total.openMs += double(openEnd - openStart) / 1e6;
        total.repaintMs += double(repaintEnd - repaintStart) / 1e6;
        ++n;
        state.SetIterationTime(double(repaintEnd - repaintStart) / 1e9);
    }
    total.openMs /= n;
    total.repaintMs /= n;
    state.counters["open_ms"] = total.openMs;
    if (!whole) {
        cutFigures()[kind] = total;
        return;
    }
    const auto cut = cutFigures().find(kind);
    if (cut != cutFigures().end() && cut->second.repaintMs > 0) {
        state.counters["vs_cut"] = total.repaintMs / cut->second.repaintMs;
        state.counters["open_vs_cut"] = total.openMs / cut->second.openMs;
    }
}

void runRaw(benchmark::State& state, bool whole)
{
    const Given input = given(value(whole ? kLong : kCut));
    double switchMs = 0, stallMs = 0;
    int n = 0;
    for (auto _ : state) {
        Shown shown = makeShown("header", input);
        auto* table = static_cast<ZVHeaderTableViewController*>(shown.widget.get());
        QApplication::processEvents();
        zdbench::StallProbe probe;
        probe.start();
        const qint64 start = threadCpuNs();
        table->setMode(1);
        table->rawTextView()->viewport()->repaint();
        const qint64 end = threadCpuNs();
        while (table->rawTextView()->isLoading())
            QApplication::processEvents();
        stallMs = std::max(stallMs, probe.stop().first);
        switchMs += double(end - start) / 1e6;
        ++n;
        state.SetIterationTime(double(end - start) / 1e9);
    }
    state.counters["stall_ms"] = stallMs;
    if (!whole) {
        cutFigures()["raw"] = {0, switchMs / n};
        return;
    }
    const auto cut = cutFigures().find("raw");
    if (cut != cutFigures().end() && cut->second.repaintMs > 0)
        state.counters["vs_cut"] = switchMs / n / cut->second.repaintMs;
}

void BM_HeaderCut(benchmark::State& state) { run(state, "header", false); }
void BM_HeaderLong(benchmark::State& state) { run(state, "header", true); }
void BM_CookieCut(benchmark::State& state) { run(state, "cookie", false); }
void BM_CookieLong(benchmark::State& state) { run(state, "cookie", true); }
void BM_QueryCut(benchmark::State& state) { run(state, "query", false); }
void BM_QueryLong(benchmark::State& state) { run(state, "query", true); }
void BM_QueryTabCut(benchmark::State& state) { run(state, "querytab", false); }
void BM_QueryTabLong(benchmark::State& state) { run(state, "querytab", true); }
void BM_JSONCut(benchmark::State& state) { run(state, "json", false); }
void BM_JSONLong(benchmark::State& state) { run(state, "json", true); }
void BM_RawCut(benchmark::State& state) { runRaw(state, false); }
void BM_RawLong(benchmark::State& state) { runRaw(state, true); }

// The baseline of each pair runs first: the long row's ratios read its figures.
BENCHMARK(BM_HeaderCut)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeaderLong)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CookieCut)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CookieLong)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryCut)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryLong)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryTabCut)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryTabLong)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JSONCut)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JSONLong)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawCut)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawLong)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return zd::bench::runWidgetBenchmarks(argc, argv);
}
