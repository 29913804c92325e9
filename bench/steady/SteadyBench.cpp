// Live traffic in steady state, each beside its baseline in the same run. The simulated engine
// keeps 3,000 connections live with its usual churn (20 close and 20 open a tick, every third one
// carries more bytes); one tick is one live-list frame, from the socket's bytes to the connection
// table model's pass (rows 0-36 on screen).
//   BM_SteadyTickTree   the baseline, as replies were read before: the frame decoded and parsed
//                       into a tree, every element made a new record from the tree
//   BM_SteadyTickText   the frame read as text: the packet's own members only, the list split
//                       into its elements' texts, an unchanged element keeping its record, a
//                       changed one read in one pass
// Both run the delivering side on a queue of its own, as the program does, and report the
// process's CPU over all threads (the freeing of replaced records included): cpu_ms per tick and
// cpu_s_per_minute at one tick a second; main_ms and main_max_ms, the main thread's share (list
// swap, sidebar rows, notifications and the table pass), in wall time, and main_cpu_ms, its CPU
// time, which a loaded machine does not stretch; deliver_cpu_ms, the delivering queue's CPU time
// (the frame read into the list's records); new_records per tick.
//   BM_RecentRecordBytes/0|1   heap bytes per Recent record, 5,000 of them from one history
//                              reply: 0 the tree's records (the baseline), 1 the text's.

#include "bench/ProcesserBenchSupport.h"
#include "engine/processer/ZVComMessage.h"
#include "engine/processer/ZVDataProcesser.h"
#include "inspector/list/ZVTunnelTableModel.h"
#include "link/client/YKComPacket.h"
#include "link/client/YKStrictBase64.h"
#include "platform/NotificationCenter.h"
#include "platform/Queue.h"
#include "tools/enginesim/live/LiveEngine.h"
#include "tools/enginesim/traffic/TrafficGenerator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSet>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>

