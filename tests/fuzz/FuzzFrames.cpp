// Frame splitting of both byte streams a peer controls: the engine's socket (frames ending in
// 0xDB 0xBC, cut by YKComSocket) and the decoder service's pipe (length-prefixed payloads, cut by
// ZVDecoderFrameReader). The stream arrives in pieces whose sizes the input chooses; whatever the
// split, the frames must be exactly those a plain reading of the whole stream finds.
//
// Input: one byte choosing the stream (bit 0: 0 engine socket, 1 decoder pipe), two bytes seeding
// the piece sizes, one byte setting the pipe reader's payload limit (times 4), then the stream.

#include "FuzzSupport.h"

#include "engine/decoded/ZVDecoderFraming.h"
#include "link/client/YKComSocket.h"
#include "platform/Queue.h"

#include <QIODevice>
#include <QtEndian>

#include <cstdint>
#include <vector>

namespace {

// Sizes of the pieces a stream arrives in, from 1 to 4096 bytes, repeatable from the seed.
class PieceSizes {
public:
    explicit PieceSizes(std::uint32_t seed) : m_state(seed | 1) {}
    qsizetype next()
    {
        m_state = m_state * 1103515245u + 12345u;
        const std::uint32_t r = m_state >> 8;
        // Mostly small pieces, which split delimiters and headers; now and then a large one.
        return (r & 7) == 0 ? qsizetype(1 + r % 4096) : qsizetype(1 + r % 7);
    }

private:
    std::uint32_t m_state;
};

// A socket's receive side: hands out the stream one piece at a time, never more than the piece.
class PiecewiseDevice : public QIODevice {
public:
    PiecewiseDevice(QByteArrayView stream, std::uint32_t seed) : m_stream(stream), m_sizes(seed)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_pieceEnd - m_pos; }
    // Makes the next piece readable; false once the stream is used up.
    bool arrive()
    {
        if (m_pieceEnd >= m_stream.size())
            return false;
        m_pieceEnd = std::min(m_stream.size(), m_pieceEnd + m_sizes.next());
        return true;
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, m_pieceEnd - m_pos);
        std::copy_n(m_stream.data() + m_pos, n, data);
        m_pos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArrayView m_stream;
    PieceSizes m_sizes;
    qsizetype m_pos = 0;
    qsizetype m_pieceEnd = 0;
};

void engineSocket(QByteArrayView stream, std::uint32_t seed)
{
    std::vector<QByteArray> expected;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = stream.indexOf(QByteArrayView("\xDB\xBC", 2), from);
        if (at < 0)
            break;
        expected.push_back(stream.sliced(from, at + 2 - from).toByteArray());
        from = at + 2;
    }

    std::vector<QByteArray> frames;
    bool ended = false;
    PiecewiseDevice device(stream, seed);
    YKComSocket* socket = nullptr;
    YKComSocket::Callbacks callbacks;
    // The client arms the next read from inside the read callback; so does this reader.
    callbacks.read = [&](const QByteArray& frame) {
        frames.push_back(frame);
        socket->readToDelimiter();
    };
    callbacks.ended = [&](const QString&) { ended = true; };
    YKComSocket reader(zd::Queue::main(), std::move(callbacks));
    socket = &reader;
    reader.readFrom(&device);
    reader.readToDelimiter();
    while (device.arrive())
        emit device.readyRead();
    zdfuzz::check(!ended, "the engine socket ended on a stream within its limits");
    zdfuzz::check(frames == expected, "the engine socket cut other frames than the stream holds");
}

void decoderPipe(QByteArrayView stream, std::uint32_t seed, std::uint32_t maximum)
{
    using Status = ZVDecoderFrameReader::Status;
    struct Item {
        Status status;
        QByteArray payload;
        std::uint64_t length;
        bool operator==(const Item&) const = default;
    };
    std::vector<Item> expected;
    for (qsizetype at = 0; stream.size() - at >= ZVDecoderFrameReader::kHeaderLength;) {
        const std::uint32_t length = qFromBigEndian<std::uint32_t>(stream.data() + at);
        const qsizetype rest = stream.size() - at - ZVDecoderFrameReader::kHeaderLength;
        if (std::uint64_t(rest) < length)
            break;
        const QByteArrayView payload = stream.sliced(at + ZVDecoderFrameReader::kHeaderLength, length);
        if (length > maximum)
            expected.push_back({Status::Oversized, {}, length});
        else
            expected.push_back({Status::Frame, payload.toByteArray(), 0});
        at += ZVDecoderFrameReader::kHeaderLength + qsizetype(length);
    }

    std::vector<Item> items;
    ZVDecoderFrameReader reader(maximum);
    PieceSizes sizes(seed);
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype n = std::min(stream.size() - at, sizes.next());
        reader.append(stream.data() + at, n);
        at += n;
        for (;;) {
            ZVDecoderFrameReader::Next next = reader.next();
            if (next.status == Status::NeedMore)
                break;
            items.push_back({next.status, next.payload, next.length});
        }
        zdfuzz::check(reader.buffered() <= stream.size(), "the pipe reader holds more than it got");
    }
    zdfuzz::check(items == expected, "the pipe reader cut other frames than the stream holds");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zdfuzz::ensureApplication();
    if (size < 4)
        return 0;
    const std::uint32_t seed = std::uint32_t(data[1]) << 8 | data[2];
    const QByteArrayView stream = zdfuzz::viewOf(data + 4, size - 4);
    if (data[0] & 1)
        decoderPipe(stream, seed, std::uint32_t(data[3]) * 4);
    else
        engineSocket(stream, seed);
    return 0;
}
