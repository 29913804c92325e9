/*
 * Tests the property list reader and writer. A map of each value kind must survive a round trip
 * through XML and binary. Hand-built inputs check the parser's limits on depth, sharing,
 * references and text, each failing with the read-corrupt error. The binary helpers lay out the
 * objects after the bplist00 magic, then an offset table, then a 32-byte trailer.
 */
#include "link/channel/HLPropertyList.h"
#include "tests/common/TestMain.h"

#include <QDateTime>
#include <QTest>
#include <QtEndian>

namespace {

// Wraps one true value in depth nested arrays. The limit rows use 64 and 65 to show that 64 levels
// parse and 65 do not.
QByteArray nestedXml(int depth)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
    for (int i = 0; i < depth; ++i)
        xml += "<array>";
    xml += "<true/>";
    for (int i = 0; i < depth; ++i)
        xml += "</array>";
    return xml + "</plist>";
}

// A binary list of `levels` arrays, each holding `width` references to the next one (the last
// holds a boolean), with 4-byte references and offsets.
QByteArray nestedBinary(int levels, int width)
{
    QByteArray out = "bplist00";
    QList<quint32> offsets;
    auto be32 = [](quint32 v) {
        char b[4];
        qToBigEndian(v, b);
        return QByteArray(b, 4);
    };
    // The array at level i refers width times to object i+1, so each level points to the next. The
    // object at index levels is the true value.
    for (int i = 0; i <= levels; ++i) {
        offsets.append(quint32(out.size()));
        if (i == levels) {
            out += char(0x09); // true
            break;
        }
        out += char(0xA0 | width);
        for (int w = 0; w < width; ++w)
            out += be32(quint32(i + 1));
    }
    // The offset table starts right after the objects and lists each object's offset in order.
    const quint32 table = quint32(out.size());
    for (quint32 o : offsets)
        out += be32(o);
    // Bytes 6 and 7 set the offset size and reference size to 4. Then come the object count, root
    // object 0 and the table's offset, each a big-endian 64-bit value.
    char trailer[32] = {};
    trailer[6] = 4;
    trailer[7] = 4;
    qToBigEndian(quint64(offsets.size()), trailer + 8);
    qToBigEndian(quint64(0), trailer + 16);
    qToBigEndian(quint64(table), trailer + 24);
    return out + QByteArray(trailer, 32);
}

// A binary list of the given encoded objects, object 0 the root, with 1-byte offsets and
// references.
QByteArray smallBinary(const QList<QByteArray>& objects)
{
    QByteArray out = "bplist00";
    QByteArray table;
    for (const QByteArray& object : objects) {
        // Each offset is stored in one byte, so all objects must start before byte 256.
        table += char(out.size());
        out += object;
    }
    char trailer[32] = {};
    trailer[6] = 1;
    trailer[7] = 1;
    qToBigEndian(quint64(objects.size()), trailer + 8);
    qToBigEndian(quint64(0), trailer + 16);
    // The table sits right after the objects, so its offset is the size so far.
    qToBigEndian(quint64(out.size()), trailer + 24);
    return out + table + QByteArray(trailer, 32);
}

QByteArray utf16Object(const QString& text)
{
    // ORs the UTF-16 unit count into the marker byte, so only short texts fit. Each unit is then
    // written high byte first.
    QByteArray object(1, char(0x60 | text.size()));
    for (const QChar c : text) {
        object += char(c.unicode() >> 8);
        object += char(c.unicode() & 0xFF);
    }
    return object;
}

// A dictionary of one entry whose key and value are the given objects.
QByteArray oneEntryDictionary(const QByteArray& key, const QByteArray& value)
{
    // The first object is the one-entry dictionary, and it refers to the key and value placed
    // after it.
    return smallBinary({QByteArray("\xD1\x01\x02", 3), key, value});
}

} // namespace

class TstHLPropertyList : public QObject {
    Q_OBJECT
private slots:
    void roundTrip();
    void limits_data();
    void limits();
    void utf16TextIsReadWhole();
};

