// BM_MenuExportHAR: "Export All as HAR..." chosen from the connection table's menu over 5,000
// closed connections of the simulated engine, read into the board's recent list page by page (the
// live list comes in one reply, which the protocol's frame limit cuts short of 5,000): the save
// sheet confirmed, every body fetched from the engine through the real processer and client and
// decoded by the body decoder service, the file written off the main thread. The engine runs as a
// process of its own, so that its memory does not count as the board's. Beside it,
// BM_ExporterAlone: the HAR exporter writing the same rows with the same bodies, gathered
// beforehand, on the calling thread.
//
// "stall_ms" is the longest the main thread went without serving its event loop (a 2 ms timer's
// longest late tick) from the Save button to the file written; "stall_cpu_ms" the most CPU time
// the main thread spent between two ticks (the wall-clock figure less the waits for a core on a
// busy machine); "sheet_stall_ms" and "sheet_stall_cpu_ms" the same from the menu choice while
// the save sheet opens and shows; "peak_heap" the most heap in use, all threads together, beyond
// what was in use before the menu choice; "store_growth" how much the board's body store (a
// bounded cache that outlives the export) grew; "peak_rss" the kernel's resident high-water mark
// beyond what was resident before, for comparison; "output" the size of the file; "bodies" the
// bodies the file holds.

#include "../common/HeapAccounting.h"
#include "../common/MainThreadProbe.h"
#include "../common/ViewBenchSupport.h"

#include "engine/decoded/ZVDecoderClient.h"
#include "engine/export/ZVCapturedBodyLoader.h"
#include "engine/export/ZVHARExporter.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "inspector/list/ZVBaseTunnelListViewController.h"
#include "inspector/menu/ZVTunnelExport.h"
#include "inspector/menu/ZVTunnelListMenu.h"
#include "link/devices/ZQDeviceConnection.h"

#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>

namespace {

constexpr int kRows = 5000;
const QString kPassword = QStringLiteral("bench-secret");

// Resident memory of this process in bytes: now, or the high-water mark since the last reset.
qint64 residentBytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(strlen(field))).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

void resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The longest gap between the ticks of a 2 ms timer on the main thread, beyond its interval, by
// the wall clock and by the main thread's own CPU time (which leaves out the time the thread
// waited for a core on a busy machine).
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = double(m_clock.nsecsElapsed()) / 1e6;
            const double cpu = double(zdbench::threadCpuNs()) / 1e6;
            m_longest = std::max(m_longest, now - m_last - 2.0);
            m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
            m_last = now;
            m_lastCpu = cpu;
        });
        m_clock.start();
        m_lastCpu = double(zdbench::threadCpuNs()) / 1e6;
        m_timer.start();
    }
    double longestMs() const { return std::max(0.0, m_longest); }
    double longestCpuMs() const { return m_longestCpu; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    double m_lastCpu = 0;
    double m_longest = 0;
    double m_longestCpu = 0;
};

struct Board {
    std::unique_ptr<QProcess> engine;
    QString idString;
    std::shared_ptr<ZVDataProcesser> processer;
    std::unique_ptr<ZVBaseTunnelListViewController> list;
    QString error;
};

std::unique_ptr<Board> g_board;

