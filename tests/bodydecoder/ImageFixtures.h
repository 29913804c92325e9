#pragma once

// Images made in the test, small enough to reason about pixel by pixel.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QtEndian>

namespace fixtures {

// Left half red, right half blue, opaque.
inline QImage halves(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, x < width / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    return image;
}

inline QByteArray encoded(const QImage& image, const char* format, int quality = 95)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A JPEG with an Exif block whose orientation tag says how to turn the stored pixels for display
// (6: a quarter turn clockwise).
inline QByteArray withExifOrientation(const QByteArray& jpeg, quint16 orientation)
{
    QByteArray exif("Exif\0\0", 6);
    exif += QByteArray("MM\0\x2a\0\0\0\x08", 8); // big-endian TIFF header, first directory at 8
    exif += QByteArray("\0\x01", 2);             // one entry
    exif += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8); // orientation, SHORT, count 1
    exif += char(orientation >> 8);
    exif += char(orientation & 0xff);
    exif += QByteArray(2, '\0');                 // padding of the value field
    exif += QByteArray(4, '\0');                 // no next directory
    QByteArray segment("\xff\xe1", 2);
    segment += char((exif.size() + 2) >> 8);
    segment += char((exif.size() + 2) & 0xff);
    segment += exif;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

inline quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A valid PNG whose header declares another size than its pixel data holds.
inline QByteArray pngDeclaring(const QByteArray& png, quint32 width, quint32 height)
{
    QByteArray out = png;
    // Signature (8), IHDR length (4), "IHDR" (4), then width and height.
    qToBigEndian(width, out.data() + 16);
    qToBigEndian(height, out.data() + 20);
    const quint32 crc = crc32(out.mid(12, 4 + 13));
    qToBigEndian(crc, out.data() + 12 + 4 + 13);
    return out;
}

inline QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian(quint32(data.size()), chunk.data());
    chunk += type + data;
    QByteArray crc(4, '\0');
    qToBigEndian(crc32(type + data), crc.data());
    return chunk + crc;
}

inline QByteArray pngSignature()
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8);
}

// A 16-bit grey (colour type 0, one sample a pixel) or RGB (colour type 2, three) PNG, written
// by hand because Qt's writer makes neither with a transparency key. Samples row by row;
// `beforeData` goes between the header and the pixel data.
inline QByteArray png16(int width, int height, int colourType, const QList<quint16>& samples,
                        const QByteArray& beforeData = {})
{
    QByteArray header(13, '\0');
    qToBigEndian(quint32(width), header.data());
    qToBigEndian(quint32(height), header.data() + 4);
    header[8] = 16;
    header[9] = char(colourType);
    const int perRow = width * (colourType == 0 ? 1 : 3);
    QByteArray raw;
    for (int y = 0; y < height; ++y) {
        raw += '\0'; // no filter
        for (int i = 0; i < perRow; ++i) {
            const quint16 sample = samples.at(y * perRow + i);
            raw += char(sample >> 8);
            raw += char(sample & 0xff);
        }
    }
    // qCompress puts the uncompressed length in front of a zlib stream.
    const QByteArray zlib = qCompress(raw).mid(4);
    return pngSignature() + pngChunk("IHDR", header) + beforeData + pngChunk("IDAT", zlib)
           + pngChunk("IEND", {});
}

} // namespace fixtures
