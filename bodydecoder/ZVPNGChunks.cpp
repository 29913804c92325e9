#include "bodydecoder/ZVPNGChunks.h"

#include <QtEndian>

namespace {

constexpr qsizetype kSignatureLength = 8;
constexpr qsizetype kChunkOverhead = 12; // length, type, CRC
// The largest chunk length the format allows.
constexpr quint32 kMaximumChunkLength = 0x7fffffffu;

struct Chunk {
    qsizetype offset = 0; // of its length field
    quint32 length = 0;
    QByteArrayView type;
    QByteArrayView data;
};

// Steps through the chunks; next() gives false at the end of the data, at a chunk that does not
// fit (then broken() is true) and after the end chunk.
class ChunkWalk {
public:
    explicit ChunkWalk(QByteArrayView data) : m_data(data), m_offset(kSignatureLength) {}

    bool next(Chunk* chunk)
    {
        if (m_ended || m_data.size() - m_offset < 8)
            return false;
        const quint32 length = qFromBigEndian<quint32>(m_data.data() + m_offset);
        if (length > kMaximumChunkLength
            || qsizetype(length) > m_data.size() - m_offset - kChunkOverhead) {
            m_broken = true;
            return false;
        }
        chunk->offset = m_offset;
        chunk->length = length;
        chunk->type = m_data.sliced(m_offset + 4, 4);
        chunk->data = m_data.sliced(m_offset + 8, length);
        m_offset += kChunkOverhead + qsizetype(length);
        m_ended = chunk->type == "IEND";
        return true;
    }

    // The type of the next chunk, read from its header alone; empty at the end.
    QByteArrayView peekType() const
    {
        if (m_ended || m_data.size() - m_offset < 8)
            return {};
        return m_data.sliced(m_offset + 4, 4);
    }

    bool broken() const { return m_broken; }

private:
    QByteArrayView m_data;
    qsizetype m_offset;
    bool m_ended = false;
    bool m_broken = false;
};

} // namespace

bool ZVPNGChunks::isPNG(QByteArrayView data)
{
    return data.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n", kSignatureLength));
}

bool ZVPNGChunks::chunksFit(QByteArrayView data, bool upToImageData)
{
    if (!isPNG(data))
        return false;
    ChunkWalk walk(data);
    Chunk chunk;
    do {
        // A header reader stops at the header of the first image-data chunk.
        if (upToImageData && walk.peekType() == "IDAT")
            return true;
    } while (walk.next(&chunk));
    return !walk.broken();
}

std::optional<ZVPNGChunks::SixteenBitKey> ZVPNGChunks::separateSixteenBitKey(QByteArrayView data)
{
    if (!isPNG(data))
        return std::nullopt;
    ChunkWalk walk(data);
    Chunk chunk;
    // The header comes first: width, height, bit depth, colour type, ...
    if (!walk.next(&chunk) || chunk.type != "IHDR" || chunk.length != 13)
        return std::nullopt;
    const int depth = quint8(chunk.data[8]);
    const int colourType = quint8(chunk.data[9]);
    if (depth != 16 || (colourType != 0 && colourType != 2))
        return std::nullopt;
    const qsizetype keyLength = colourType == 0 ? 2 : 6;

    SixteenBitKey result;
    bool found = false;
    bool imageData = false;
    qsizetype copied = 0;
    while (walk.next(&chunk)) {
        if (chunk.type == "IDAT")
            imageData = true;
        if (chunk.type != "tRNS")
            continue;
        // Readers take the first transparency chunk before the image data, of the right length.
        if (!found && !imageData && chunk.length == keyLength) {
            const auto sample = [&](int i) {
                return qFromBigEndian<quint16>(chunk.data.data() + 2 * i);
            };
            result.key = colourType == 0 ? std::array<quint16, 3>{sample(0), sample(0), sample(0)}
                                         : std::array<quint16, 3>{sample(0), sample(1), sample(2)};
        }
        found = true;
        result.withoutKey.append(data.sliced(copied, chunk.offset - copied));
        copied = chunk.offset + kChunkOverhead + chunk.length;
    }
    if (!found)
        return std::nullopt;
    result.withoutKey.append(data.sliced(copied));
    return result;
}
