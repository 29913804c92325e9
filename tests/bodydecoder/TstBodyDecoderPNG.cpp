#include "bodydecoder/ZVBodyDecoder.h"
#include "bodydecoder/ZVPNGChunks.h"

#include "ImageFixtures.h"
#include "tests/common/TestMain.h"

#include <QFile>
#include <QTest>

#include <memory>
#include <vector>

// PNG files the image reader gets wrong or pays too much for: 16-bit images with a transparency
// key, and chunks that declare more bytes than the file holds.
class TstBodyDecoderPNG : public QObject {
    Q_OBJECT
private slots:
    void sixteenBitTransparencyKey_data();
    void sixteenBitTransparencyKey();
    void keyComesBeforeScaling();
    void chunksFit_data();
    void chunksFit();
    void hugeChunkIsRefusedCheaply_data();
    void hugeChunkIsRefusedCheaply();
};

namespace {

QByteArray bigEndian16(std::initializer_list<quint16> values)
{
    QByteArray bytes;
    for (const quint16 v : values) {
        bytes += char(v >> 8);
        bytes += char(v & 0xff);
    }
    return bytes;
}

// Blue, green, red, alpha: the bytes of one premultiplied pixel of the thumbnail.
QByteArray bgra(quint8 b, quint8 g, quint8 r, quint8 a)
{
    const char pixel[] = {char(b), char(g), char(r), char(a)};
    return QByteArray(pixel, 4);
}

// Fills and frees blocks of many sizes, so memory the next decode gets from the allocator holds
// other bytes than before.
void dirtyTheHeap(char fill)
{
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int size = 16; size <= 1 << 16; size *= 2) {
        for (int i = 0; i < 16; ++i) {
            blocks.emplace_back(new char[size_t(size)]);
            std::memset(blocks.back().get(), fill, size_t(size));
        }
    }
}

// kB from a line of /proc/self/status; -1 when missing.
qint64 statusKilobytes(const QByteArray& name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// How far the peak resident memory rose above the memory in use at the start while `work` ran,
// in bytes; -1 when the system cannot tell.
template <typename Work>
qint64 peakGrowth(Work work)
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // "5" resets the peak to the current resident size.
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1 || !clear.flush())
        return -1;
    clear.close();
    const qint64 before = statusKilobytes("VmRSS");
    work();
    const qint64 peak = statusKilobytes("VmHWM");
    if (before < 0 || peak < 0)
        return -1;
    return (peak - before) * 1024;
}

// A complete 1x1 grey PNG with `chunk` before or after its pixel data; the chunk's header
// declares `declared` bytes, of which only three follow.
QByteArray withDeclaredChunk(const QByteArray& type, quint32 declared, bool beforeData)
{
    const QByteArray header = QByteArray::fromHex("00000001000000010800000000");
    QByteArray chunk(4, '\0');
    qToBigEndian(declared, chunk.data());
    chunk += type + "k\0v";
    const QByteArray image = fixtures::pngChunk("IDAT", qCompress(QByteArray(2, '\0')).mid(4));
    QByteArray png = fixtures::pngSignature() + fixtures::pngChunk("IHDR", header);
    return beforeData ? png + chunk : png + image + chunk;
}

} // namespace

void TstBodyDecoderPNG::sixteenBitTransparencyKey_data()
{
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<QByteArray>("pixels");

    // 4 x 2; the key 0x1234 is transparent, 0x1235 (differing only in the low byte) is not.
    const QByteArray grey = fixtures::png16(
        4, 2, 0, {0x1234, 0xffff, 0x0000, 0x8080, 0x1234, 0x1235, 0x4000, 0x1234},
        fixtures::pngChunk("tRNS", bigEndian16({0x1234})));
    QTest::newRow("grey") << grey
                          << bgra(0, 0, 0, 0) + bgra(0xff, 0xff, 0xff, 0xff) + bgra(0, 0, 0, 0xff)
                                 + bgra(0x80, 0x80, 0x80, 0xff) + bgra(0, 0, 0, 0)
                                 + bgra(0x12, 0x12, 0x12, 0xff) + bgra(0x40, 0x40, 0x40, 0xff)
                                 + bgra(0, 0, 0, 0);

    const QList<quint16> colours{0x1111, 0x2222, 0x3333, 0xffff, 0, 0, 0, 0xffff, 0, 0x1111, 0x2222, 0x3334,
                                 0, 0, 0xffff, 0x1111, 0x2222, 0x3333, 0x8080, 0x8080, 0x8080, 0x1111, 0x2222, 0x3333};
    const QByteArray key = fixtures::pngChunk("tRNS", bigEndian16({0x1111, 0x2222, 0x3333}));
    const QByteArray colourPixels = bgra(0, 0, 0, 0) + bgra(0, 0, 0xff, 0xff) + bgra(0, 0xff, 0, 0xff)
                                    + bgra(0x33, 0x22, 0x11, 0xff) + bgra(0xff, 0, 0, 0xff)
                                    + bgra(0, 0, 0, 0) + bgra(0x80, 0x80, 0x80, 0xff) + bgra(0, 0, 0, 0);
    QTest::newRow("colour") << fixtures::png16(4, 2, 2, colours, key) << colourPixels;
    // A background colour chunk beside the key changes nothing of the pixels.
    QTest::newRow("colour with a background colour")
        << fixtures::png16(4, 2, 2, colours, fixtures::pngChunk("bKGD", bigEndian16({0, 0, 0})) + key)
        << colourPixels;
    // A key chunk of the wrong length is ignored, as readers ignore it: every pixel is opaque.
    QByteArray opaque = colourPixels;
    for (const int i : {0, 5, 7})
        opaque.replace(4 * i, 4, bgra(0x33, 0x22, 0x11, 0xff));
    QTest::newRow("colour, key of the wrong length")
        << fixtures::png16(4, 2, 2, colours, fixtures::pngChunk("tRNS", bigEndian16({0x1111, 0x2222})))
        << opaque;
}

