// Run beside its baseline: BM_ParseReply against BM_JsonOnly (the same bytes through
// QJsonDocument::fromJson alone), and BM_FilterBusy (5,000 records) against BM_ParseReply.

#include "engine/model/ZVTunnelFilter.h"
#include "engine/model/ZVTunnelInfo.h"
#include "tools/enginesim/traffic/TrafficGenerator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

// Both the generator and initWithJSONObject get this same start time, so the parsed records are
// built against the clock that generated them.
constexpr double kServiceStart = 1700000000.0;

// About the most one 4 MiB reply frame carries.
const QByteArray& replyBytes() {
    // Built once, on first use, from a fixed seed and 3,000 records, so BM_JsonOnly and
    // BM_ParseReply both read the very same bytes.
    static const QByteArray bytes = [] {
        zd::enginesim::TrafficGenerator generator(2024, kServiceStart);
        const QJsonObject reply{{"has_more", false}, {"tunnels", generator.tunnels(3000)}};
        return QJsonDocument(reply).toJson(QJsonDocument::Compact);
    }();
    return bytes;
}

QList<ZVTunnelInfoPtr> parseReply(const QByteArray& bytes) {
    // A reply that is not a JSON object, or has no "tunnels" array, gives an empty array here and
    // so an empty list.
    const QJsonArray elements = QJsonDocument::fromJson(bytes).object().value("tunnels").toArray();
    QList<ZVTunnelInfoPtr> records;
    records.reserve(elements.size());
    for (const QJsonValue& element : elements) {
        // Elements that are not objects are skipped, so the list can end up shorter than the size
        // reserved for it.
        if (element.isObject())
            records.append(ZVTunnelInfo::initWithJSONObject(element.toObject(), kServiceStart));
    }
    return records;
}

void BM_JsonOnly(benchmark::State& state) {
    const QByteArray& bytes = replyBytes();
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(document);
    }
    // Both benchmarks count the whole reply once per iteration, so their throughput figures can be
    // compared directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
    state.counters["reply_bytes"] = double(bytes.size());
}
BENCHMARK(BM_JsonOnly)->Unit(benchmark::kMillisecond);

void BM_ParseReply(benchmark::State& state) {
    const QByteArray& bytes = replyBytes();
    for (auto _ : state) {
        QList<ZVTunnelInfoPtr> records = parseReply(bytes);
        benchmark::DoNotOptimize(records);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_ParseReply)->Unit(benchmark::kMillisecond);

void BM_FilterBusy(benchmark::State& state) {
    zd::enginesim::TrafficGenerator generator(77, kServiceStart);
    // The reply is built and parsed before the timing loop, so only the filter passes are timed.
    const QByteArray bytes = QJsonDocument(QJsonObject{{"tunnels", generator.tunnels(5000)}})
                                 .toJson(QJsonDocument::Compact);
    const QList<ZVTunnelInfoPtr> records = parseReply(bytes);

    // Every criterion set, so each record goes through most tests.
    ZVTunnelFilter filter;
    filter.setMethods(ZVTunnelFilter::kMethodGET | ZVTunnelFilter::kMethodPOST | ZVTunnelFilter::kMethodCONNECT);
    filter.setStatusCodes(ZVTunnelFilter::kStatus2xx | ZVTunnelFilter::kStatus3xx | ZVTunnelFilter::kStatus4xx);
    filter.setTrafficStatuses(ZVTunnelFilter::kTrafficActive | ZVTunnelFilter::kTrafficCompleted);
    filter.setHostPattern(QStringLiteral("EXAMPLE"));
    filter.setMinDuration(0.001);
    filter.setMaxDuration(3600);
    filter.setMinSize(1);
    filter.setMaxSize(1 << 30);
    filter.setContentTypes(ZVTunnelFilter::kContentJSON | ZVTunnelFilter::kContentHTML |
                           ZVTunnelFilter::kContentText | ZVTunnelFilter::kContentBinary);
    int64_t kept = 0;
    for (auto _ : state) {
        // This is reset on each pass, so the counter reported after the loop is the number kept by
        // one pass and not a running total.
        kept = 0;
        for (const ZVTunnelInfoPtr& record : records)
            kept += filter.matchesTunnel(*record);
        benchmark::DoNotOptimize(kept);
    }
    state.counters["records"] = double(records.size());
    state.counters["kept"] = double(kept);
}
BENCHMARK(BM_FilterBusy)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
