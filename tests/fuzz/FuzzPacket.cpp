// The engine's packet: decoding one frame into a packet, and the packet's own promises about what
// it decoded. Every key the packet holds must be found under that key, and a packet that encodes
// must decode again to the same object.
//
// Input: one byte choosing the form (bit 0: 0 the rest is the JSON text, framed here; 1 the rest
// is one whole frame as received), then the text or frame.

#include "FuzzSupport.h"

#include "link/client/YKComPacket.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstdint>

namespace {

// The same JSON, as values: QJsonObject's own == also tells an integral number Qt keeps as an
// integer from the same number kept as a double (as "-9223372036859551.16" read, written as
// "-9223372036859552" and read again), which no reader of the text can see.
bool sameJson(const QJsonValue& a, const QJsonValue& b)
{
    if (a.isObject() && b.isObject()) {
        const QJsonObject x = a.toObject();
        const QJsonObject y = b.toObject();
        if (x.size() != y.size())
            return false;
        for (auto it = x.constBegin(); it != x.constEnd(); ++it) {
            const auto other = y.constFind(it.key());
            if (other == y.constEnd() || !sameJson(it.value(), other.value()))
                return false;
        }
        return true;
    }
    if (a.isArray() && b.isArray()) {
        const QJsonArray x = a.toArray();
        const QJsonArray y = b.toArray();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!sameJson(x.at(i), y.at(i)))
                return false;
        }
        return true;
    }
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zdfuzz::ensureApplication();
    if (size < 1)
        return 0;
    const QByteArrayView rest = zdfuzz::viewOf(data + 1, size - 1);
    const QByteArray frame = (data[0] & 1) ? rest.toByteArray() : zdfuzz::frameOf(rest);
    const std::optional<YKComPacket> packet = YKComPacket::initWithData(frame);
    if (!packet)
        return 0;

    const QJsonObject& dic = packet->dic();
    for (auto it = dic.constBegin(); it != dic.constEnd(); ++it)
        zdfuzz::check(dic.contains(it.key()), "a key of the packet is absent when looked up");
    (void)packet->id_();
    (void)packet->code();
    (void)packet->cmd();
    (void)packet->message();
    (void)packet->data();

    if (const std::optional<QByteArray> again = packet->toData()) {
        const std::optional<YKComPacket> back = YKComPacket::initWithData(*again);
        zdfuzz::check(back.has_value(), "a frame the packet wrote does not read back");
        zdfuzz::check(sameJson(back->dic(), dic), "a packet reads back different from what was written");
    }
    return 0;
}