void TstBodyDecoderPNG::sixteenBitTransparencyKey()
{
    QFETCH(QByteArray, png);
    QFETCH(QByteArray, pixels);
    dirtyTheHeap('\xa5');
    const auto first = ZVBodyDecoder::imageFromData(png);
    QVERIFY(first.has_value());
    QCOMPARE(first->width(), 4);
    QCOMPARE(first->height(), 2);
    QCOMPARE(first->pixels().toHex(' '), pixels.toHex(' '));
    // The same bytes give the same thumbnail whatever memory the decoder was handed.
    dirtyTheHeap('\x5a');
    const auto second = ZVBodyDecoder::imageFromData(png);
    QVERIFY(second.has_value());
    QCOMPARE(second->pixels().toHex(' '), pixels.toHex(' '));
}

void TstBodyDecoderPNG::keyComesBeforeScaling()
{
    // 2100 x 4, the left half in the key colour, the right half a red one step away from it (both
    // 254 in 8 bits): the key has to be applied to the 16-bit pixels, before they are scaled to
    // 2048 wide.
    const int width = 2100;
    QList<quint16> samples;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < width; ++x)
            samples << (x < width / 2 ? QList<quint16>{0xff00, 0, 0} : QList<quint16>{0xff01, 0, 0});
    }
    const auto image = ZVBodyDecoder::imageFromData(
        fixtures::png16(width, 4, 2, samples, fixtures::pngChunk("tRNS", bigEndian16({0xff00, 0, 0}))));
    QVERIFY(image.has_value());
    QCOMPARE(image->width(), 2048);
    QCOMPARE(image->sourceWidth(), width);
    const QByteArray& p = image->pixels();
    QCOMPARE(p.mid(4 * 10, 4).toHex(), bgra(0, 0, 0, 0).toHex());
    QCOMPARE(p.mid(4 * 2040, 4).toHex(), bgra(0, 0, 0xfe, 0xff).toHex());
}

void TstBodyDecoderPNG::chunksFit_data()
{
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<bool>("header");
    const QByteArray png = fixtures::encoded(fixtures::halves(8, 8), "PNG");
    const qsizetype dataStart = png.indexOf("IDAT") - 4;
    QTest::newRow("complete") << png << true << true;
    QTest::newRow("bytes after the end chunk") << png + "trailing" << true << true;
    QTest::newRow("cut inside the pixel data") << png.left(dataStart + 10) << false << true;
    QTest::newRow("cut inside a chunk header") << png.left(dataStart + 6) << true << true;
    QTest::newRow("cut inside the last CRC") << png.left(png.size() - 2) << false << true;
    QTest::newRow("text chunk of 2 GiB before the pixel data")
        << withDeclaredChunk("tEXt", 0x7fffffff, true) << false << false;
    QTest::newRow("text chunk of 2 GiB after the pixel data")
        << withDeclaredChunk("tEXt", 0x7fffffff, false) << false << true;
    QTest::newRow("length beyond the format's limit")
        << withDeclaredChunk("tEXt", 0xfffffff0, true) << false << false;
    QTest::newRow("not a PNG") << QByteArray("GIF89a") << false << false;
}

void TstBodyDecoderPNG::chunksFit()
{
    QFETCH(QByteArray, png);
    QFETCH(bool, whole);
    QFETCH(bool, header);
    QCOMPARE(ZVPNGChunks::chunksFit(png, false), whole);
    QCOMPARE(ZVPNGChunks::chunksFit(png, true), header);
}

void TstBodyDecoderPNG::hugeChunkIsRefusedCheaply_data()
{
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<qint64>("width"); // what reading the header gives
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL"})
        QTest::newRow(type) << withDeclaredChunk(type, 0x7fffffff, true) << qint64(0);
    QTest::newRow("tEXt after the pixel data") << withDeclaredChunk("tEXt", 0x7fffffff, false) << qint64(1);
}

void TstBodyDecoderPNG::hugeChunkIsRefusedCheaply()
{
    QFETCH(QByteArray, png);
    QFETCH(qint64, width);
    std::optional<ZVDecodedImage> image;
    ZVDecodedBody body;
    qint64 w = -1;
    qint64 h = -1;
    const qint64 growth = peakGrowth([&] {
        image = ZVBodyDecoder::imageFromData(png);
        body = ZVBodyDecoder::decodeMessage(png, true, QStringLiteral("application/octet-stream"));
        ZVBodyDecoder::pixelSizeOfImageData(png, &w, &h);
    });
    QVERIFY(!image.has_value());
    QVERIFY(!body.image().has_value());
    QCOMPARE(body.kind(), ZVDecodedBodyKindBinary);
    QCOMPARE(w, width);
    QCOMPARE(h, width);
    if (growth < 0)
        QSKIP("the peak resident memory cannot be measured here");
    QVERIFY2(growth < 64ll << 20, qPrintable(QStringLiteral("peak grew by %1 bytes").arg(growth)));
}

ZD_REGISTER_TEST(TstBodyDecoderPNG)
#include "TstBodyDecoderPNG.moc"
