// Engine packet encoding and decoding beside the bare work they cannot avoid: Qt's base64 and
// QJsonDocument over the same bytes. Compare each BM_Packet* line with the BM_Baseline* line of
// the same size.

#include "link/client/YKComPacket.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <map>

namespace {

// A reply shaped like the engine's connection lists whose JSON text is `jsonBytes` long (or the
// packet limit, when that is less).
YKComPacket replyOfSize(qsizetype jsonBytes)
{
    QJsonArray list;
    YKComPacket packet = YKComPacket::initWithId(4711);
    packet.setCmd(7);
    const auto record = [](int id) {
        return QJsonObject{
            {"id", 100000 + id},
            {"host", QStringLiteral("api%1.example.com").arg(id % 97)},
            {"url", QStringLiteral("https://api%1.example.com/v2/items?page=%2").arg(id % 97).arg(id)},
            {"t_begin", 1234.5 + id * 0.125},
            {"t_end", 1236.25 + id * 0.125},
            {"status", id % 3},
            {"type", 2},
            {"bytes_up", 512 + id},
            {"bytes_down", 40960 + id * 3},
            {"process", QStringLiteral("com.example.app%1").arg(id % 11)},
            {"rule", QStringLiteral("DOMAIN-SUFFIX,example.com,PROXY")},
        };
    };
    // The estimate is the compact size of the first record plus one byte for the separating comma.
    // Records with larger ids have longer texts, so the list may go past the target and is trimmed
    // afterwards.
    const qsizetype perRecord = QJsonDocument(record(0)).toJson(QJsonDocument::Compact).size() + 1;
    // For example, if perRecord were 300 and jsonBytes 1024, ids 0 to 2 are added, and the loop
    // stops at id 3 because 4 × 300 = 1200 is not below 1024.
    for (int id = 0; (id + 1) * perRecord < jsonBytes; ++id)
        list.append(record(id));
    packet.setData(QJsonObject{{"list", list}});
    // Clamping the target keeps the 3 MiB case within the packet's JSON limit.
    const qsizetype target = qMin(jsonBytes, YKComPacket::kMaxJsonLength);
    const auto jsonLength = [&] { return QJsonDocument(packet.dic()).toJson(QJsonDocument::Compact).size(); };
    // The whole packet's JSON is measured, not just the list, and it is measured again after each
    // removal until it fits the target.
    while (jsonLength() > target) {
        list.removeLast();
        packet.setData(QJsonObject{{"list", list}});
    }
    // A text member makes up the rest, so each size is met to the byte.
    const qsizetype note = QByteArrayView(R"(,"note":"")").size();
    if (jsonLength() + note <= target)
        packet.setData(QJsonObject{{"list", list}, {"note", QString(target - jsonLength() - note, QLatin1Char('n'))}});
    return packet;
}

const YKComPacket& reply(qsizetype jsonBytes)
{
    // Each size is built once and shared by its decode and encode benchmarks. References into a
    // std::map stay valid when later sizes are added.
    static std::map<qsizetype, YKComPacket> cache;
    auto it = cache.find(jsonBytes);
    if (it == cache.end())
        it = cache.emplace(jsonBytes, replyOfSize(jsonBytes)).first;
    return it->second;
}

void setBytes(benchmark::State& state, qsizetype bytes)
{
    // Throughput is measured against the JSON payload, not the larger base64 frame.
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["json_bytes"] = double(bytes);
}

void BM_PacketDecode(benchmark::State& state)
{
    const QByteArray frame = *reply(state.range(0)).toData();
    for (auto _ : state) {
        std::optional<YKComPacket> p = YKComPacket::initWithData(frame);
        benchmark::DoNotOptimize(p);
    }
    // The last two bytes of the frame are the trailer that follows the base64 text. Chopping them
    // leaves the decoded JSON length as the byte count.
    setBytes(state, QByteArray::fromBase64(frame.chopped(2)).size());
}

void BM_BaselineDecode(benchmark::State& state)
{
    const QByteArray frame = *reply(state.range(0)).toData();
    for (auto _ : state) {
        // fromRawData gives a view of the frame minus its trailer without copying the base64 text.
        const QByteArray json = QByteArray::fromBase64(QByteArray::fromRawData(frame.constData(), frame.size() - 2));
        QJsonDocument doc = QJsonDocument::fromJson(json);
        benchmark::DoNotOptimize(doc);
    }
    setBytes(state, QByteArray::fromBase64(frame.chopped(2)).size());
}

void BM_PacketEncode(benchmark::State& state)
{
    const YKComPacket& p = reply(state.range(0));
    for (auto _ : state) {
        std::optional<QByteArray> frame = p.toData();
        benchmark::DoNotOptimize(frame);
    }
    setBytes(state, QJsonDocument(p.dic()).toJson(QJsonDocument::Compact).size());
}

void BM_BaselineEncode(benchmark::State& state)
{
    const YKComPacket& p = reply(state.range(0));
    for (auto _ : state) {
        QByteArray frame = QJsonDocument(p.dic()).toJson(QJsonDocument::Compact).toBase64();
        // This adds the same two trailing bytes that the decode benchmarks strip before base64
        // decoding.
        frame.append("\xDB\xBC", 2);
        benchmark::DoNotOptimize(frame);
    }
    setBytes(state, QJsonDocument(p.dic()).toJson(QJsonDocument::Compact).size());
}

constexpr int64_t k1KiB = 1024;
constexpr int64_t k64KiB = 64 * 1024;
constexpr int64_t k3MiB = 3 * 1024 * 1024;  // trimmed to the packet's JSON limit

// Every Packet/Baseline pair runs at the same three sizes, so each line has a counterpart to
// compare with.
#define ZD_SIZES Arg(k1KiB)->Arg(k64KiB)->Arg(k3MiB)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_BaselineDecode)->ZD_SIZES;
BENCHMARK(BM_PacketDecode)->ZD_SIZES;
BENCHMARK(BM_BaselineEncode)->ZD_SIZES;
BENCHMARK(BM_PacketEncode)->ZD_SIZES;

} // namespace

BENCHMARK_MAIN();
