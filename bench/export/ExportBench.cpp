// Run beside its baselines, in one run: BM_ExportHAR (the exporter writing the file) against
// BM_BareSerialize (the same document, built beforehand, through QJsonDocument::toJson and written
// to a file) and BM_BareBuildAndSerialize (the document built and serialized in one piece); and
// BM_ExportHARListRecords, the same export of the records as a list reply's text makes them
// (their header texts read again from that text when asked for), against BM_ExportHAR.
// "peak_heap" is the most heap in use during one iteration beyond what was in use before it;
// "output" is the size of the file written.

#include "../common/HeapAccounting.h"
#include "engine/export/ZVHARExporter.h"
#include "tools/enginesim/traffic/TrafficGenerator.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>

namespace {

constexpr int kConnections = 5000;

struct Data {
    QList<ZVTunnelInfoPtr> tunnels;
    QList<ZVTunnelInfoPtr> listTunnels;  // the same, read from each element's text
    ZVCapturedBodies bodies;
};

QByteArray jsonBody(std::mt19937_64& random, int items) {
    QByteArray text = "{\"items\":[";
    for (int i = 0; i < items; ++i) {
        if (i)
            text += ',';
        text += "{\"id\":" + QByteArray::number(qulonglong(random() % 100000)) +
            ",\"name\":\"item \\\"" + QByteArray::number(i) + "\\\" caf\xc3\xa9\",\"ok\":true}";
    }
    return text + "]}\n";
}

const Data& data() {
    static const Data built = [] {
        Data d;
        zd::enginesim::TrafficGenerator generator(19, 1700000000.0);
        std::mt19937_64 random(19);
        for (int i = 0; i < kConnections; ++i) {
            zd::enginesim::TunnelShape shape;
            shape.type = 1 + int(random() % 2);
            shape.mitm = shape.type == 2;
            const QJsonObject object = generator.tunnel(shape);
            const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
            d.tunnels.append(ZVTunnelInfo::initWithJSONString(text, generator.serviceStartTime()));
            d.listTunnels.append(ZVTunnelInfo::initWithJSONElement(text, generator.serviceStartTime()));
            ZVCapturedBodyPair pair;
            if (random() % 10 < 3)
                pair.request = jsonBody(random, 5 + int(random() % 20));
            switch (random() % 10) {
            case 0: {
                QByteArray binary(1024 + qsizetype(random() % 8192), Qt::Uninitialized);
                std::generate(binary.begin(), binary.end(), [&] { return char(random()); });
                pair.response = binary;
                break;
            }
            case 1:
                pair.response = quint64(600000 + random() % 1000);
                break;
            default:
                pair.response = jsonBody(random, 10 + int(random() % 60));
                break;
            }
            d.bodies.insert(d.tunnels.last()->id_(), pair);
        }
        return d;
    }();
    return built;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
}

void report(benchmark::State& state, long long baseline, qint64 output) {
    const long long peak = zd::bench::heapPeak() - baseline;
    state.counters["peak_heap"] = double(peak);
    state.counters["output"] = double(output);
    state.counters["peak_per_output"] = double(peak) / double(output);
}

// Runs one export into a scratch file per iteration, measuring the heap it peaks at beyond what
// was in use when the iteration began.
template <typename Export>
void measure(benchmark::State& state, const char* fileName, Export exportTo) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(fileName));
    long long baseline = 0;
    for (auto _ : state) {
        baseline = zd::bench::resetHeapPeak();
        exportTo(path);
    }
    report(state, baseline, QFileInfo(path).size());
}

void BM_ExportHAR(benchmark::State& state) {
    const Data& d = data();
    measure(state, "export.har", [&](const QString& path) {
        if (!ZVHARExporter::exportTunnels(d.tunnels, d.bodies, path).isNull())
            std::abort();
    });
}
BENCHMARK(BM_ExportHAR)->Unit(benchmark::kMillisecond);

void BM_ExportHARListRecords(benchmark::State& state) {
    const Data& d = data();
    measure(state, "export.har", [&](const QString& path) {
        if (!ZVHARExporter::exportTunnels(d.listTunnels, d.bodies, path).isNull())
            std::abort();
    });
}
BENCHMARK(BM_ExportHARListRecords)->Unit(benchmark::kMillisecond);

void BM_BareSerialize(benchmark::State& state) {
    const Data& d = data();
    const QJsonDocument document(ZVHARExporter::harFromTunnelInfos(d.tunnels, d.bodies));
    measure(state, "bare.har",
            [&](const QString& path) { writeFile(path, document.toJson(QJsonDocument::Indented)); });
}
BENCHMARK(BM_BareSerialize)->Unit(benchmark::kMillisecond);

void BM_BareBuildAndSerialize(benchmark::State& state) {
    const Data& d = data();
    measure(state, "whole.har", [&](const QString& path) {
        const QJsonDocument document(ZVHARExporter::harFromTunnelInfos(d.tunnels, d.bodies));
        writeFile(path, document.toJson(QJsonDocument::Indented));
    });
}
BENCHMARK(BM_BareBuildAndSerialize)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
