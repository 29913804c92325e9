// A board's processer fed a run of engine packets, as a connection delivers them: each packet is
// framed, decoded by the packet reader and handed over as the client hands it on. A fresh
// processer per input, so an input means the same on every run.
//
// Input: lines, each one packet's JSON text. A line may begin with "*N " to deliver its packet N
// times in a row: a long run of chunks (an engine that never stops saying "has_more") is then one
// small input. The repeats are bounded by the packet text they deliver, so no input runs long;
// chunks that announce more to come get a larger allowance, since a sound processer passes over a
// run of them cheaply and a faulty one runs out of memory on it.

#include "FuzzSupport.h"

#include "engine/processer/ZVDataProcesser.h"
#include "link/client/YKComPacket.h"

#include <cstdint>

namespace {

constexpr qint64 kMaximumRepeat = 200000;
// Packet text delivered over one input, repeats counted: the work of an input grows with it.
constexpr qint64 kMaximumDeliveredBytes = 16 * 1024 * 1024;
constexpr qint64 kMaximumDeliveredChunkBytes = 256 * 1024 * 1024;

// A chunk of a live or UDP snapshot that says more chunks follow, as far as a budget needs to know.
bool announcesMore(const YKComPacket& packet)
{
    if (packet.cmd() != 53 && packet.cmd() != 55)
        return false;
    const QJsonValue more = packet.data().value_or(QJsonObject()).value(QLatin1String("has_more"));
    return more.toBool() || more.toDouble() != 0 || !more.toString().isEmpty();
}

// The repeat count of a line ("*N "), taken off the line; 1 without one.
qint64 takeRepeat(QByteArrayView& line)
{
    if (!line.startsWith('*'))
        return 1;
    qint64 n = 0;
    qsizetype i = 1;
    for (; i < line.size() && i <= 7 && line[i] >= '0' && line[i] <= '9'; ++i)
        n = n * 10 + (line[i] - '0');
    if (i < line.size() && line[i] == ' ')
        ++i;
    line = line.sliced(i);
    return std::clamp<qint64>(n, 0, kMaximumRepeat);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zdfuzz::ensureApplication();
    const ZVDataProcesserPtr processer = ZVDataProcesser::create();
    qint64 bytesLeft = kMaximumDeliveredBytes;
    qint64 chunkBytesLeft = kMaximumDeliveredChunkBytes;
    for (QByteArrayView line : zdfuzz::linesOf(zdfuzz::viewOf(data, size))) {
        qint64 repeat = takeRepeat(line);
        const std::optional<YKComPacket> packet = YKComPacket::initWithData(zdfuzz::frameOf(line));
        if (!packet || repeat <= 0)
            continue;
        qint64& left = announcesMore(*packet) ? chunkBytesLeft : bytesLeft;
        const qint64 cost = std::max<qint64>(1, line.size());
        repeat = std::min(repeat, left / cost);
        left -= repeat * cost;
        const qint64 cmd = qint64(packet->cmd());
        const qint64 identifier = packet->id_();
        const qint64 code = packet->code();
        const std::optional<QString> message = packet->message();
        const std::optional<QJsonObject> object = packet->data();
        for (qint64 i = 0; i < repeat; ++i)
            processer->transportDidReceiveCommand(cmd, identifier, code, message, object);
        zdfuzz::drainEvents();
    }
    zdfuzz::drainEvents();

    zdfuzz::check(processer->recentTunnelInfos().size() <= ZVDataProcesser::kRecentLimit,
                  "the recent list holds more than its limit");
    zdfuzz::check(processer->udpTunnelInfos().size() <= ZVDataProcesser::kUDPLimit,
                  "the UDP list holds more than its limit");
    zdfuzz::check(processer->trafficSamples().size() <= ZVDataProcesser::kTrafficSampleLimit,
                  "the traffic samples exceed their limit");
    return 0;
}
