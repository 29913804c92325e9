#pragma once

#include <QByteArray>
#include <QImage>

// The thumbnail of an image body as a plain bitmap: rows top to bottom, 4 bytes a pixel in memory
// order blue, green, red, alpha, alpha premultiplied, sRGB. A new one has no pixels and zero sizes.
class ZVDecodedImage {
public:
    // Widest and highest bitmap that imageValue() turns into an image.
    static constexpr qint64 kMaximumSide = 8192;

    const QByteArray& pixels() const { return m_pixels; }
    void setPixels(const QByteArray& pixels) { m_pixels = pixels; }
    qint64 width() const { return m_width; }
    void setWidth(qint64 width) { m_width = width; }
    qint64 height() const { return m_height; }
    void setHeight(qint64 height) { m_height = height; }
    qint64 bytesPerRow() const { return m_bytesPerRow; }
    void setBytesPerRow(qint64 bytesPerRow) { m_bytesPerRow = bytesPerRow; }
    qint64 sourceWidth() const { return m_sourceWidth; }
    void setSourceWidth(qint64 width) { m_sourceWidth = width; }
    qint64 sourceHeight() const { return m_sourceHeight; }
    void setSourceHeight(qint64 height) { m_sourceHeight = height; }

    // A drawable image (premultiplied ARGB32, sRGB) holding its own copy of the pixels, or a null
    // image when the sizes, the row length or the pixel buffer do not agree: a damaged record
    // never makes the program read past its pixel data.
    QImage imageValue() const;

    bool operator==(const ZVDecodedImage&) const = default;

private:
    QByteArray m_pixels;
    qint64 m_width = 0;
    qint64 m_height = 0;
    qint64 m_bytesPerRow = 0;
    qint64 m_sourceWidth = 0;
    qint64 m_sourceHeight = 0;
};
