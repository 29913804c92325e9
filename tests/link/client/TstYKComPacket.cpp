#include "link/client/YKComPacket.h"
#include "tests/common/TestMain.h"
#include "tests/link/client/FrameDelimiter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// A frame built independently of the code under test: Qt's base64 of the given JSON text.
QByteArray frameOf(const QByteArray& json)
{
    return json.toBase64() + kDelimiter;
}

// What a frame carries, decoded independently of the code under test.
QJsonObject objectInFrame(const QByteArray& frame)
{
    return QJsonDocument::fromJson(QByteArray::fromBase64(frame.chopped(2))).object();
}

QJsonObject payloadOfLength(qsizetype jsonLength)
{
    // {"c":1,"d":{"x":"..."},"i":1,"v":1} with the string sized to give the wanted JSON length.
    YKComPacket probe = YKComPacket::initWithId(1);
    probe.setData(QJsonObject{{"x", QString()}});
    const qsizetype base = QJsonDocument(probe.dic()).toJson(QJsonDocument::Compact).size();
    return QJsonObject{{"x", QString(jsonLength - base, QLatin1Char('a'))}};
}

} // namespace

class TstYKComPacket : public QObject {
    Q_OBJECT

private slots:
    void builtPacketHoldsVersionCodeAndId()
    {
        const YKComPacket p = YKComPacket::initWithId(42);
        QCOMPARE(p.dic(), (QJsonObject{{"v", 1.0}, {"c", 1}, {"i", 42}}));
        QCOMPARE(p.id_(), 42);
        QCOMPARE(p.code(), 1);
        QCOMPARE(p.cmd(), 0u);
        QVERIFY(!p.message().has_value());
        QVERIFY(!p.data().has_value());
    }

    void pingCarriesCode777AndNoCommand()
    {
        const YKComPacket ping = YKComPacket::ping(9);
        QCOMPARE(ping.dic(), (QJsonObject{{"v", 1.0}, {"c", 777}, {"i", 9}}));
        const std::optional<QByteArray> frame = ping.toData();
        QVERIFY(frame.has_value());
        QCOMPARE(objectInFrame(*frame), ping.dic());
    }

    void settersChangeTheirKeys()
    {
        YKComPacket p = YKComPacket::initWithId(1);
        p.setCmd(12);
        p.setCode(-5);
        p.setData(QJsonObject{{"id", 3}});
        QCOMPARE(p.cmd(), 12u);
        QCOMPARE(p.code(), -5);
        QCOMPARE(p.data(), (QJsonObject{{"id", 3}}));
        p.setData(std::nullopt);
        QVERIFY(!p.dic().contains("d"));
        QVERIFY(!p.data().has_value());
    }

    void frameIsBase64OfCompactJsonThenDelimiter()
    {
        YKComPacket p = YKComPacket::initWithId(7);
        p.setCmd(8);
        p.setData(QJsonObject{{"type", "from_to_last"}, {"list", QJsonArray{1, "two", true, QJsonValue()}},
                              {"text", QString::fromUtf8("caf\xC3\xA9 \xE2\x9C\x93")}});
        const std::optional<QByteArray> frame = p.toData();
        QVERIFY(frame.has_value());
        QVERIFY(frame->endsWith(kDelimiter));
        const QByteArray body = frame->chopped(2);
        QCOMPARE(QByteArray::fromBase64(body).toBase64(), body);  // padded, no line breaks
        QCOMPARE(QByteArray::fromBase64(body), QJsonDocument(p.dic()).toJson(QJsonDocument::Compact));

        const std::optional<YKComPacket> back = YKComPacket::initWithData(*frame);
        QVERIFY(back.has_value());
        QCOMPARE(back->dic(), p.dic());
        QCOMPARE(back->cmd(), 8u);
        QCOMPARE(back->id_(), 7);
    }

