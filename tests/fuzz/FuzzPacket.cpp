// The engine's packet: decoding one frame into a packet, and the packet's own promises about what
// it decoded. Every key the packet holds must be found under that key, and a packet that encodes
// must decode again to the same object.
//
// Input: one byte choosing the form (bit 0: 0 the rest is the JSON text, framed here; 1 the rest
// is one whole frame as received), then the text or frame.

#include "FuzzSupport.h"

#include "link/client/YKComPacket.h"

#include <cstdint>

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
        zdfuzz::check(back->dic() == dic, "a packet reads back different from what was written");
    }
    return 0;
}
