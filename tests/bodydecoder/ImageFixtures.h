#pragma once

// Images made in the test, small enough to reason about pixel by pixel.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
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

} // namespace fixtures