namespace {

constexpr int kLive = 3000;
constexpr int kChurn = 20;
constexpr int kWarmUp = 2;
constexpr int kTicks = 20;
constexpr double kServiceStart = 1700000000.0;

QByteArray frameOf(quint64 cmd, const QJsonObject& data) {
    YKComPacket packet = YKComPacket::initWithId(0);
    packet.setCmd(cmd);
    packet.setData(data);
    return packet.toData().value_or(QByteArray());
}

// The live-list frames of consecutive ticks.
const QList<QByteArray>& liveFrames() {
    static const QList<QByteArray> frames = [] {
        zd::enginesim::LiveEngineConfig config;
        config.openTarget = kLive;
        config.churnPerTick = kChurn;
        config.initialHistory = 0;
        config.replyBudget = qint64(1) << 30;
        zd::enginesim::LiveEngine engine(config);
        QList<QByteArray> list;
        for (int i = 0; i < kWarmUp + kTicks; ++i) {
            engine.tick();
            list.append(frameOf(7, engine.reply(7, {})->data));
        }
        return list;
    }();
    return frames;
}

std::shared_ptr<ZVDataProcesser> preparedProcesser() { return zdbench::preparedProcesser(kServiceStart); }

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

using zdbench::cpuSeconds;

// How replies were read before: the whole frame into a tree, the data handed on as an object.
void deliverAsTree(ZVDataProcesser& p, const QByteArray& frame) {
    const std::optional<QByteArray> json = YKStrictBase64::decode(QByteArrayView(frame).first(frame.size() - 2));
    const QJsonObject packet = QJsonDocument::fromJson(json.value_or(QByteArray())).object();
    p.processPacket(ZVComMessage::messageWithCommand(packet.value("t").toInteger(), 0, 1, std::nullopt,
                                                     packet.value("d").toObject()));
}

void deliverAsText(ZVDataProcesser& p, const QByteArray& frame) {
    if (const std::optional<YKComPacket> packet = YKComPacket::initWithData(frame))
        p.transportDidReceivePacket(*packet);
}

using Deliver = void (*)(ZVDataProcesser&, const QByteArray&);

void runSteady(benchmark::State& state, Deliver deliver) {
    const QList<QByteArray>& frames = liveFrames();
    auto p = preparedProcesser();
    ZVTunnelTableModel model;
    const zd::QueuePtr delivering = zd::Queue::serial(QStringLiteral("bench.delivering"));
    int applied = 0;
    zd::ObserverToken token = zd::NotificationCenter::defaultCenter().addObserver(
        kZQCurrentTunnelRefreshed, nullptr, [&](const zd::Notification&) { ++applied; });
    qsizetype next = 0;
    QSet<const ZVTunnelInfo*> shown;
    qint64 newRecords = 0;
    double mainMs = 0, mainMaxMs = 0, mainCpuMs = 0, deliverCpuMs = 0;
    auto tick = [&]() {
        const QByteArray& frame = frames.at(next++);
        const int before = applied;
        delivering->sync([&] {
            const double before = threadCpuMs();
            deliver(*p, frame);
            deliverCpuMs += threadCpuMs() - before;
        });
        QElapsedTimer main;
        main.start();
        const double mainCpuBefore = threadCpuMs();
        while (applied == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        model.applyRows(p->currentTunnelInfos(), 0, 36);
        const double ms = double(main.nsecsElapsed()) / 1e6;
        mainCpuMs += threadCpuMs() - mainCpuBefore;
        QSet<const ZVTunnelInfo*> now;
        for (const ZVTunnelInfoPtr& record : model.rows())
            now.insert(record.get());
        return std::pair{ms, now};
    };
    for (int i = 0; i < kWarmUp; ++i)
        shown = tick().second;
    mainCpuMs = 0;
    deliverCpuMs = 0;
    const double cpuBefore = cpuSeconds();
    for (auto _ : state) {
        auto [ms, now] = tick();
        mainMs += ms;
        mainMaxMs = std::max(mainMaxMs, ms);
        for (const ZVTunnelInfo* record : std::as_const(now))
            newRecords += shown.contains(record) ? 0 : 1;
        shown = std::move(now);
    }
    // Let the freeing queued off the main thread finish inside the measure.
    zd::Queue::globalUtility()->sync([] {});
    const double cpu = (cpuSeconds() - cpuBefore) / double(state.iterations());
    state.counters["cpu_ms"] = cpu * 1000;
    state.counters["cpu_s_per_minute"] = cpu * 60;
    state.counters["main_ms"] = mainMs / double(state.iterations());
    state.counters["main_max_ms"] = mainMaxMs;
    state.counters["main_cpu_ms"] = mainCpuMs / double(state.iterations());
    state.counters["deliver_cpu_ms"] = deliverCpuMs / double(state.iterations());
    state.counters["new_records"] = double(newRecords) / double(state.iterations());
    if (model.rowCount() < kLive)
        state.SkipWithError("the live list was not shown");
}

void BM_SteadyTickTree(benchmark::State& state) { runSteady(state, deliverAsTree); }
BENCHMARK(BM_SteadyTickTree)->Iterations(kTicks)->Unit(benchmark::kMillisecond);

void BM_SteadyTickText(benchmark::State& state) { runSteady(state, deliverAsText); }
BENCHMARK(BM_SteadyTickText)->Iterations(kTicks)->Unit(benchmark::kMillisecond);

void BM_RecentRecordBytes(benchmark::State& state) {
    constexpr int kRecords = 5000;
    zd::enginesim::TrafficGenerator generator(2024, kServiceStart);
    // Two pages, each well inside the frame limit.
    QList<QByteArray> frames;
    for (int page = 0; page < 2; ++page)
        frames.append(frameOf(8, QJsonObject{{"has_more", false}, {"tunnels", generator.tunnels(kRecords / 2)}}));
    const Deliver deliver = state.range(0) == 0 ? deliverAsTree : deliverAsText;
    double perRecord = 0;
    // The reading's buffers are the thread's own and kept; they are made before the measure.
    deliver(*preparedProcesser(), frames.first());
    QCoreApplication::processEvents();
    for (auto _ : state) {
        auto p = preparedProcesser();
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        for (const QByteArray& frame : std::as_const(frames))
            deliver(*p, frame);
        QCoreApplication::processEvents();
        const size_t after = mallinfo2().uordblks;
        const qsizetype records = p->recentTunnelInfos().size();
        if (records == 0) {
            state.SkipWithError("the history page was not applied");
            return;
        }
        perRecord = double(after - before) / double(records);
    }
    state.counters["bytes_per_record"] = perRecord;
    state.counters["json_bytes_per_record"] = double(frames.first().size()) * 3 / 4 / (kRecords / 2);
}
BENCHMARK(BM_RecentRecordBytes)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
