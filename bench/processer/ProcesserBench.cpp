// The data processer under load, each beside its baseline in the same run:
//   BM_BareJsonParse/N     the bare JSON parse of one t=7 reply of N connections (the baseline)
//   BM_ProcessT7/N         processPacket() of the same reply, all steps on the calling thread
//   BM_ProcessT7Main/N     only the main-thread share of it (list swap, sidebar rows, posting):
//                          the parsing runs on a delivering thread outside the timed region
// N runs 750, 1500 and 3000 so that the fitted complexity shows whether any step grows faster
// than linearly with the list.
//   BM_SteadyState3000     the dashboard side of a board polling an engine (the enginesim
//                          program, a separate process) with 3,000 live connections: CPU seconds
//                          of this process per minute of polling. The minute is compressed with
//                          the time scale (0.1: ten times faster polling for 6 s, the engine
//                          ticking ten times faster too), so the figure is the CPU of one minute.
//                          lists_applied counts the live lists applied in it, disconnects the
//                          connection's ends, so that a stalled run shows as one.

#include "bench/ProcesserBenchSupport.h"
#include "engine/processer/ZVComMessage.h"
#include "engine/processer/ZVDataProcesser.h"
#include "link/devices/ZQDeviceConnection.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "tools/enginesim/traffic/TrafficGenerator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <map>
#include <thread>

namespace {

constexpr double kServiceStart = 1700000000.0;

const QByteArray& replyJson(int count) {
    static std::map<int, QByteArray> cache;
    auto it = cache.find(count);
    if (it == cache.end()) {
        zd::enginesim::TrafficGenerator generator(2024, kServiceStart);
        const QJsonObject reply{{"has_more", false}, {"tunnels", generator.tunnels(count)}};
        it = cache.emplace(count, QJsonDocument(reply).toJson(QJsonDocument::Compact)).first;
    }
    return it->second;
}

ZVComMessage messageOf(const QByteArray& json) {
    return ZVComMessage::messageWithCommand(7, 1, 1, std::nullopt, QJsonDocument::fromJson(json).object());
}

std::shared_ptr<ZVDataProcesser> preparedProcesser() { return zdbench::preparedProcesser(kServiceStart); }

using zdbench::cpuSeconds;

void BM_BareJsonParse(benchmark::State& state) {
    const QByteArray& json = replyJson(int(state.range(0)));
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(json);
        benchmark::DoNotOptimize(document);
    }
    state.SetComplexityN(state.range(0));
    state.counters["frame_bytes"] = double(json.size());
}
BENCHMARK(BM_BareJsonParse)->Arg(750)->Arg(1500)->Arg(3000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ProcessT7(benchmark::State& state) {
    const ZVComMessage message = messageOf(replyJson(int(state.range(0))));
    auto p = preparedProcesser();
    for (auto _ : state) {
        // On the main thread every main step runs inline: parse, swap, rows and posting.
        p->processPacket(message);
    }
    if (p->currentTunnelInfos().size() != state.range(0))
        state.SkipWithError("the snapshot was not applied");
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ProcessT7)->Arg(750)->Arg(1500)->Arg(3000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ProcessT7Main(benchmark::State& state) {
    const ZVComMessage message = messageOf(replyJson(int(state.range(0))));
    auto p = preparedProcesser();
    std::atomic<int> applied{0};
    zd::ObserverToken token = zd::NotificationCenter::defaultCenter().addObserver(
        kZQCurrentTunnelRefreshed, nullptr, [&](const zd::Notification&) { ++applied; });
    for (auto _ : state) {
        state.PauseTiming();
        const int before = applied.load();
        std::thread delivering([&] { p->processPacket(message); });
        delivering.join();
        state.ResumeTiming();
        while (applied.load() == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ProcessT7Main)->Arg(750)->Arg(1500)->Arg(3000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_SteadyState3000(benchmark::State& state) {
    const double scale = 0.1;
    const double realSeconds = 60.0 * scale;
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    for (auto _ : state) {
        QProcess engine;
        engine.start(QStringLiteral(ZD_ENGINESIM_PATH),
                     {"--tcp", "0", "--password", "bench", "--connections", "3000", "--churn", "20",
                      "--tick-ms", QString::number(int(1000 * scale))});
        if (!engine.waitForStarted() || !engine.waitForReadyRead(20000)) {
            state.SkipWithError("enginesim did not start");
            return;
        }
        const auto match = QRegularExpression(R"(tcp [^:]+:(\d+))").match(QString::fromUtf8(engine.readLine()));
        zd::ScopedTimeScale faster(scale);
        auto p = ZVDataProcesser::create();
        std::atomic<int> disconnects{0};
        p->setDisconnectBlock([&disconnects](const std::optional<QString>&) { ++disconnects; });
        auto device = ZQDeviceConnection::connectionToHost("127.0.0.1", match.captured(1).toLongLong(), "bench");
        p->connectWith(device);
        QElapsedTimer wait;
        wait.start();
        while (p->currentTunnelInfos().isEmpty() && wait.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        p->reloadRecentRecord();
        int lists = 0;
        zd::ObserverToken counting = zd::NotificationCenter::defaultCenter().addObserver(
            kZQCurrentTunnelRefreshed, nullptr, [&](const zd::Notification&) { ++lists; });
        const double cpuBefore = cpuSeconds();
        const double mainBefore = cpuSeconds(RUSAGE_THREAD);
        QElapsedTimer run;
        run.start();
        // The main thread sleeps in its event loop between events, as the program's would.
        QEventLoop loop;
        QTimer::singleShot(int(realSeconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = cpuSeconds() - cpuBefore;
        const double mainCpu = cpuSeconds(RUSAGE_THREAD) - mainBefore;
        state.SetIterationTime(double(run.elapsed()) / 1000.0);
        state.counters["cpu_s_per_minute"] = cpu * (60.0 / (realSeconds / scale));
        state.counters["main_cpu_s_per_minute"] = mainCpu * (60.0 / (realSeconds / scale));
        state.counters["live_connections"] = double(p->currentTunnelInfos().size());
        state.counters["lists_applied"] = lists;
        state.counters["disconnects"] = disconnects.load();
        state.counters["recent_connections"] = double(p->recentTunnelInfos().size());
        p->disconnect();
        engine.kill();
        engine.waitForFinished();
    }
}
BENCHMARK(BM_SteadyState3000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
