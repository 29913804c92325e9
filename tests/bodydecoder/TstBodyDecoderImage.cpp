/*
 * Qt Test cases that pin down how ZVBodyDecoder turns encoded image bytes into a ZVDecodedImage.
 * The decoder keeps sizes up to 2048 on the longer side and scales larger images down, applies
 * EXIF orientation, and stores pixels as premultiplied BGRA in sRGB, with grey converted too.
 * Oversized or damaged data is refused. ImageFixtures encodes a QImage into the wanted format, and
 * pixelOf reads the decoded result back through imageValue so colours can be checked. Other cases
 * check the kind decodeMessage reports, the first bytes hasImageSignature accepts, and that
 * pixelSizeOfImageData reads dimensions from the header, even for images the decoder refuses.
 */
#include "bodydecoder/ZVBodyDecoder.h"

#include "ImageFixtures.h"
#include "tests/common/TestMain.h"

#include <QColorSpace>
#include <QTest>

class TstBodyDecoderImage : public QObject {
    Q_OBJECT
private slots:
    void smallImageKeepsItsSize();
    void largeImageIsThumbnailed_data();
    void largeImageIsThumbnailed();
    void exifOrientationIsApplied();
    void pixelsArePremultipliedBGRA();
    void colourIsConvertedToSRGB();
    void greyImageBecomesBGRA();
    void hugeDeclaredSizeIsRefused();
    void damagedImages_data();
    void damagedImages();
    void signatures_data();
    void signatures();
    void pixelSizeReadsTheHeader();
};

namespace {

// Reads one pixel through the decoded image's QImage view, so tests compare colours as QRgb values
// rather than as raw bytes.
QRgb pixelOf(const ZVDecodedImage& image, int x, int y)
{
    const QImage drawn = image.imageValue();
    return drawn.pixel(x, y);
}

// Each colour channel may differ by up to tolerance, because scaling and JPEG coding shift
// colours, but alpha must match exactly. For example, qRgb(250, 5, 0) counts as near pure red at
// the default of 24.
bool near(QRgb a, QRgb b, int tolerance = 24)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
           && qAbs(qBlue(a) - qBlue(b)) <= tolerance && qAlpha(a) == qAlpha(b);
}

} // namespace

void TstBodyDecoderImage::smallImageKeepsItsSize()
{
    const auto image = ZVBodyDecoder::imageFromData(fixtures::encoded(fixtures::halves(100, 50), "PNG"));
    QVERIFY(image.has_value());
    QCOMPARE(image->width(), 100);
    QCOMPARE(image->height(), 50);
    // Four bytes per pixel with no row padding: 100 * 4 = 400 bytes per row, and 400 * 50 bytes in
    // all.
    QCOMPARE(image->bytesPerRow(), 400);
    QCOMPARE(image->pixels().size(), 400 * 50);
    QCOMPARE(image->sourceWidth(), 100);
    QCOMPARE(image->sourceHeight(), 50);
    // The halves fixture is red on its left half and blue on its right; the match is exact here
    // because PNG is lossless and nothing is scaled.
    QCOMPARE(pixelOf(*image, 0, 0), qRgb(255, 0, 0));
    QCOMPARE(pixelOf(*image, 99, 49), qRgb(0, 0, 255));
}

void TstBodyDecoderImage::largeImageIsThumbnailed_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("thumbWidth");
    QTest::addColumn<int>("thumbHeight");
    // The longer side becomes 2048 and the other side keeps the ratio: 1000 * 2048 / 3000 =
    // 682.67, which the decoder rounds to 683.
    QTest::newRow("JPEG 3000x1000") << QByteArray("JPEG") << 3000 << 1000 << 2048 << 683;
    QTest::newRow("PNG 1000x3000") << QByteArray("PNG") << 1000 << 3000 << 683 << 2048;
    // 2048 is the limit itself and is kept. One pixel more, as in 2049x10, shrinks the width to
    // 2048, while 10 * 2048 / 2049 rounds back to 10.
    QTest::newRow("PNG 2048 square stays") << QByteArray("PNG") << 2048 << 2048 << 2048 << 2048;
    QTest::newRow("PNG 2049x10") << QByteArray("PNG") << 2049 << 10 << 2048 << 10;
}

