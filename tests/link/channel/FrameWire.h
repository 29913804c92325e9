#pragma once

#include <QByteArray>
#include <QList>
#include <QtEndian>

// Frames as the peer of a frame channel writes and reads them: 16-byte big-endian headers.
namespace framewire {

struct Frame {
    quint32 version = 0;
    quint32 type = 0;
    quint32 tag = 0;
    QByteArray payload;
};

inline QByteArray header(quint32 type, quint32 tag, quint32 size, quint32 version = 1)
{
    char h[16];
    qToBigEndian<quint32>(version, h);
    qToBigEndian<quint32>(type, h + 4);
    qToBigEndian<quint32>(tag, h + 8);
    qToBigEndian<quint32>(size, h + 12);
    return QByteArray(h, sizeof h);
}

inline QByteArray frame(quint32 type, quint32 tag, const QByteArray& payload = {})
{
    return header(type, tag, quint32(payload.size())) + payload;
}

// Collects a byte stream and hands out every complete frame in it.
struct Reader {
    QByteArray buffer;
    QList<Frame> take(const QByteArray& bytes)
    {
        buffer.append(bytes);
        QList<Frame> frames;
        while (buffer.size() >= 16) {
            const char* h = buffer.constData();
            const quint32 size = qFromBigEndian<quint32>(h + 12);
            if (quint64(buffer.size()) < 16 + quint64(size))
                break;
            frames.append(Frame{qFromBigEndian<quint32>(h), qFromBigEndian<quint32>(h + 4),
                                qFromBigEndian<quint32>(h + 8), buffer.mid(16, size)});
            buffer.remove(0, 16 + size);
        }
        return frames;
    }
};

} // namespace framewire