void TstHLPropertyList::roundTrip()
{
    // Covers each kind the writers handle: 4294967296 needs more than 32 bits, Grüße needs
    // non-ASCII text, and the bytes include a zero.
    const QVariantMap value{{QStringLiteral("Number"), qint64(4294967296)},
                            {QStringLiteral("Negative"), qint64(-3)},
                            {QStringLiteral("Text"), QStringLiteral("Grüße")},
                            {QStringLiteral("Real"), 2.5},
                            {QStringLiteral("Flag"), true},
                            {QStringLiteral("Bytes"), QByteArray("\x00\x01", 2)},
                            {QStringLiteral("When"), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)},
                            {QStringLiteral("List"), QVariantList{1, QStringLiteral("two")}}};
    // Each writer returns an optional that is empty on failure; both forms must read back equal to
    // the input.
    for (const auto& bytes : {hlplist::toXml(value), hlplist::toBinary(value)}) {
        QVERIFY(bytes);
        zd::Error error;
        const auto back = hlplist::parse(bytes->constData(), size_t(bytes->size()), &error);
        QVERIFY(back);
        QCOMPARE(back->toMap(), value);
    }
    // A QPoint has no property list form, so toXml returns nothing.
    QVERIFY(!hlplist::toXml(QVariantMap{{QStringLiteral("Bad"), QVariant::fromValue(QPoint())}}));
}

void TstHLPropertyList::limits_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("parses");
    QTest::newRow("XML 64 deep") << nestedXml(64) << true;
    QTest::newRow("XML 65 deep") << nestedXml(65) << false;
    // A depth far past the limit must fail just as 65 levels do.
    QTest::newRow("XML 500,000 deep") << nestedXml(500000) << false;
    // Self-closed empty arrays and dicts add no depth, so 200 of them side by side inside one
    // array parse.
    QTest::newRow("XML empty containers do not nest")
        << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array>")
               + QByteArray("<array/><dict/>").repeated(100) + "</array></plist>" << true;
    QTest::newRow("binary 64 deep") << nestedBinary(64, 1) << true;
    QTest::newRow("binary 65 deep") << nestedBinary(65, 1) << false;
    QTest::newRow("binary 200,000 deep") << nestedBinary(200000, 1) << false;
    // Thirty levels, each referring twice to the next, reach the last object 2^30 times, and the
    // parser must refuse this.
    QTest::newRow("binary shared 2^30 times") << nestedBinary(30, 2) << false;
    QTest::newRow("binary reference out of range") << nestedBinary(3, 1).replace(12, 4, QByteArray("\0\0\0\x63", 4)) << false;
    QTest::newRow("not a list") << QByteArray("hello") << false;
    // Text holding U+0000 makes the parser's text accessors abort the program.
    const QString nulKey = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    // 55 bytes, as a daemon could send to name a device.
    QTest::newRow("binary UTF-16 key holding U+0000")
        << oneEntryDictionary(utf16Object(nulKey), QByteArray("\x51v", 2)) << false;
    // The same text fails as a value, not only as a key.
    QTest::newRow("binary UTF-16 value holding U+0000")
        << oneEntryDictionary(QByteArray("\x51k", 2), utf16Object(nulKey)) << false;
    QTest::newRow("binary UTF-16 string running past the table")
        << smallBinary({QByteArray("\x6F\x10\x7F\x00\x41", 5)}) << false;
    // The explicit length 49 keeps the embedded NUL inside the QByteArray; the literal alone would
    // stop at it.
    QTest::newRow("XML string holding a NUL byte")
        << QByteArray("<plist version=\"1.0\"><string>a\0b</string></plist>", 49) << false;
}

void TstHLPropertyList::limits()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, parses);
    zd::Error error;
    const auto value = hlplist::parse(bytes.constData(), size_t(bytes.size()), &error);
    // Every failing row must fail with the read-corrupt code in the list's own domain, not just
    // any error.
    QCOMPARE(value.has_value(), parses);
    if (!parses) {
        QCOMPARE(error.domain, hlplist::kErrorDomain);
        QCOMPARE(error.code, hlplist::kReadCorruptError);
    }
}

// U+0100 has a zero low byte and U+0001 a zero high byte. Both must be kept, so a reader cutting
// text at a zero byte would fail here.
void TstHLPropertyList::utf16TextIsReadWhole()
{
    // Units with one zero byte are text like any other; only U+0000 is refused.
    const QString key = QStringLiteral("\u0100x");
    const QString text = QStringLiteral("\u0001\u4E2D");
    const QByteArray bytes = oneEntryDictionary(utf16Object(key), utf16Object(text));
    zd::Error error;
    const auto value = hlplist::parse(bytes.constData(), size_t(bytes.size()), &error);
    QVERIFY(value);
    QCOMPARE(value->toMap(), (QVariantMap{{key, text}}));
}

ZD_REGISTER_TEST(TstHLPropertyList)
#include "TstHLPropertyList.moc"