void TstBodyDecoderImage::largeImageIsThumbnailed()
{
    QFETCH(QByteArray, format);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, thumbWidth);
    QFETCH(int, thumbHeight);
    const auto image =
        ZVBodyDecoder::imageFromData(fixtures::encoded(fixtures::halves(width, height), format.constData()));
    QVERIFY(image.has_value());
    QCOMPARE(image->width(), thumbWidth);
    QCOMPARE(image->height(), thumbHeight);
    // The source size is the size before thumbnailing, so the real dimensions stay known after the
    // pixels shrink.
    QCOMPARE(image->sourceWidth(), width);
    QCOMPARE(image->sourceHeight(), height);
    QCOMPARE(image->pixels().size(), qsizetype(4) * thumbWidth * thumbHeight);
    // Samples are taken at mid-height on the outermost columns, with tolerance, because scaling
    // and JPEG blend colours.
    QVERIFY(near(pixelOf(*image, 0, thumbHeight / 2), qRgb(255, 0, 0)));
    QVERIFY(near(pixelOf(*image, thumbWidth - 1, thumbHeight / 2), qRgb(0, 0, 255)));
}

void TstBodyDecoderImage::exifOrientationIsApplied()
{
    // Stored 30 wide and 10 high, red on the left; shown turned a quarter clockwise, the red half
    // is on top.
    const QByteArray jpeg =
        fixtures::withExifOrientation(fixtures::encoded(fixtures::halves(30, 10), "JPEG"), 6);
    // Orientation 6 is the quarter turn described above, so the decoded size swaps to 10 by 30
    // while the source size stays as stored.
    const auto image = ZVBodyDecoder::imageFromData(jpeg);
    QVERIFY(image.has_value());
    QCOMPARE(image->width(), 10);
    QCOMPARE(image->height(), 30);
    QCOMPARE(image->sourceWidth(), 30);
    QCOMPARE(image->sourceHeight(), 10);
    // The points lie well inside each half, and the tolerance is widened to 40 for JPEG at this
    // small size.
    QVERIFY(near(pixelOf(*image, 5, 2), qRgb(255, 0, 0), 40));
    QVERIFY(near(pixelOf(*image, 5, 27), qRgb(0, 0, 255), 40));

    // Declared as image/jpeg, the body must be classed as an image and carry the same decoded
    // image, turn included.
    const ZVDecodedBody body = ZVBodyDecoder::decodeMessage(jpeg, true, QStringLiteral("image/jpeg"));
    QCOMPARE(body.kind(), ZVDecodedBodyKindImage);
    QCOMPARE(body.image(), image);
}

void TstBodyDecoderImage::pixelsArePremultipliedBGRA()
{
    // Format_ARGB32 is not premultiplied, so the half-transparent green is stored at full strength
    // and the decoder has to premultiply it itself.
    QImage source(2, 1, QImage::Format_ARGB32);
    source.setPixel(0, 0, qRgba(255, 0, 0, 255));
    source.setPixel(1, 0, qRgba(0, 255, 0, 128));
    const auto image = ZVBodyDecoder::imageFromData(fixtures::encoded(source, "PNG"));
    QVERIFY(image.has_value());
    const QByteArray& p = image->pixels();
    // Bytes run blue, green, red, alpha, so opaque red is 00 00 ff ff.
    QCOMPARE(p.left(4), QByteArray("\x00\x00\xff\xff", 4));
    QCOMPARE(quint8(p[4]), 0);
    QVERIFY(qAbs(int(quint8(p[5])) - 128) <= 1); // green premultiplied by alpha 128
    QCOMPARE(quint8(p[6]), 0);
    // Alpha is kept exactly as written; only the colour channels are scaled by it.
    QCOMPARE(quint8(p[7]), 128);
}

void TstBodyDecoderImage::colourIsConvertedToSRGB()
{
    QImage wide(4, 4, QImage::Format_RGB32);
    wide.fill(qRgb(60, 160, 90));
    // The expected colour below comes from Qt's own conversion to sRGB, and the decoder must land
    // within 2 per channel of it.
    wide.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const QByteArray png = fixtures::encoded(wide, "PNG");

    QImage expected = wide;
    expected.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    QVERIFY(expected.pixel(0, 0) != wide.pixel(0, 0)); // the fixture does change colour

    const auto image = ZVBodyDecoder::imageFromData(png);
    QVERIFY(image.has_value());
    QVERIFY(near(pixelOf(*image, 1, 1), expected.pixel(1, 1), 2));
}

void TstBodyDecoderImage::greyImageBecomesBGRA()
{
    QImage grey(3, 2, QImage::Format_Grayscale8);
    // A grey of 0x40 becomes that value in blue, green and red with opaque alpha, repeated for all
    // 3 * 2 = 6 pixels.
    grey.fill(0x40);
    const auto image = ZVBodyDecoder::imageFromData(fixtures::encoded(grey, "PNG"));
    QVERIFY(image.has_value());
    QCOMPARE(image->pixels(), QByteArray("\x40\x40\x40\xff", 4).repeated(6));
}

