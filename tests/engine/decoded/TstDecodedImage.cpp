/*
 * Tests how ZVDecodedImage turns its width, height, bytes per row and raw pixel bytes into a
 * QImage through imageValue. A size table checks which combinations give a null image. The other
 * tests check the pixel byte order, that padding at the end of each row is skipped, and that the
 * QImage holds its own pixels.
 */
#include "engine/decoded/ZVDecodedImage.h"

#include "tests/common/TestMain.h"

#include <QColorSpace>
#include <QTest>

#include <limits>

class TstDecodedImage : public QObject {
    Q_OBJECT
private slots:
    void imageValueChecksSizes_data();
    void imageValueChecksSizes();
    void pixelsAreBlueGreenRedAlphaPremultiplied();
    void widerRowsAreNarrowed();
    void imageOwnsItsPixels();
};

namespace {

// Builds a record whose pixel bytes are all 0x7f, so only the sizes decide whether imageValue
// succeeds.
ZVDecodedImage bitmap(qint64 width, qint64 height, qint64 bytesPerRow, qint64 pixelBytes)
{
    ZVDecodedImage image;
    image.setWidth(width);
    image.setHeight(height);
    image.setBytesPerRow(bytesPerRow);
    image.setPixels(QByteArray(qsizetype(pixelBytes), '\x7f'));
    return image;
}

} // namespace

void TstDecodedImage::imageValueChecksSizes_data()
{
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("height");
    QTest::addColumn<qint64>("bytesPerRow");
    QTest::addColumn<qint64>("pixelBytes");
    QTest::addColumn<bool>("made");

    // Four bytes per pixel: 10 pixels need a 40-byte row and 10 rows need 400 bytes, so 399 bytes
    // or a 39-byte row fail.
    QTest::newRow("10x10 exact") << 10ll << 10ll << 40ll << 400ll << true;
    QTest::newRow("one byte short") << 10ll << 10ll << 40ll << 399ll << false;
    QTest::newRow("row shorter than width") << 10ll << 10ll << 39ll << 400ll << false;
    // Widths up to 8192 are accepted and 8193 is refused; a height of 8193 is refused too.
    QTest::newRow("width 8193") << 8193ll << 1ll << 4 * 8193ll << 4 * 8193ll << false;
    QTest::newRow("width 8192") << 8192ll << 1ll << 4 * 8192ll << 4 * 8192ll << true;
    QTest::newRow("height 8193") << 1ll << 8193ll << 4ll << 4 * 8193ll << false;
    QTest::newRow("zero width") << 0ll << 10ll << 40ll << 400ll << false;
    QTest::newRow("negative height") << 10ll << -1ll << 40ll << 400ll << false;
    // bytesPerRow times 8192 rows overflows qint64, and the image must still be refused.
    QTest::newRow("rows times height overflows")
        << 1ll << 8192ll << std::numeric_limits<qint64>::max() / 4096 << 400ll << false;
    QTest::newRow("no new") << 0ll << 0ll << 0ll << 0ll << false;
}

void TstDecodedImage::imageValueChecksSizes()
{
    QFETCH(qint64, width);
    QFETCH(qint64, height);
    QFETCH(qint64, bytesPerRow);
    QFETCH(qint64, pixelBytes);
    QFETCH(bool, made);

    const QImage image = bitmap(width, height, bytesPerRow, pixelBytes).imageValue();
    QCOMPARE(!image.isNull(), made);
    if (made) {
        QCOMPARE(image.size(), QSize(int(width), int(height)));
        // Every accepted image must be premultiplied ARGB32 tagged as sRGB.
        QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
    }
}

void TstDecodedImage::pixelsAreBlueGreenRedAlphaPremultiplied()
{
    ZVDecodedImage record;
    record.setWidth(2);
    record.setHeight(1);
    record.setBytesPerRow(8);
    // An opaque red pixel, then a half-transparent green one (premultiplied: green 0x40 of 0x80).
    record.setPixels(QByteArray("\x00\x00\xff\xff\x00\x40\x00\x80", 8));
    const QImage image = record.imageValue();
    QVERIFY(!image.isNull());
    QCOMPARE(image.pixel(0, 0), qRgba(0xff, 0, 0, 0xff));
    // Read as a 32-bit word, the bytes B 00, G 40, R 00, A 80 give 0x80004000, so the
    // premultiplied bytes are copied as they are.
    QCOMPARE(reinterpret_cast<const quint32*>(image.constScanLine(0))[1], 0x80004000u);
    // pixelColor undoes the premultiplication: green 0x40 at alpha 0x80 becomes about 0x80, with
    // one step of rounding allowed.
    const QColor unpremultiplied = image.pixelColor(1, 0);
    QCOMPARE(unpremultiplied.alpha(), 0x80);
    QVERIFY(qAbs(unpremultiplied.green() - 0x80) <= 1);
    QCOMPARE(unpremultiplied.red(), 0);
}

void TstDecodedImage::widerRowsAreNarrowed()
{
    // Two rows of one pixel each, with four padding bytes after each pixel.
    ZVDecodedImage record;
    record.setWidth(1);
    record.setHeight(2);
    record.setBytesPerRow(8);
    // Each 8-byte row holds one pixel and four padding bytes; only the first four of each row are
    // used, giving blue above green.
    record.setPixels(QByteArray("\xff\x00\x00\xff" "PADS" "\x00\xff\x00\xff" "PADS", 16));
    const QImage image = record.imageValue();
    QVERIFY(!image.isNull());
    QCOMPARE(image.pixel(0, 0), qRgba(0, 0, 0xff, 0xff));
    QCOMPARE(image.pixel(0, 1), qRgba(0, 0xff, 0, 0xff));
}

void TstDecodedImage::imageOwnsItsPixels()
{
    ZVDecodedImage record = bitmap(2, 2, 8, 16);
    const QImage image = record.imageValue();
    QVERIFY(!image.isNull());
    // Different addresses, and a pixel unchanged after the record's bytes are replaced, show that
    // the image does not share the record's buffer.
    const char* recordBytes = record.pixels().constData();
    QVERIFY(reinterpret_cast<const char*>(image.constBits()) != recordBytes);
    const QRgb before = image.pixel(1, 1);
    record.setPixels(QByteArray(16, '\0'));
    QCOMPARE(image.pixel(1, 1), before);
}

ZD_REGISTER_TEST(TstDecodedImage)
#include "TstDecodedImage.moc"
