// Run beside its baseline: BM_HexDump (the screens' layout with groups and line breaks) against
// BM_HexBaseline (QByteArray::toHex with a separator, the same bytes), and BM_StringForKey (the
// locked, cached table) against BM_HashBaseline (the same lookup in a bare hash).

#include "engine/localization/ZVLocalization.h"
#include "engine/util/ZVUtils.h"

#include <QHash>

#include <benchmark/benchmark.h>

namespace {

// The size above which the body view moves the dump off the main thread, times sixteen.
const QByteArray& body()
{
    static const QByteArray bytes = [] {
        QByteArray b(1 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < b.size(); ++i)
            b[i] = char((i * 131) ^ (i >> 7));
        return b;
    }();
    return bytes;
}

void BM_HexBaseline(benchmark::State& state)
{
    for (auto _ : state) {
        QString text = QString::fromLatin1(body().toHex(' ').toUpper());
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * body().size());
}
BENCHMARK(BM_HexBaseline)->Unit(benchmark::kMillisecond);

void BM_HexDump(benchmark::State& state)
{
    for (auto _ : state) {
        QString text = ZVUtils::hexStringOfData(body(), quint64(body().size()));
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * body().size());
}
BENCHMARK(BM_HexDump)->Unit(benchmark::kMillisecond);

const QString kKey = QStringLiteral("board.the_engine_truncated_this_list_because_it");
const QString kEnglish = QStringLiteral("The engine truncated this list because it exceeded the packet limit.");

void BM_HashBaseline(benchmark::State& state)
{
    QHash<QString, QString> table;
    table.insert(kKey, QStringLiteral("translated"));
    for (int i = 0; i < 400; ++i)
        table.insert(QStringLiteral("board.key_%1").arg(i), QStringLiteral("text %1").arg(i));
    for (auto _ : state) {
        QString text = table.value(kKey, kEnglish);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_HashBaseline);

void BM_StringForKey(benchmark::State& state)
{
    ZVLocalization::setBundleURL(QStringLiteral(ZD_SOURCE_DIR "/resources/BoardLang"));
    for (auto _ : state) {
        QString text = ZVLocalization::stringForKey(kKey, kEnglish);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_StringForKey);

} // namespace

BENCHMARK_MAIN();