void TstBodyDecoderImage::hugeDeclaredSizeIsRefused()
{
    // The header claims 100000 by 100000 pixels, 10^10 in all, while the data behind it is a 4 by
    // 4 image.
    const QByteArray huge =
        fixtures::pngDeclaring(fixtures::encoded(fixtures::halves(4, 4), "PNG"), 100000, 100000);
    QVERIFY(!ZVBodyDecoder::imageFromData(huge).has_value());
    qint64 width = 0;
    qint64 height = 0;
    // The image is refused, yet the declared size is still reported, since only the header is read
    // here.
    ZVBodyDecoder::pixelSizeOfImageData(huge, &width, &height);
    QCOMPARE(width, 100000);
    QCOMPARE(height, 100000);

    const ZVDecodedBody body =
        ZVBodyDecoder::decodeMessage(huge, true, QStringLiteral("application/octet-stream"));
    // Under a generic MIME type, the refused image falls back to the binary kind and carries no
    // image.
    QCOMPARE(body.kind(), ZVDecodedBodyKindBinary);
    QVERIFY(!body.image().has_value());
}

void TstBodyDecoderImage::damagedImages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray png = fixtures::encoded(fixtures::halves(64, 64), "PNG");
    // Each prefix stops before the data holds a complete image, either inside or just after the
    // header, or short of the final 20 bytes.
    QTest::newRow("PNG cut inside its header") << png.left(20);
    QTest::newRow("PNG signature only") << png.left(12);
    QTest::newRow("PNG without pixel data") << png.left(33);
    QTest::newRow("PNG cut inside its pixel data") << png.left(png.size() - 20);
    QTest::newRow("GIF signature, then nothing") << QByteArray("GIF89a\x01\x00\x01\x00\x80\x00", 12);
    QTest::newRow("random bytes") << QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12);
}

void TstBodyDecoderImage::damagedImages()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!ZVBodyDecoder::imageFromData(bytes).has_value());
    const ZVDecodedBody body = ZVBodyDecoder::decodeMessage(bytes, true, QStringLiteral("image/png"));
    QVERIFY(!body.image().has_value());
    // Even declared as image/png, none of these bodies is an image; whether it then counts as text
    // or as binary is left to the decoder.
    QVERIFY(body.kind() == ZVDecodedBodyKindBinary || body.kind() == ZVDecodedBodyKindText);
}

void TstBodyDecoderImage::signatures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("image");
    // With the padding, each image sample is exactly 12 bytes long; the 11-byte row shows that a
    // valid PNG start alone is refused when the data is shorter.
    const QByteArray pad(8, '\x01');
    QTest::newRow("GIF") << QByteArray("GIF8") + pad << true;
    QTest::newRow("PNG") << QByteArray("\x89PNG") + pad << true;
    QTest::newRow("JPEG") << QByteArray("\xff\xd8\xff") + pad + "x" << true;
    // RIFF alone is not enough: bytes 8 to 11 must read WEBP, so a WAVE file is refused.
    QTest::newRow("WebP") << QByteArray("RIFF\0\0\0\0WEBP", 12) << true;
    QTest::newRow("RIFF but WAVE") << QByteArray("RIFF\0\0\0\0WAVE", 12) << false;
    // A box size, then ftyp, then the brand heic.
    QTest::newRow("ISO media") << QByteArray("\0\0\0\x18" "ftypheic", 12) << true;
    QTest::newRow("TIFF big-endian") << QByteArray("MM\0*", 4) + pad << true;
    QTest::newRow("TIFF little-endian") << QByteArray("II*\0", 4) + pad << true;
    QTest::newRow("BMP") << QByteArray("BM") + pad + "xx" << true;
    QTest::newRow("11 bytes are too short") << QByteArray("\x89PNG") + QByteArray(7, '\x01') << false;
    // Twelve bytes of plain text match no signature.
    QTest::newRow("text") << QByteArray("hello, world") << false;
}

void TstBodyDecoderImage::signatures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, image);
    QCOMPARE(ZVBodyDecoder::hasImageSignature(bytes), image);
}

void TstBodyDecoderImage::pixelSizeReadsTheHeader()
{
    // Both values start at -1 so the test sees them written in both cases; for data that is no
    // image they are set to 0.
    qint64 width = -1;
    qint64 height = -1;
    ZVBodyDecoder::pixelSizeOfImageData(fixtures::encoded(fixtures::halves(37, 11), "BMP"), &width, &height);
    QCOMPARE(width, 37);
    QCOMPARE(height, 11);
    ZVBodyDecoder::pixelSizeOfImageData("not an image", &width, &height);
    QCOMPARE(width, 0);
    QCOMPARE(height, 0);
}

ZD_REGISTER_TEST(TstBodyDecoderImage)
#include "TstBodyDecoderImage.moc"