Board& board()
{
    if (g_board)
        return *g_board;
    g_board = std::make_unique<Board>();
    {
        Board& b = *g_board;
        // Bodies are kept only as the decoder service gives them back; without it none would be.
        ZVDecoderClient::setServiceName(ZVDecoderClient::defaultServiceName());
        b.engine = std::make_unique<QProcess>();
        b.engine->start(QStringLiteral(ZD_ENGINESIM_PATH),
                        {QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--password"), kPassword,
                         QStringLiteral("--connections"), QStringLiteral("0"), QStringLiteral("--churn"),
                         QStringLiteral("0"), QStringLiteral("--history"), QString::number(kRows)});
        if (!b.engine->waitForStarted() || !b.engine->waitForReadyRead(60000)) {
            b.error = QStringLiteral("the simulated engine does not start");
            return *g_board;
        }
        const QRegularExpressionMatch listening =
            QRegularExpression(QStringLiteral(R"(tcp [^:]+:(\d+))")).match(QString::fromUtf8(b.engine->readLine()));
        if (!listening.hasMatch()) {
            b.error = QStringLiteral("the simulated engine does not listen");
            return *g_board;
        }
        const quint16 port = listening.captured(1).toUShort();
        b.idString = QStringLiteral("REM127.0.0.1:%1@%2").arg(port).arg(kPassword);
        b.processer = ZVDataManager::bindProcesserId(b.idString);
        b.processer->setUpdatesPaused(true);
        b.processer->connectWith(
            ZQDeviceConnection::connectionToHost(QStringLiteral("127.0.0.1"), port, kPassword));
        QElapsedTimer wait;
        wait.start();
        const auto waitFor = [&wait](const std::function<bool()>& done) {
            while (!done() && wait.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            return done();
        };
        if (!waitFor([&] { return b.processer->connectStatus() == ZVDataProcesser::StatusConnected; })) {
            b.error = QStringLiteral("the board does not connect");
            return *g_board;
        }
        // The board reads the newest page itself on connecting; older pages come one at a time.
        const auto recent = [&b] { return b.processer->recentTunnelInfos().size(); };
        while (recent() < kRows) {
            const qsizetype had = recent();
            if (had == 0)
                b.processer->reloadRecentRecord();
            else
                b.processer->loadMoreRecentRecord();
            if (!waitFor([&] { return recent() > had; }))
                break;
        }
        if (recent() < kRows) {
            b.error = QStringLiteral("the engine sent %1 connections").arg(recent());
            return *g_board;
        }
        b.list = std::make_unique<ZVBaseTunnelListViewController>();
        b.list->setIdString(b.idString);
        b.list->resize(1300, 900);
        b.list->loadViewIfNeeded();
        b.list->show();
        b.list->refillRows(b.processer->recentTunnelInfos());
        waitFor([&] { return b.list->tableModel()->rowCount() == recent(); });
    }
    return *g_board;
}

void BM_MenuExportHAR(benchmark::State& state)
{
    Board& b = board();
    if (!b.error.isEmpty()) {
        state.SkipWithError(qPrintable(b.error));
        return;
    }
    QTemporaryDir dir;
    ZVTunnelExport* exporter = b.list->listMenu()->exporter();
    double sheetStall = 0;
    double sheetStallCpu = 0;
    double stall = 0;
    double stallCpu = 0;
    qint64 peakRss = 0;
    long long peakHeap = 0;
    qint64 storeGrowth = 0;
    for (auto _ : state) {
        QFile::remove(dir.filePath(QStringLiteral("session.har")));
        const qint64 before = residentBytes("VmRSS:");
        const qint64 storeBefore = b.processer->dumpManager().totalBytes();
        resetPeakResident();
        const long long heapBefore = zd::bench::resetHeapPeak();
        StallMeter meter;
        QTableView* table = b.list->tableView();
        b.list->listMenu()->menuNeedsUpdate(table->visualRect(b.list->tableModel()->index(0, 1)).center());
        b.list->listMenu()->exportAllHAR();
        QFileDialog* sheet = exporter->saveSheet();
        {
            // The sheet shows and the window serves its events before the Save button is
            // pressed, as with a user, who needs a moment to read it.
            QEventLoop reading;
            QTimer::singleShot(300, &reading, &QEventLoop::quit);
            reading.exec();
        }
        QEventLoop loop;
        std::optional<zd::Error> result;
        QObject::connect(exporter, &ZVTunnelExport::exportWritten, &loop,
                         [&](const QString&, const zd::Error& error) {
                             result = error;
                             loop.quit();
                         });
        sheet->setDirectory(dir.path());
        sheet->selectFile(QStringLiteral("session.har"));
        sheetStall = std::max(sheetStall, meter.longestMs());
        sheetStallCpu = std::max(sheetStallCpu, meter.longestCpuMs());
        StallMeter exportMeter;
        static_cast<QDialog*>(sheet)->accept(); // as the Save button does
        loop.exec();
        stall = std::max(stall, exportMeter.longestMs());
        stallCpu = std::max(stallCpu, exportMeter.longestCpuMs());
        peakRss = std::max(peakRss, residentBytes("VmHWM:") - before);
        peakHeap = std::max(peakHeap, zd::bench::heapPeak() - heapBefore);
        storeGrowth = std::max(storeGrowth, b.processer->dumpManager().totalBytes() - storeBefore);
        if (!result || *result) {
            state.SkipWithError("the export failed");
            return;
        }
    }
    const qint64 output = QFileInfo(dir.filePath(QStringLiteral("session.har"))).size();
    state.counters["rows"] = double(b.list->tableModel()->rowCount());
    state.counters["sheet_stall_ms"] = sheetStall;
    state.counters["sheet_stall_cpu_ms"] = sheetStallCpu;
    state.counters["stall_ms"] = stall;
    state.counters["stall_cpu_ms"] = stallCpu;
    state.counters["peak_heap"] = double(peakHeap);
    state.counters["store_growth"] = double(storeGrowth);
    state.counters["peak_rss"] = double(peakRss);
    state.counters["output"] = double(output);
    state.counters["peak_per_output"] = double(peakHeap) / double(std::max<qint64>(1, output));
}
BENCHMARK(BM_MenuExportHAR)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ExporterAlone(benchmark::State& state)
{
    Board& b = board();
    if (!b.error.isEmpty()) {
        state.SkipWithError(qPrintable(b.error));
        return;
    }
    const QList<ZVTunnelInfoPtr> rows = b.list->tableModel()->rows();
    const auto loader = ZVCapturedBodyLoader::initWithProcesserId(b.idString);
    loader->setMaximumBodyLength(ZVHARExporter::maximumBodyLength());
    loader->setMaximumTotalLength(ZVHARExporter::maximumTotalBodyLength());
    std::optional<ZVCapturedBodies> bodies;
    QEventLoop loop;
    loader->loadBodiesOfTunnels(rows, true, true, {}, [&](const ZVCapturedBodies& got) {
        bodies = got;
        loop.quit();
    });
    loop.exec();
    qsizetype kept = 0;
    for (const ZVCapturedBodyPair& pair : std::as_const(*bodies))
        kept += (zv_capturedBytes(pair.request) ? 1 : 0) + (zv_capturedBytes(pair.response) ? 1 : 0);
    if (kept == 0) {
        state.SkipWithError("no body was gathered");
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("alone.har"));
    long long peak = 0;
    for (auto _ : state) {
        const long long before = zd::bench::resetHeapPeak();
        if (ZVHARExporter::exportTunnels(rows, *bodies, path)) {
            state.SkipWithError("the export failed");
            return;
        }
        peak = std::max(peak, zd::bench::heapPeak() - before);
    }
    const qint64 output = QFileInfo(path).size();
    state.counters["bodies"] = double(kept);
    state.counters["peak_heap"] = double(peak);
    state.counters["output"] = double(output);
    state.counters["peak_per_output"] = double(peak) / double(std::max<qint64>(1, output));
}
BENCHMARK(BM_ExporterAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The board goes while the application still runs: its widgets and sockets need it.
    return zd::bench::runBenchmarks(argc, argv, ZD_BENCH_SCREEN, [] {
        if (!g_board)
            return;
        g_board->list.reset();
        g_board->processer.reset();
        ZVDataManager::removeId(g_board->idString);
        if (g_board->engine) {
            g_board->engine->kill();
            g_board->engine->waitForFinished();
        }
        g_board.reset();
    });
}
