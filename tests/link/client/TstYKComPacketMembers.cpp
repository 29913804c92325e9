/*
 * Checks the packet's member view of a received "d" against Qt's own JSON tree, and how the
 * packet's reading buffer keeps or releases its capacity. Each row frames JSON text, decodes it
 * with YKComPacket::initWithData, re-reads every member's key, value and array-element text with
 * QJsonDocument, and compares the result with the tree of the whole text. The memory tests run
 * frames of two megabytes through the decoder, alternating with small frames, with YKComHighWater
 * deciding when the large capacity may go.
 */
#include "link/client/YKComHighWater.h"
#include "link/client/YKComPacket.h"
#include "platform/Clock.h"
#include "tests/common/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Standard padded base64 followed by the two delimiter bytes, which is the only frame shape the
// decoder accepts.
QByteArray membersFrameOf(const QByteArray& json)
{
    return json.toBase64() + "\xDB\xBC";
}

// A frame of a body reply whose text is `text`.
QByteArray membersBodyFrame(const QByteArray& text)
{
    // QJsonDocument::toJson defaults to indented output, so these bodies also carry blanks and
    // line breaks around the members.
    return membersFrameOf(
        QJsonDocument(QJsonObject{{"t", 21}, {"d", QJsonObject{{"data", QString::fromLatin1(text)}}}}).toJson());
}

// A value's text read by the complete reader.
QJsonValue membersTreeValue(QByteArrayView text)
{
    // QJsonDocument reads only an object or an array at the top level, so a scalar's text is
    // wrapped in brackets first. Text that fails to parse gives an empty array, and at(0) then
    // returns an undefined value, which the caller checks.
    return QJsonDocument::fromJson("[" + text.toByteArray() + "]").array().at(0);
}

} // namespace

// The members of a received "d" and their arrays' elements, laid out by the packet's one reading of
// its text, and the memory that reading keeps between frames.
class TstYKComPacketMembers : public QObject {
    Q_OBJECT

private slots:
    void membersReadAsTheTreeDoes_data()
    {
        QTest::addColumn<QByteArray>("text");

        QTest::newRow("list reply") << QByteArray(
            R"({"v":1.0,"c":1,"i":5,"t":7,"d":{"has_more":false,"tunnels":[{"id":1,"tx":2},{"id":2}],"message":"m"}})");
        QTest::newRow("blanks everywhere") << QByteArray(
            " {\n\"t\" : 7 ,\r\n \"d\" :\t{ \"has_more\" : true , \"tunnels\" : [ { \"id\" : 1 } , 2 , \"x\" ] ,"
            " \"n\" : -1.5e3 } } ");
        QTest::newRow("elements holding arrays, objects and brackets in texts") << QByteArray(
            "{\"t\":7,\"d\":{\"tunnels\":[{\"id\":1,\"h\":[1,[2,{\"a\":\"]}\"}]]},\"text ],{\\\" \",[],{},[[]],null,true]}}");
        QTest::newRow("data before the other members")
            << QByteArray(R"({"d":{"tunnels":[{"id":1}]},"t":8,"i":2,"m":"after"})");
        QTest::newRow("empty data") << QByteArray(R"({"t":7,"d":{}})");
        QTest::newRow("empty list") << QByteArray(R"({"t":7,"d":{"tunnels":[]}})");
        QTest::newRow("a key given twice") << QByteArray(R"({"t":8,"d":{"tunnels":[1],"tunnels":[{"id":2}]}})");
        QTest::newRow("escaped keys") << QByteArray("{\"t\":7,\"\\u0064\":{\"tunn\\u0065ls\":[{\"id\":1}],\"\\\"q\\\"\":0}}");
        QTest::newRow("members of every kind") << QByteArray(
            R"({"t":7,"d":{"a":"text","b":12,"c":1.25,"d":true,"e":null,"f":{"g":[1]},"h":[{"i":{}}]}})");
    }

    void membersReadAsTheTreeDoes()
    {
        QFETCH(QByteArray, text);
        const std::optional<YKComPacket> packet = YKComPacket::initWithData(membersFrameOf(text));
        const std::optional<YKComDataJson> json = packet ? packet->dataJson() : std::nullopt;
        QVERIFY(json);
        const QJsonObject tree = QJsonDocument::fromJson(text).object().value("d").toObject();
        QJsonObject fromMembers;
        // QJsonObject::insert overwrites, so for "a key given twice" the later member decides what
        // is compared with the tree.
        for (const YKComPacketText::Member& member : json->members) {
            const QJsonValue value = membersTreeValue(member.value);
            QVERIFY2(!value.isUndefined(), member.value.toByteArray().constData());
            fromMembers.insert(QString::fromUtf8(member.key), value);
            // A member has its element list exactly when its value is an array; an object or
            // scalar value has none.
            QCOMPARE(member.elements.has_value(), value.isArray());
            if (!member.elements)
                continue;
            QJsonArray elements;
            for (QByteArrayView element : *member.elements)
                elements.append(membersTreeValue(element));
            QCOMPARE(elements, value.toArray());
        }
        QCOMPARE(fromMembers, tree);
    }

    void largeFramesKeepTheirMemoryWhileTheyKeepComing()
    {
        // 2 << 20 is 2097152 bytes, above the small-frame size.
        const QByteArray large(2 << 20, 'A');
        for (int tick = 0; tick < 3; ++tick) {
            {
                const auto big = YKComPacket::initWithData(membersBodyFrame(large));
                QCOMPARE(big->data()->value("data").toString().size(), large.size());
            }
            // The small frames between large ones decode into the large frames' memory.
            const auto small = YKComPacket::initWithData(membersBodyFrame("AAAA"));
            QCOMPARE(small->data()->value("data").toString(), QStringLiteral("AAAA"));
            // Only one small frame follows each large one, and the test requires that this is not
            // enough to release. The four-byte body is therefore decoded into a buffer whose
            // capacity still exceeds two megabytes.
            QVERIFY(small->dataJson()->text.capacity() > large.size());
        }
    }

    void aFrameOfMegabytesLeavesNoBufferOfItsSizeBehindOnceFramesStayedSmall()
    {
        // The settling time passes at once; the frames still count.
        const zd::ScopedTimeScale instant(1e-12);
        const QByteArray large(2 << 20, 'A');
        {
            const auto big = YKComPacket::initWithData(membersBodyFrame(large));
            QCOMPARE(big->data()->value("data").toString().size(), large.size());
        }
        for (int i = 1; i <= YKComHighWater::kSettleFrames; ++i) {
            const auto small = YKComPacket::initWithData(membersBodyFrame("AAAA"));
            QCOMPARE(small->data()->value("data").toString(), QStringLiteral("AAAA"));
            // Capacity drops below the large size on exactly the kSettleFrames-th small frame and
            // no earlier. This matches the high-water test, where a large frame at index 0 is
            // released at index kSettleFrames.
            QCOMPARE(small->dataJson()->text.capacity() < large.size(), i == YKComHighWater::kSettleFrames);
        }
    }
};

ZD_REGISTER_TEST(TstYKComPacketMembers)
#include "TstYKComPacketMembers.moc"
