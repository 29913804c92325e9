#include "bodydecoder/ZVBodyDecoder.h"

#include "bodydecoder/ZVPNGChunks.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>

#include <QRgba64>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// The reader's limit is process-wide; it is set once, before the first image is opened, so a
// file that declares an enormous size fails inside the reader instead of allocating it.
void limitImageAllocations()
{
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(ZVBodyDecoder::kImageAllocationLimitMiB); });
}

// A reader over the bytes that decides the format from the content only. Vector formats are not
// images here: their text stays readable as text, and rendering them would run an XML document
// of the sender's choosing.
struct Source {
    explicit Source(const QByteArray& data)
    {
        limitImageAllocations();
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
        reader.setDecideFormatFromContent(true);
    }

    bool holdsImage()
    {
        if (!reader.canRead())
            return false;
        const QByteArray format = reader.format();
        return format != "svg" && format != "svgz";
    }

    QBuffer buffer;
    QImageReader reader;
};

QSize fitted(QSize size, int longest)
{
    const int side = std::max(size.width(), size.height());
    if (side <= longest)
        return size;
    const double scale = double(longest) / side;
    return {std::max(1, int(std::lround(size.width() * scale))),
            std::max(1, int(std::lround(size.height() * scale)))};
}

// A file that declares more bytes than it holds is no image. The check comes before the reader
// sees the file, because the reader allocates what a chunk header declares (text chunks up to
// 2 GiB) before it finds out the bytes are not there.
bool declaresMoreThanItHolds(const QByteArray& data, bool headerOnly)
{
    return ZVPNGChunks::isPNG(data) && !ZVPNGChunks::chunksFit(data, headerOnly);
}

// The image with the pixels of the key colour fully transparent. All 16 bits of each sample are
// compared, on the image as read; the result has 8 bits a sample, as the thumbnail has anyway
// (the image is at most as large as the reader's allocation limit, and an 8-bit copy of a
// 16-bit grey image is twice its size, not four times).
QImage withTransparencyKey(const QImage& image, const std::array<quint16, 3>& key)
{
    QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
    if (keyed.size() != image.size())
        return {};
    const bool grey = image.format() == QImage::Format_Grayscale16;
    const bool wide = image.format() == QImage::Format_RGBX64 || image.format() == QImage::Format_RGBA64;
    const QImage samples = grey || wide ? image : image.convertToFormat(QImage::Format_RGBA64);
    for (int y = 0; y < image.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        if (grey) {
            const auto* line = reinterpret_cast<const quint16*>(samples.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (line[x] == key[0])
                    out[x] = 0;
            }
        } else {
            const auto* line = reinterpret_cast<const QRgba64*>(samples.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (line[x].red() == key[0] && line[x].green() == key[1] && line[x].blue() == key[2])
                    out[x] = 0;
            }
        }
    }
    return keyed;
}

} // namespace

std::optional<ZVDecodedImage> ZVBodyDecoder::imageFromData(const QByteArray& data)
{
    if (declaresMoreThanItHolds(data, false))
        return std::nullopt;
    // Qt's PNG reader misreads 16-bit images with a transparency key: the rows come out shifted,
    // and partly never written, so leftover memory would reach the thumbnail. Such a file is read
    // without its key, and the key is applied here, before any scaling.
    QByteArray bytes = data;
    std::optional<std::array<quint16, 3>> key;
    if (auto separated = ZVPNGChunks::separateSixteenBitKey(data)) {
        bytes = std::move(separated->withoutKey);
        key = separated->key;
    }

    Source source(bytes);
    if (!source.holdsImage())
        return std::nullopt;

    const QSize stored = source.reader.size();
    const qint64 sourceWidth = stored.isValid() ? stored.width() : 0;
    const qint64 sourceHeight = stored.isValid() ? stored.height() : 0;
    const qint64 longestSource = std::max(sourceWidth, sourceHeight);
    const int longest = longestSource >= 1 && longestSource < kMaximumThumbnailSide
                            ? int(longestSource)
                            : kMaximumThumbnailSide;

    // Formats that can decode at a reduced size do so; the others decode in full and are scaled.
    if (stored.isValid() && !stored.isEmpty() && !key)
        source.reader.setScaledSize(fitted(stored, longest));
    source.reader.setAutoTransform(true);
    QImage thumbnail = source.reader.read();
    if (thumbnail.isNull())
        return std::nullopt;
    if (key) {
        thumbnail = withTransparencyKey(thumbnail, *key);
        if (thumbnail.isNull())
            return std::nullopt;
    }
    if (std::max(thumbnail.width(), thumbnail.height()) > longest)
        thumbnail = thumbnail.scaled(fitted(thumbnail.size(), longest), Qt::IgnoreAspectRatio,
                                     Qt::SmoothTransformation);

    const int w = thumbnail.width();
    const int h = thumbnail.height();
    if (w < 1 || w > kMaximumDrawnSide || h < 1 || h > kMaximumDrawnSide)
        return std::nullopt;

    // Into the bitmap's own format first, so images in grey or indexed formats reach the colour
    // conversion as RGB.
    thumbnail.convertTo(QImage::Format_ARGB32_Premultiplied);
    const QColorSpace srgb(QColorSpace::SRgb);
    if (thumbnail.colorSpace().isValid() && thumbnail.colorSpace() != srgb)
        thumbnail.convertToColorSpace(srgb);
    if (thumbnail.isNull() || thumbnail.size() != QSize(w, h))
        return std::nullopt;

    const qsizetype rowBytes = qsizetype(4) * w;
    QByteArray pixels(rowBytes * h, '\0');
    for (int y = 0; y < h; ++y)
        std::memcpy(pixels.data() + y * rowBytes, thumbnail.constScanLine(y), size_t(rowBytes));

    ZVDecodedImage image;
    image.setPixels(pixels);
    image.setWidth(w);
    image.setHeight(h);
    image.setBytesPerRow(rowBytes);
    image.setSourceWidth(sourceWidth > 0 ? sourceWidth : w);
    image.setSourceHeight(sourceHeight > 0 ? sourceHeight : h);
    return image;
}

void ZVBodyDecoder::pixelSizeOfImageData(const QByteArray& data, qint64* width, qint64* height)
{
    qint64 w = 0;
    qint64 h = 0;
    // Reading the header reads every chunk before the pixel data.
    Source source(declaresMoreThanItHolds(data, true) ? QByteArray() : data);
    if (source.holdsImage()) {
        const QSize size = source.reader.size();
        if (size.isValid()) {
            w = std::max(0, size.width());
            h = std::max(0, size.height());
        }
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
}
