// Run beside its baseline: BM_SidebarRecount (the sidebar's count of 5,000 records from 300
// clients, locality worked out afresh) and BM_SidebarRecountKeptLocality (as the sidebar runs it
// every second, with the locality answers of the count before) against BM_BareHashCount (one QHash increment per record by its
// filter key, nothing else).

#include "board/ZVSectionCounts.h"
#include "engine/model/ZVTunnelInfo.h"

#include <QHash>
#include <QJsonObject>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

constexpr int kRecords = 5000;
constexpr int kClients = 300;

// 200 local processes and 100 remote hosts; each record keeps its client's run for a few
// records, as connections of one client arrive together.
const QList<ZVTunnelInfoPtr>& records()
{
    static const QList<ZVTunnelInfoPtr> list = [] {
        QList<ZVTunnelInfoPtr> out;
        out.reserve(kRecords);
        for (int i = 0; i < kRecords; ++i) {
            const int client = (i / 3 * 7) % kClients;
            const bool local = client < 200;
            const QString host = local ? QStringLiteral("10.0.0.%1").arg(1 + client % 4)
                                       : QStringLiteral("172.16.%1.%2").arg(client / 250).arg(client % 250);
            const QString bundle = local ? QStringLiteral("com.example.app%1").arg(client) : QString();
            QJsonObject o{{"id", i + 1}, {"fromHost", host}, {"bundleIdentifier", bundle},
                          {"processName", QStringLiteral("App %1").arg(client)}, {"host", "example.com"}};
            ZVTunnelInfoPtr t = ZVTunnelInfo::initWithJSONObject(o, 0);
            t->setFilterKey(local ? bundle : host);
            out << t;
        }
        return out;
    }();
    return list;
}

const QStringList kAddresses{QStringLiteral("127.0.0.1"), QStringLiteral("::1"), QStringLiteral("10.0.0.1"),
                             QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.3"), QStringLiteral("10.0.0.4")};

void BM_BareHashCount(benchmark::State& state)
{
    const QList<ZVTunnelInfoPtr>& list = records();
    for (auto _ : state) {
        QHash<QString, qint64> counts;
        for (const ZVTunnelInfoPtr& t : list)
            ++counts[t->filterKey()];
        benchmark::DoNotOptimize(counts);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * list.size());
}
BENCHMARK(BM_BareHashCount)->Unit(benchmark::kMicrosecond);

void BM_SidebarRecount(benchmark::State& state)
{
    const QList<ZVTunnelInfoPtr>& list = records();
    const std::optional<QList<ZVTunnelInfoPtr>> tunnels(list);
    for (auto _ : state) {
        ZVSectionCounts counts = ZVSectionCounts::count(tunnels, kAddresses);
        benchmark::DoNotOptimize(counts);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * list.size());
    const ZVSectionCounts check = ZVSectionCounts::count(tunnels, kAddresses);
    state.counters["clients"] = double(check.local.size() + check.remote.size());
}
BENCHMARK(BM_SidebarRecount)->Unit(benchmark::kMicrosecond);

// As the sidebar recounts once a second: the answers for the client addresses kept from the
// count before.
void BM_SidebarRecountKeptLocality(benchmark::State& state)
{
    const std::optional<QList<ZVTunnelInfoPtr>> tunnels(records());
    ZVLocalityCache locality;
    locality.setAddresses(kAddresses);
    for (auto _ : state) {
        ZVSectionCounts counts = ZVSectionCounts::count(tunnels, locality);
        benchmark::DoNotOptimize(counts);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * tunnels->size());
}
BENCHMARK(BM_SidebarRecountKeptLocality)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