    void integersSurviveTheWholeSignedRange_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::newRow("max") << std::numeric_limits<qint64>::max();
        QTest::newRow("min") << std::numeric_limits<qint64>::min();
        QTest::newRow("2^53+1") << qint64(9007199254740993);
        QTest::newRow("-2^53-1") << qint64(-9007199254740993);
    }

    void integersSurviveTheWholeSignedRange()
    {
        QFETCH(qint64, value);
        YKComPacket p = YKComPacket::initWithId(value);
        p.setCode(value);
        if (value >= 0)
            p.setCmd(quint64(value));
        const std::optional<QByteArray> frame = p.toData();
        QVERIFY(frame.has_value());
        const std::optional<YKComPacket> back = YKComPacket::initWithData(*frame);
        QVERIFY(back.has_value());
        QCOMPARE(back->id_(), value);
        QCOMPARE(back->code(), value);
        if (value >= 0)
            QCOMPARE(back->cmd(), quint64(value));
    }

    // Each row is the JSON text of a received packet, framed with Qt's own base64.
    void decodesJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<quint64>("cmd");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<qint64>("id");

        const auto ok = [](const char* name, const char* json, quint64 cmd, qint64 code, qint64 id) {
            QTest::newRow(name) << QByteArray(json) << true << cmd << code << id;
        };
        const auto bad = [](const char* name, const char* json) {
            QTest::newRow(name) << QByteArray(json) << false << quint64(0) << qint64(0) << qint64(0);
        };

        ok("typical reply", R"({"v":1.0,"c":1,"i":5,"t":7,"d":{"list":[]}})", 7, 1, 5);
        ok("empty object", "{}", 0, 0, 0);
        ok("no t reads as command 0", R"({"c":1,"i":3})", 0, 1, 3);
        ok("no c reads as code 0", R"({"t":4,"i":3})", 4, 0, 3);
        ok("t as string", R"({"t":"7"})", 7, 0, 0);
        ok("c and i as strings", R"({"c":"-3","i":"+12"})", 0, -3, 12);
        ok("integral double", R"({"c":2.0,"t":1e3})", 1000, 2, 0);
        ok("negative zero t", R"({"t":-0})", 0, 0, 0);
        ok("largest integer", R"({"c":9223372036854775807,"i":"9223372036854775807"})", 0,
           std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max());
        ok("lowest integer", R"({"c":-9223372036854775808,"i":"-9223372036854775808"})", 0,
           std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min());
        ok("lowest integer, blanks around", "{ \"c\" : -9223372036854775808 }", 0,
           std::numeric_limits<qint64>::min(), 0);
        ok("lowest integer, escaped key", R"({"\u0063":-9223372036854775808})", 0,
           std::numeric_limits<qint64>::min(), 0);
        ok("lowest integer beside a nested one out of range",
           R"({"d":{"c":-9223372036854775809},"c":-9223372036854775808})", 0,
           std::numeric_limits<qint64>::min(), 0);
        ok("lowest integer after a byte-order mark", "\xEF\xBB\xBF{\"c\":-9223372036854775808}", 0,
           std::numeric_limits<qint64>::min(), 0);
        ok("leading zeros in text", R"({"i":"000042"})", 0, 0, 42);
        ok("unknown keys kept", R"({"x":[1,2],"c":1,"y":{"z":null}})", 0, 1, 0);
        ok("message and hex strings", R"({"m":"no such tunnel","u":"0a0b","c":-4})", 0, -4, 0);
        ok("data that looks like the keys", R"({"d":{"c":"x","t":-1,"v":true},"t":2})", 2, 0, 0);

        // A byte-order mark that begins a key is part of the key, raw or escaped: "\uFEFFc" is
        // not the code.
        ok("key with a raw byte-order mark", "{\"\xEF\xBB\xBF" "c\":\"junk\",\"i\":1}", 0, 0, 1);
        ok("raw-marked key beside the plain one", "{\"c\":1,\"\xEF\xBB\xBF" "c\":2}", 0, 1, 0);
        ok("raw-marked key inside d", "{\"t\":7,\"d\":{\"\xEF\xBB\xBF" "tunnels\":[]}}", 7, 0, 0);
        ok("raw mark in a key after an escaped quote", "{\"x\\\"\xEF\xBB\xBF" "\":1,\"c\":6}", 0, 6, 0);
        ok("escaped byte-order mark in a key", R"({"\ufeffc":"junk","c":3})", 0, 3, 0);
        ok("raw byte-order mark inside a key", "{\"x\xEF\xBB\xBF" "c\":1,\"c\":4}", 0, 4, 0);
        ok("raw byte-order mark starting a value", "{\"m\":\"\xEF\xBB\xBF" "hi\",\"c\":5}", 0, 5, 0);
        // Escaped, the mark is the first character of the value all the same: the message keeps
        // it, and a number written after it is no number.
        ok("escaped byte-order mark starting a message", R"({"m":"\ufeffx","c":5})", 0, 5, 0);
        ok("escaped byte-order mark starting a hex text", R"({"u":"\ufeff0a","t":3,"d":{}})", 3, 0, 0);

        bad("json array", "[1,2]");
        bad("json scalar", "7");
        bad("not json", "{\"c\":1");
        bad("trailing text", "{} x");
        bad("d is array", R"({"d":[1]})");
        bad("d is string", R"({"d":"x"})");
        bad("d is null", R"({"d":null})");
        bad("m is number", R"({"m":5})");
        bad("u is array", R"({"u":[]})");
        bad("t negative", R"({"t":-1})");
        bad("t negative string", R"({"t":"-1"})");
        bad("t fraction", R"({"t":1.5})");
        bad("t fraction string", R"({"t":"1.5"})");
        bad("t boolean", R"({"t":true})");
        bad("t null", R"({"t":null})");
        bad("t empty string", R"({"t":""})");
        bad("t sign only", R"({"t":"+"})");
        bad("t with blank", R"({"t":"7 "})");
        bad("t hexadecimal", R"({"t":"0x7"})");
        bad("c above range", R"({"c":9223372036854775808})");
        bad("c above range as text", R"({"c":"9223372036854775808"})");
        bad("c below range", R"({"c":-9223372036854775809})");
        bad("c below range, escaped key", R"({"\u0063":-9223372036854775809})");
        bad("c below range, last of two", R"({"c":1,"c":-9223372036854775809})");
        bad("c below range after an escaped backslash", R"({"m":"\\","c":-9223372036854775809})");
        bad("c below range after a byte-order mark", "\xEF\xBB\xBF{\"c\":-9223372036854775809}");
        bad("c below range as text", R"({"c":"-9223372036854775809"})");
        bad("i object", R"({"i":{}})");
        bad("i array", R"({"i":[1]})");
        bad("number beyond double", R"({"d":{"x":1e400}})");
        bad("c after an escaped byte-order mark", R"({"c":"\ufeff1"})");
        bad("t after an escaped byte-order mark, a live list",
            R"({"c":1,"t":"\ufeff7","d":{"tunnels":[]}})");
        bad("v after an escaped byte-order mark", R"({"v":"\ufeff1.0"})");

        ok("v string 1.0", R"({"v":"1.0"})", 0, 0, 0);
        ok("v number 1", R"({"v":1})", 0, 0, 0);
        ok("v string +2.5E3", R"({"v":"+2.5E3"})", 0, 0, 0);
        ok("v zero", R"({"v":0})", 0, 0, 0);
        ok("v negative zero text", R"({"v":"-0.0"})", 0, 0, 0);
        ok("v largest float", R"({"v":"3.4028234663852886e38"})", 0, 0, 0);
        ok("v small but not zero as float", R"({"v":1e-40})", 0, 0, 0);
        bad("v boolean", R"({"v":true})");
        bad("v null", R"({"v":null})");
        bad("v object", R"({"v":{}})");
        bad("v leading point", R"({"v":".5"})");
        bad("v trailing point", R"({"v":"1."})");
        bad("v bare exponent", R"({"v":"1e"})");
        bad("v exponent sign only", R"({"v":"1e+"})");
        bad("v blank", R"({"v":" 1"})");
        bad("v hexadecimal", R"({"v":"0x1"})");
        bad("v word", R"({"v":"one"})");
        bad("v text nan", R"({"v":"nan"})");
        bad("v becomes float zero", R"({"v":1e-50})");
        bad("v text becomes float zero", R"({"v":"1e-50"})");
        bad("v above float", R"({"v":3.5e38})");
        bad("v text above double", R"({"v":"1e400"})");
        bad("v text below double", R"({"v":"1e-400"})");
        ok("v zero with a huge exponent", R"({"v":"0e500"})", 0, 0, 0);
    }

    void decodesJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        const std::optional<YKComPacket> p = YKComPacket::initWithData(frameOf(json));
        QCOMPARE(p.has_value(), valid);
        if (!valid)
            return;
        QFETCH(quint64, cmd);
        QFETCH(qint64, code);
        QFETCH(qint64, id);
        QCOMPARE(p->cmd(), cmd);
        QCOMPARE(p->code(), code);
        QCOMPARE(p->id_(), id);
        // Qt's own reading drops a mark that begins a string; the packet keeps it, as the escape
        // would.
        const QByteArray escaped = QByteArray(json).replace("\"\xEF\xBB\xBF", "\"\\ufeff");
        QCOMPARE(p->dic(), QJsonDocument::fromJson(escaped).object());
    }

    // Keys and texts that begin with U+FEFF, sent raw or escaped, read as sent, and a packet that
    // holds them reads back the same after it is written.
    void byteOrderMarksSurviveReadAndWrite_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        const QString mark(QChar(0xFEFF));
        QTest::newRow("raw key and value") << QByteArray("{\"\xEF\xBB\xBF" "k\":\"\xEF\xBB\xBF" "v\"}")
                                           << mark + "k" << mark + "v";
        QTest::newRow("escaped key and value") << QByteArray(R"({"\ufeffk":"\ufeffv"})") << mark + "k" << mark + "v";
        QTest::newRow("mark alone") << QByteArray("{\"\xEF\xBB\xBF\":\"\xEF\xBB\xBF\"}") << mark << mark;
    }

    void byteOrderMarksSurviveReadAndWrite()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, key);
        QFETCH(QString, text);
        const std::optional<YKComPacket> p = YKComPacket::initWithData(frameOf(json));
        QVERIFY(p.has_value());
        QCOMPARE(p->dic().keys(), QStringList{key});
        QCOMPARE(p->dic().value(key).toString(), text);
        const std::optional<QByteArray> frame = p->toData();
        QVERIFY(frame.has_value());
        const std::optional<YKComPacket> back = YKComPacket::initWithData(*frame);
        QVERIFY(back.has_value());
        QCOMPARE(back->dic(), p->dic());
    }

    void readsMessageAndData()
    {
        const auto p = YKComPacket::initWithData(frameOf(R"({"c":-4,"m":"Tunnel not found","d":{"id":9}})"));
        QVERIFY(p.has_value());
        QCOMPARE(p->message(), QString("Tunnel not found"));
        QCOMPARE(p->data(), (QJsonObject{{"id", 9}}));
    }

    // Frames that are wrong below the JSON level.
    void rejectsMalformedFrames_data()
    {
        QTest::addColumn<QByteArray>("frame");
        const QByteArray good = QByteArray(R"({"c":1,"i":2})").toBase64();
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one byte") << QByteArray("\xBC");
        QTest::newRow("delimiter only") << kDelimiter;
        QTest::newRow("no delimiter") << good;
        QTest::newRow("half delimiter") << good + "\xDB";
        QTest::newRow("delimiter reversed") << good + "\xBC\xDB";
        QTest::newRow("bytes after delimiter") << good + kDelimiter + "QQ==";
        QTest::newRow("two frames") << good + kDelimiter + good + kDelimiter;
        QTest::newRow("line break in body") << good.left(8) + "\n" + good.mid(8) + kDelimiter;
        QTest::newRow("line break at end") << good + "\n" + kDelimiter;
        QTest::newRow("blank in body") << good.left(4) + " " + good.mid(4) + kDelimiter;
        QTest::newRow("padding removed") << QByteArray(R"({"c":1})").toBase64(QByteArray::OmitTrailingEquals) + kDelimiter;
        QTest::newRow("url alphabet") << QByteArray(R"({"m":"???>>>"})").toBase64(QByteArray::Base64UrlEncoding) + kDelimiter;
        QTest::newRow("not utf-8 json") << QByteArray("{\"m\":\"\xFF\"}").toBase64() + kDelimiter;
    }

    void rejectsMalformedFrames()
    {
        QFETCH(QByteArray, frame);
        QVERIFY(!YKComPacket::initWithData(frame).has_value());
    }

    void refusesWhatCannotBeEncoded_data()
    {
        QTest::addColumn<QJsonObject>("dic");
        const QJsonObject base{{"v", 1.0}, {"c", 1}, {"i", 1}};
        const auto with = [&](const char* key, const QJsonValue& v) {
            QJsonObject o = base;
            o.insert(key, v);
            return o;
        };
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("nan in data") << with("d", QJsonObject{{"x", nan}});
        QTest::newRow("inf deep in data") << with("d", QJsonObject{{"a", QJsonArray{1, QJsonObject{{"b", inf}}}}});
        QTest::newRow("-inf in an unknown key") << with("z", -inf);
        QTest::newRow("nan as version") << with("v", nan);
        QTest::newRow("version as text") << with("v", "one");
        QTest::newRow("version above float") << with("v", 1e39);
        QTest::newRow("code fraction") << with("c", 1.5);
        QTest::newRow("code boolean") << with("c", true);
        QTest::newRow("id null") << with("i", QJsonValue());
        QTest::newRow("command negative") << with("t", -1);
        QTest::newRow("command as negative text") << with("t", "-2");
        QTest::newRow("command above range") << with("t", 9223372036854775808.0);
    }

    void refusesWhatCannotBeEncoded()
    {
        QFETCH(QJsonObject, dic);
        YKComPacket p = YKComPacket::initWithId(1);
        p.dic() = dic;
        QVERIFY(!p.toData().has_value());
    }

    void commandBeyondSignedRangeIsNotSent()
    {
        YKComPacket p = YKComPacket::initWithId(1);
        p.setCmd(quint64(std::numeric_limits<qint64>::max()) + 1);
        QVERIFY(!p.toData().has_value());
        p.setCmd(std::numeric_limits<quint64>::max());
        QVERIFY(!p.toData().has_value());
        p.setCmd(quint64(std::numeric_limits<qint64>::max()));
        QVERIFY(p.toData().has_value());
    }

    void encodesUpToTheJsonLimit()
    {
        YKComPacket p = YKComPacket::initWithId(1);
        p.setData(payloadOfLength(YKComPacket::kMaxJsonLength));
        QCOMPARE(QJsonDocument(p.dic()).toJson(QJsonDocument::Compact).size(), YKComPacket::kMaxJsonLength);
        const std::optional<QByteArray> frame = p.toData();
        QVERIFY(frame.has_value());
        QCOMPARE(frame->size(), 4194302);
        const std::optional<YKComPacket> back = YKComPacket::initWithData(*frame);
        QVERIFY(back.has_value());
        QCOMPARE(back->dic(), p.dic());

        p.setData(payloadOfLength(YKComPacket::kMaxJsonLength + 1));
        QVERIFY(!p.toData().has_value());
    }

    void decodesUpToTheFrameLimit()
    {
        // {"m":"aaa..."} of a given JSON length, framed independently of the code under test.
        const auto frameOfLength = [](qsizetype jsonLength) {
            return frameOf("{\"m\":\"" + QByteArray(jsonLength - 8, 'a') + "\"}");
        };
        const QByteArray longest = frameOfLength(YKComPacket::kMaxJsonLength);
        QCOMPARE(longest.size(), 4194302);
        const std::optional<YKComPacket> p = YKComPacket::initWithData(longest);
        QVERIFY(p.has_value());
        QCOMPARE(p->message()->size(), YKComPacket::kMaxJsonLength - 8);

        // The next whole base64 quad is over the limit: well-formed, yet refused for its length.
        const QByteArray over = frameOfLength(YKComPacket::kMaxJsonLength + 3);
        QCOMPARE(over.size(), YKComPacket::kMaxFrameLength + 2);
        QVERIFY(!YKComPacket::initWithData(over).has_value());
    }
};

ZD_REGISTER_TEST(TstYKComPacket)
#include "TstYKComPacket.moc"
