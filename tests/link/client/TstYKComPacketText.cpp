/*
 * Checks that a received packet whose "d" is kept as raw text is accepted or refused exactly as
 * Qt's tree reading of the whole JSON is. It also checks that both readings end with the same
 * members, command, data and dic. Each row states whether the packet should be accepted and
 * whether "d" should be kept as text. Rows that are accepted but marked false are still read
 * correctly, though not through the text path. The last test checks that consecutive frames decode
 * into one shared text buffer, but only while no live packet still points into it.
 */
#include "link/client/YKComPacket.h"
#include "tests/common/TestMain.h"

#include <QJsonDocument>
#include <QTest>

// A received packet whose "d" is left as text: it must be accepted or refused exactly as the
// whole text read into a tree is, and read the same members, whichever way each text is taken.
class TstYKComPacketText : public QObject {
    Q_OBJECT

private slots:
    void readsAsTheTreeDoes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("dataAsText");  // "d" kept as text rather than parsed

        QTest::newRow("list reply") << QByteArray(R"( {"v":1.0,"c":1,"i":5,"t":7,"d":{"tunnels":[{"id":1,"tx":2}]}} )")
                                    << true << true;
        // 18446744073709551615 is the largest unsigned 64-bit value. Inside the data it is still
        // kept as text, unlike the larger integer in the "integer beyond 64 bits" row.
        QTest::newRow("escaped key of the data") << QByteArray(R"({"t":7,"\u0064":{"x":18446744073709551615}})")
                                                 << true << true;
        QTest::newRow("no data") << QByteArray(R"({"c":777,"i":3})") << true << false;
        QTest::newRow("syntax error inside an element")
            << QByteArray(R"({"t":7,"d":{"tunnels":[{"id":1,}]}})") << false << false;
        QTest::newRow("truncated element") << QByteArray(R"({"t":7,"d":{"tunnels":[{"id":1)") << false << false;
        QTest::newRow("number underflowing to zero inside an element")
            << QByteArray(R"({"t":7,"d":{"tunnels":[{"id":1,"t_end":1e-400}]}})") << false << false;
        QTest::newRow("a fractional zero") << QByteArray(R"({"t":7,"d":{"tunnels":[{"t_end":0.0}]}})") << true
                                           << false;
        QTest::newRow("raw control character in a text")
            << QByteArray("{\"t\":7,\"d\":{\"tunnels\":[{\"host\":\"a\x01\"}]}}") << true << false;
        QTest::newRow("lone surrogate escape") << QByteArray(R"({"t":7,"d":{"tunnels":[{"host":"\ud800"}]}})")
                                               << true << false;
        QTest::newRow("integer beyond 64 bits") << QByteArray(R"({"t":7,"d":{"n":99999999999999999999}})") << true
                                                << false;
        QTest::newRow("data given twice") << QByteArray(R"({"t":7,"d":{"a":1},"d":{"b":2}})") << true << false;
        QTest::newRow("unknown member") << QByteArray(R"({"t":7,"x":[1],"d":{"a":1}})") << true << false;
        QTest::newRow("data not an object") << QByteArray(R"({"t":7,"d":[1]})") << false << false;
        QTest::newRow("message not a text") << QByteArray(R"({"t":7,"m":1,"d":{}})") << false << false;
        QTest::newRow("command beyond the signed range")
            << QByteArray(R"({"t":9223372036854775808,"d":{}})") << false << false;
        // 1100 nested brackets; the row expects refusal, as the tree reader gives.
        QTest::newRow("nested too deep") << QByteArray(R"({"t":7,"d":)" + QByteArray(1100, '[') + QByteArray(1100, ']') + "}")
                                         << false << false;
        QTest::newRow("top level not an object") << QByteArray(R"([{"t":7}])") << false << false;
        // Texts over a megabyte make the thread's reading memory grow.
        const QByteArray body(2 << 20, 'A');
        // The reply lacks the closing brace of the outer object. The complete row appends it, and
        // the cut-short row uses the reply as it stands, so both carry the same two-megabyte body.
        const QByteArray reply = "{\"t\":21,\"d\":{\"tunnel_id\":4,\"data\":\"" + body + "\"}";
        QTest::newRow("body reply of megabytes") << reply + "}" << true << true;
        QTest::newRow("body reply of megabytes cut short") << reply << false << false;
    }

    void readsAsTheTreeDoes()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, accepted);
        QFETCH(bool, dataAsText);
        // Frames are built with standard padded base64 and the two delimiter bytes, independently
        // of the packet's own encoder.
        const std::optional<YKComPacket> packet = YKComPacket::initWithData(json.toBase64() + "\xDB\xBC");
        QCOMPARE(packet.has_value(), accepted);
        if (!packet)
            return;
        const QJsonObject tree = QJsonDocument::fromJson(json).object();
        QCOMPARE(packet->dataJson().has_value(), dataAsText);
        if (dataAsText)
            QCOMPARE(QJsonDocument::fromJson(packet->dataJson()->data.toByteArray()).object(), tree.value("d").toObject());
        QCOMPARE(packet->data(), tree.contains("d") ? std::optional(tree.value("d").toObject()) : std::nullopt);
        // A missing "t" makes toInteger return 0, which matches the packet's default command of 0.
        QCOMPARE(packet->cmd(), quint64(tree.value("t").toInteger()));
        QCOMPARE(packet->dic(), tree);
    }

    void framesDecodeIntoOneBufferWhileNoPacketHoldsIt()
    {
        const auto frame = [](int id) {
            // Indented JSON, base64-encoded, then the delimiter; the ids 1, 2 and 3 tell the three
            // packets apart.
            return QJsonDocument(QJsonObject{{"t", 7}, {"d", QJsonObject{{"id", id}}}}).toJson().toBase64() + "\xDB\xBC";
        };
        const char* first = nullptr;
        {
            const auto a = YKComPacket::initWithData(frame(1));
            // Only the buffer's address is kept. Packet a is destroyed when the scope ends, which
            // frees the buffer for the next frame.
            first = a->dataJson()->text.constData();
        }
        const auto b = YKComPacket::initWithData(frame(2));
        // With a gone, b decodes into the same buffer.
        QCOMPARE(b->dataJson()->text.constData(), first);
        // A packet still held keeps its text; the next frame goes elsewhere.
        const auto c = YKComPacket::initWithData(frame(3));
        QVERIFY(c->dataJson()->text.constData() != first);
        // These reads come after c was decoded, so they show that c's frame did not overwrite b's
        // text.
        QCOMPARE(b->data()->value("id").toInt(), 2);
        QCOMPARE(c->data()->value("id").toInt(), 3);
    }
};

ZD_REGISTER_TEST(TstYKComPacketText)
#include "TstYKComPacketText.moc"
