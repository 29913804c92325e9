// The inspector's body view on four large bodies, each stored in a board's body store and
// decoded by the real decoder service beside the executable:
//   hex    1 MiB of binary: the Hex format, dumped on a worker
//   pretty 2 MiB of indented JSON text (text/plain): the decoder reads it as JSON; the view is
//          set to the Text format first, so it shows the pretty-printed text, not the tree
//   line   a 2 MiB single line (text/plain)
//   blob   32 MiB: the decoder refuses it, the view shows the hex dump of its first 1 MiB
//   array  a 1.8 MB JSON array of 150,000 small objects (application/json; 450,000 lines once
//          pretty-printed), in each format: Text (the pretty text), JSON (the tree, as far as the
//          decoder keeps it) and Hex
// BM_Bare* shows the same final text with QPlainTextEdit::setPlainText in a pane alike; BM_View*
// makes a body view, sets its connection and runs until the body is drawn. Times are main-thread
// CPU time (manual time is the total); the event loop is probed every millisecond, so the main
// thread sleeps while the view waits for other threads. Counters: stall_ms (longest time the
// event loop was kept from running), resize_ms (narrowing by 100 points and painting), on the
// baseline view_vs_bare (the view's total over the baseline's, same text, same run), and on the
// view view_mb (heap the view added while shown, from mallinfo2),
// kept_mb (heap still held once it was dropped, as when the tab changes, and its worker had
// time to free what it hands over), drop_ms (main-thread time of dropping the view) and rss_mb
// (resident memory added while shown, for comparison; the allocator keeps freed pages).

#include "bench/common/MainThreadProbe.h"
#include "engine/decoded/ZVDecoderClient.h"
#include "engine/localization/ZVLocalization.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "inspector/body/ZVSlicedTextEdit.h"
#include "inspector/body/ZVTunnelDetailDataView.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QThread>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace {

using zdbench::StallProbe;
using zdbench::threadCpuNs;

const QString kBoard = QStringLiteral("BENCH-BODY");

struct Body {
    QByteArray bytes;
    QByteArray contentType;
};

QByteArray randomBytes(qsizetype length)
{
    QByteArray data(length, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& c : data)
        c = char(0x80 | generator.bounded(128)); // never UTF-8 text
    return data;
}

const Body& body(const std::string& name)
{
    static const std::map<std::string, Body> bodies = [] {
        std::map<std::string, Body> m;
        m["hex"] = {randomBytes(1 << 20), "application/octet-stream"};
        QByteArray pretty = "[\n";
        while (pretty.size() < (2 << 20) - 200)
            pretty += "  {\n    \"key\" : \"v0123456789\",\n    \"n\" : 12345,\n    \"a\" : [\n      1,\n      2\n    ]\n  },\n";
        pretty += "  {}\n]\n";
        m["pretty"] = {pretty, "text/plain"};
        QByteArray line;
        while (line.size() < (2 << 20))
            line += "{\"k\":\"v0123456789\",\"n\":12345,\"a\":[1,2,3]},";
        line.truncate(2 << 20);
        m["line"] = {line, "text/plain"};
        m["blob"] = {randomBytes(32 << 20), "application/octet-stream"};
        QByteArray array = "[";
        for (int i = 0; i < 150000; ++i)
            array += i == 0 ? "{\"n\":12345}" : ",{\"n\":12345}";
        array += "]";
        m["array"] = {array, "application/json"};
        return m;
    }();
    return bodies.at(name);
}

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields.at(1).toLongLong()) * 4096.0 / 1048576.0 : 0;
}

double heapMb()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1048576.0;
}

// Lets the main loop and the workers run until the heap stops shrinking (at most about 2 s).
double settledHeapMb()
{
    double last = heapMb();
    for (int stable = 0, round = 0; stable < 5 && round < 200; ++round) {
        QApplication::processEvents();
        QThread::msleep(10);
        const double now = heapMb();
        stable = now < last - 0.01 ? 0 : stable + 1;
        last = now;
    }
    return last;
}

