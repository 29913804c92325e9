// BM_MenuExportHAR: "Export All as HAR..." chosen from the connection table's menu over 5,000
// connections of the simulated engine: the save sheet confirmed, every body fetched from the
// engine through the real processer and client and decoded by the body decoder service, the file
// written off the main thread. Beside it, BM_ExporterAlone: the HAR exporter writing the same rows
// with the same bodies, gathered beforehand, on the calling thread.
//
// "stall_ms" is the longest the main thread went without serving its event loop (a 2 ms timer's
// longest late tick); "peak_rss" the most resident memory beyond what was resident before the
// export (the kernel's high-water mark, reset first); "output" the size of the file.

#include "../common/ViewBenchSupport.h"

#include "engine/export/ZVCapturedBodyLoader.h"
#include "engine/export/ZVHARExporter.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "inspector/ZVBaseTunnelListViewController.h"
#include "inspector/ZVTunnelExport.h"
#include "inspector/ZVTunnelListMenu.h"
#include "link/devices/ZQDeviceConnection.h"
#include "tools/enginesim/live/LiveEngine.h"
#include "tools/enginesim/server/EngineSimServer.h"

#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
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

// The longest gap between the ticks of a 2 ms timer on the main thread, beyond its interval.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = double(m_clock.nsecsElapsed()) / 1e6;
            m_longest = std::max(m_longest, now - m_last - 2.0);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    double longestMs() const { return std::max(0.0, m_longest); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    double m_longest = 0;
};

struct Board {
    std::unique_ptr<EngineSimServer> server;
    std::unique_ptr<zd::enginesim::LiveEngine> engine;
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
        EngineSimConfig server;
        server.password = kPassword;
        zd::enginesim::LiveEngineConfig live;
        live.openTarget = kRows;
        live.churnPerTick = 0;
        live.initialHistory = 0;
        b.server = std::make_unique<EngineSimServer>(server);
        b.engine = std::make_unique<zd::enginesim::LiveEngine>(live);
        b.engine->install(*b.server);
        if (!b.server->listenTcp(QStringLiteral("127.0.0.1"), 0)) {
            b.error = QStringLiteral("the simulated engine does not listen");
            return *g_board;
        }
        b.idString = QStringLiteral("REM127.0.0.1:%1@%2").arg(b.server->tcpPort()).arg(kPassword);
        b.processer = ZVDataManager::bindProcesserId(b.idString);
        b.processer->setUpdatesPaused(true);
        b.processer->connectWith(
            ZQDeviceConnection::connectionToHost(QStringLiteral("127.0.0.1"), b.server->tcpPort(), kPassword));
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
        b.processer->refreshCurrentRecord();
        // Replies stay under the protocol's frame limit, so the engine may send fewer at once.
        if (!waitFor([&] { return b.processer->currentTunnelInfos().size() >= kRows / 2; })) {
            b.error = QStringLiteral("the engine sent %1 connections").arg(b.processer->currentTunnelInfos().size());
            return *g_board;
        }
        b.list = std::make_unique<ZVBaseTunnelListViewController>();
        b.list->setIdString(b.idString);
        b.list->resize(1300, 900);
        b.list->loadViewIfNeeded();
        b.list->show();
        b.list->refillRows(b.processer->currentTunnelInfos());
        waitFor([&] { return b.list->tableModel()->rowCount() == b.processer->currentTunnelInfos().size(); });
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
    double stall = 0;
    qint64 peak = 0;
    for (auto _ : state) {
        QFile::remove(dir.filePath(QStringLiteral("session.har")));
        const qint64 before = residentBytes("VmRSS:");
        resetPeakResident();
        StallMeter meter;
        QTableView* table = b.list->tableView();
        b.list->listMenu()->menuNeedsUpdate(table->visualRect(b.list->tableModel()->index(0, 1)).center());
        b.list->listMenu()->exportAllHAR();
        QFileDialog* sheet = exporter->saveSheet();
        QEventLoop loop;
        std::optional<zd::Error> result;
        QObject::connect(exporter, &ZVTunnelExport::exportWritten, &loop,
                         [&](const QString&, const zd::Error& error) {
                             result = error;
                             loop.quit();
                         });
        sheet->setDirectory(dir.path());
        sheet->selectFile(QStringLiteral("session.har"));
        static_cast<QDialog*>(sheet)->accept(); // as the Save button does
        loop.exec();
        stall = std::max(stall, meter.longestMs());
        peak = std::max(peak, residentBytes("VmHWM:") - before);
        if (!result || *result) {
            state.SkipWithError("the export failed");
            return;
        }
    }
    const qint64 output = QFileInfo(dir.filePath(QStringLiteral("session.har"))).size();
    state.counters["rows"] = double(b.list->tableModel()->rowCount());
    state.counters["stall_ms"] = stall;
    state.counters["peak_rss"] = double(peak);
    state.counters["output"] = double(output);
    state.counters["peak_per_output"] = double(peak) / double(std::max<qint64>(1, output));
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
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("alone.har"));
    qint64 peak = 0;
    for (auto _ : state) {
        const qint64 before = residentBytes("VmRSS:");
        resetPeakResident();
        if (ZVHARExporter::exportTunnels(rows, *bodies, path)) {
            state.SkipWithError("the export failed");
            return;
        }
        peak = std::max(peak, residentBytes("VmHWM:") - before);
    }
    const qint64 output = QFileInfo(path).size();
    state.counters["peak_rss"] = double(peak);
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
        if (g_board->engine)
            g_board->engine->stop();
        g_board.reset();
    });
}
