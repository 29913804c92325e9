// Run beside their baselines: BM_DecodeJSONResponse against BM_JqSortedBaseline (`jq -S .` over
// the same body, as a child process, timed from start to exit), and BM_DecodePNG against
// BM_ImageReaderBaseline (QImageReader alone on the same bytes). Both pairs use manual timing so
// they are measured the same way.

#include "bodydecoder/ZVBodyDecoder.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

// A seeded list of API-like records, written compact, as close to 2 MiB as whole records allow
// (the largest body the decoder parses as JSON).
const QByteArray& jsonBody()
{
    static const QByteArray body = [] {
        // A fixed seed and the fully specified mt19937 give the same body on every run, so timings
        // compare across runs.
        std::mt19937 random(2026);
        QJsonArray items;
        // `size` tracks the compact array's length: two brackets plus each item and one separator
        // byte per item.
        qsizetype size = 2; // the brackets
        while (true) {
            QJsonObject item{{"id", qint64(random() % 1000000000)},
                             {"name", QStringLiteral("user %1").arg(random() % 100000)},
                             {"url", QStringLiteral("https://api.example.test/v1/items/%1").arg(random() % 10000)},
                             {"score", double(random() % 100000) / 1000.0},
                             {"active", random() % 2 == 0},
                             {"tags", QJsonArray{"alpha", "beta"}},
                             {"meta", QJsonObject{{"created", "2026-12-17T04:00:00Z"}, {"owner", QJsonValue::Null}}}};
            // The +1 is the comma; the first item gets none, so the returned text is one byte
            // shorter than `size` and stays under the limit.
            const qsizetype itemSize = QJsonDocument(item).toJson(QJsonDocument::Compact).size() + 1;
            // Stops before the item that would cross the limit and serialises what has been
            // gathered, so the loop never appends an item it cannot keep.
            if (size + itemSize > ZVBodyDecoder::kMaximumJSONLength)
                return QJsonDocument(items).toJson(QJsonDocument::Compact);
            items.append(item);
            size += itemSize;
        }
    }();
    return body;
}

const QByteArray& jsonResponse()
{
    // A whole response with headers whose Content-Length matches the body, built once on first use
    // like the body itself.
    static const QByteArray message = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
                                      "Content-Length: " + QByteArray::number(jsonBody().size()) + "\r\n\r\n"
                                      + jsonBody();
    return message;
}

// Seeded noise compresses poorly: 1000 x 1000 RGBA gives a PNG of about 4 MiB.
const QByteArray& pngBody()
{
    static const QByteArray bytes = [] {
        std::mt19937 random(7);
        // Every pixel, alpha included, is a random 32-bit value, so the PNG encoder finds little
        // to compress.
        QImage image(1000, 1000, QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = quint32(random());
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    }();
    return bytes;
}

void BM_DecodeJSONResponse(benchmark::State& state)
{
    const QByteArray& message = jsonResponse();
    const std::optional<QString> type = QStringLiteral("application/json; charset=utf-8");
    for (auto _ : state) {
        const auto start = Clock::now();
        // Only the decode call is inside the timed span; checking the result comes after the clock
        // stops.
        ZVDecodedBody body = ZVBodyDecoder::decodeMessage(message, true, type);
        benchmark::DoNotOptimize(body);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // A decode counts only if it yields both the tree and the pretty text; anything less ends
        // the benchmark with an error.
        if (!body.jsonTree() || !body.prettyJSON())
            state.SkipWithError("the JSON body did not decode");
    }
    // Throughput counts the body alone, not the headers, so it matches the bytes jq reads in the
    // baseline.
    state.SetBytesProcessed(state.iterations() * jsonBody().size());
    state.counters["bodyBytes"] = double(jsonBody().size());
}

void BM_JqSortedBaseline(benchmark::State& state)
{
    const QString jq = QStandardPaths::findExecutable(QStringLiteral("jq"));
    if (jq.isEmpty()) {
        state.SkipWithError("jq is not installed");
        return;
    }
    QTemporaryFile file;
    // The flush makes the whole body reach the file before jq reads it through its standard input.
    if (!file.open() || file.write(jsonBody()) != jsonBody().size() || !file.flush()) {
        state.SkipWithError("could not write the JSON body");
        return;
    }
    for (auto _ : state) {
        QProcess process;
        process.setStandardInputFile(file.fileName());
        // Output goes to the null device, so nothing reads it back and only jq's own work is
        // timed.
        process.setStandardOutputFile(QProcess::nullDevice());
        // The time runs from starting the process to its exit, so process creation counts too.
        const auto start = Clock::now();
        process.start(jq, {QStringLiteral("-S"), QStringLiteral(".")});
        // -1 waits without a timeout, however long jq takes.
        process.waitForFinished(-1);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            state.SkipWithError("jq failed");
    }
    state.SetBytesProcessed(state.iterations() * jsonBody().size());
}

void BM_DecodePNG(benchmark::State& state)
{
    const QByteArray& png = pngBody();
    const std::optional<QString> type = QStringLiteral("image/png");
    for (auto _ : state) {
        const auto start = Clock::now();
        // The PNG goes in as bare bytes with no HTTP header in front, unlike the JSON case.
        ZVDecodedBody body = ZVBodyDecoder::decodeMessage(png, true, type);
        benchmark::DoNotOptimize(body);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!body.image())
            state.SkipWithError("the PNG did not decode");
    }
    state.SetBytesProcessed(state.iterations() * png.size());
    state.counters["pngBytes"] = double(png.size());
}

void BM_ImageReaderBaseline(benchmark::State& state)
{
    const QByteArray& png = pngBody();
    for (auto _ : state) {
        const auto start = Clock::now();
        // The buffer and reader are built inside the timed span, so the baseline pays its own
        // setup as the decoder does.
        QBuffer buffer;
        buffer.setData(png);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        QImage image = reader.read();
        benchmark::DoNotOptimize(image);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (image.isNull())
            state.SkipWithError("the PNG did not read");
    }
    state.SetBytesProcessed(state.iterations() * png.size());
}

// Each benchmark runs until its manual time adds up to at least two seconds.
BENCHMARK(BM_DecodeJSONResponse)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_JqSortedBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodePNG)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImageReaderBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

// Unlike the widget benchmarks, this always sets the offscreen platform, whatever the environment
// asks for.
int main(int argc, char** argv)
{
    // The image plugins need an application object; no window is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Arguments left after benchmark::Initialize are reported, and the program then stops with
    // status 1 without running anything.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