ZVTunnelInfoPtr record(qint64 id, const QByteArray& contentType)
{
    return ZVTunnelInfo::initWithJSONObject(
        QJsonObject{{"id", id}, {"type", 1}, {"host", "example.com"}, {"port", 80}, {"t_start", 10.0},
                    {"t_end", 12.0}, {"closeReason", 2}, {"hasReceive", true},
                    {"responseHeader", QStringLiteral("HTTP/1.1 200 OK\r\nContent-Type: %1\r\n\r\n")
                                           .arg(QString::fromLatin1(contentType))}},
        1700000000.0);
}

struct Run {
    double totalMs = 0;
    double stallMs = 0;
    double resizeMs = 0;
    double viewMb = 0;
    double keptMb = 0;
    double dropMs = 0;
    double rssMb = 0;
};

// Runs `start` in a turn of the event loop, waits for `done`, paints once more and measures.
Run measure(QWidget& widget, QWidget* painted, const std::function<void()>& start, const std::function<bool()>& done)
{
    Run run;
    // The view waits for the decoder and the hex worker: a zero-interval probe would keep the
    // main thread busy meanwhile and count that as the view's time.
    StallProbe probe(1);
    QEventLoop loop;
    qint64 cpuStart = 0;
    std::function<void()> check = [&] {
        if (!done()) {
            QTimer::singleShot(1, check);
            return;
        }
        painted->repaint();
        loop.quit();
    };
    QTimer::singleShot(0, [&] {
        probe.start();
        cpuStart = threadCpuNs();
        start();
        QTimer::singleShot(0, check);
    });
    loop.exec();
    run.totalMs = double(threadCpuNs() - cpuStart) / 1e6;
    run.stallMs = probe.stop().first;
    const qint64 resizeStart = threadCpuNs();
    widget.resize(widget.width() - 100, widget.height());
    painted->repaint();
    run.resizeMs = double(threadCpuNs() - resizeStart) / 1e6;
    return run;
}

std::map<std::string, double>& viewTotals()
{
    static std::map<std::string, double> totals;
    return totals;
}

std::map<std::string, QString>& shownTexts()
{
    static std::map<std::string, QString> texts;
    return texts;
}

void report(benchmark::State& state, const std::vector<Run>& runs, const std::string& name, bool bare)
{
    double total = 0, stall = 0, resize = 0, view = 0, kept = 0, drop = 0, rss = 0;
    for (const Run& r : runs) {
        total += r.totalMs;
        stall = std::max(stall, r.stallMs);
        resize = std::max(resize, r.resizeMs);
        view = std::max(view, r.viewMb);
        kept = std::max(kept, r.keptMb);
        drop = std::max(drop, r.dropMs);
        rss = std::max(rss, r.rssMb);
    }
    const double mean = total / double(runs.size());
    state.counters["stall_ms"] = stall;
    state.counters["resize_ms"] = resize;
    if (bare) {
        if (viewTotals().count(name))
            state.counters["view_vs_bare"] = viewTotals()[name] / mean;
        return;
    }
    viewTotals()[name] = mean;
    state.counters["view_mb"] = view;
    state.counters["kept_mb"] = kept;
    state.counters["drop_ms"] = drop;
    state.counters["rss_mb"] = rss;
}

// Stores the body under a new id, shows it in a new view until it is drawn, and drops the view.
// `shown` runs while the view shows the body.
Run showBody(const Body& b, std::optional<ZVBodyViewText::Format> format,
             const std::function<void(ZVTunnelDetailDataView&)>& shown = {})
{
    static qint64 nextId = 1;
    const auto processer = ZVDataManager::bindProcesserId(kBoard);
    const qint64 id = nextId++;
    processer->dumpManager().storeResponseData(b.bytes, id);
    const ZVTunnelInfoPtr t = record(id, b.contentType);
    const double before = settledHeapMb();
    const double residentBefore = residentMb();
    auto view = std::make_unique<ZVTunnelDetailDataView>();
    view->resize(800, 500);
    view->show();
    if (format)
        view->selectFormat(*format);
    QApplication::processEvents();
    QWidget* painted = format == ZVBodyViewText::JSON ? static_cast<QWidget*>(view.get())
                                                      : view->textView()->viewport();
    Run r = measure(*view, painted, [&] { view->setId(kBoard, t, false); }, [&] {
        return !view->isWaitingForDump() && view->storeData() && !view->isFormatting()
               && !view->textView()->isLoading();
    });
    r.viewMb = heapMb() - before;
    r.rssMb = residentMb() - residentBefore;
    if (shown)
        shown(*view);
    const qint64 dropStart = threadCpuNs();
    view.reset();
    r.dropMs = double(threadCpuNs() - dropStart) / 1e6;
    r.keptMb = settledHeapMb() - before;
    return r;
}

