#include "engine/decoded/ZVDecodedImage.h"

#include <QColorSpace>

#include <cstring>

QImage ZVDecodedImage::imageValue() const
{
    if (m_width <= 0 || m_width > kMaximumSide || m_height <= 0 || m_height > kMaximumSide)
        return {};
    if (m_bytesPerRow < 4 * m_width)
        return {};
    qint64 needed = 0;
    if (__builtin_mul_overflow(m_bytesPerRow, m_height, &needed))
        return {};
    if (qint64(m_pixels.size()) < needed)
        return {};

    // Copied row by row into an image of our own, so the image never refers to the record's
    // bytes and a wider source row is narrowed to what the image needs.
    QImage image(int(m_width), int(m_height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    const char* source = m_pixels.constData();
    const size_t rowBytes = size_t(4 * m_width);
    for (qint64 y = 0; y < m_height; ++y)
        std::memcpy(image.scanLine(int(y)), source + y * m_bytesPerRow, rowBytes);
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return image;
}