// The view first: its final text is what the baseline shows. `name` is the body's, `shown` the
// case's (the body in one format); `format` is the one chosen before the body comes, if any. A
// first, untimed showing takes the text, so that the copy kept for the baseline does not count as
// heap the view left behind.
void runView(benchmark::State& state, const std::string& name, const std::string& shown,
             std::optional<ZVBodyViewText::Format> format)
{
    const Body& b = body(name);
    showBody(b, format, [&](ZVTunnelDetailDataView& view) { shownTexts()[shown] = view.paneText(); });
    std::vector<Run> runs;
    for (auto _ : state) {
        const Run r = showBody(b, format);
        state.SetIterationTime(r.totalMs / 1e3);
        runs.push_back(r);
    }
    report(state, runs, shown, false);
}

void runView(benchmark::State& state, const std::string& name)
{
    runView(state, name, name, name == "pretty" ? std::optional(ZVBodyViewText::Text) : std::nullopt);
}

void runBare(benchmark::State& state, const std::string& name)
{
    std::vector<Run> runs;
    const QString text = shownTexts()[name];
    for (auto _ : state) {
        QPlainTextEdit edit;
        edit.setReadOnly(true);
        edit.setUndoRedoEnabled(false);
        edit.resize(800, 500);
        edit.show();
        QApplication::processEvents();
        const Run r = measure(edit, edit.viewport(), [&] { edit.setPlainText(text); }, [] { return true; });
        state.SetIterationTime(r.totalMs / 1e3);
        runs.push_back(r);
    }
    report(state, runs, name, true);
}

void BM_ViewHex(benchmark::State& state) { runView(state, "hex"); }
void BM_BareHex(benchmark::State& state) { runBare(state, "hex"); }
void BM_ViewPretty(benchmark::State& state) { runView(state, "pretty"); }
void BM_BarePretty(benchmark::State& state) { runBare(state, "pretty"); }
void BM_ViewLine(benchmark::State& state) { runView(state, "line"); }
void BM_BareLine(benchmark::State& state) { runBare(state, "line"); }
void BM_ViewBlob(benchmark::State& state) { runView(state, "blob"); }
void BM_BareBlob(benchmark::State& state) { runBare(state, "blob"); }
void BM_ViewArrayText(benchmark::State& state) { runView(state, "array", "array", ZVBodyViewText::Text); }
void BM_BareArray(benchmark::State& state) { runBare(state, "array"); }
void BM_ViewArrayJSON(benchmark::State& state) { runView(state, "array", "array_json", ZVBodyViewText::JSON); }
void BM_ViewArrayHex(benchmark::State& state) { runView(state, "array", "array_hex", ZVBodyViewText::Hex); }

BENCHMARK(BM_ViewHex)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareHex)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewPretty)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePretty)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewLine)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLine)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewBlob)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareBlob)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewArrayText)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareArray)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewArrayJSON)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewArrayHex)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // mallinfo2 counts the main arena and every mapped block; with a fixed threshold the large
    // buffers that workers allocate stay mapped blocks, so the heap figures see them too.
    // ZD_BENCH_DEFAULT_MALLOC=1 leaves the allocator as the program has it (a threshold that follows
    // the largest block freed): then a large block that grows is copied, as Qt's text storage is
    // while a long text loads, and the stalls are the program's.
    if (qEnvironmentVariableIsEmpty("ZD_BENCH_DEFAULT_MALLOC"))
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    QApplication app(argc, argv);
    ZVDecoderClient::setServiceName(ZVDecoderClient::defaultServiceName());
    ZVDecoderClient::setTimeout(60);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
