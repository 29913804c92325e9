#include "bodydecoder/ZVBodyDecoder.h"

#include "tests/common/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

class TstBodyDecoderJSON : public QObject {
    Q_OBJECT
private slots:
    void treeWithinLimitsIsTheValue();
    void valueCountLimit_data();
    void valueCountLimit();
    void deepNestingIsCut();
    void objectStopsAtTheCut();
    void prettyTextIsSortedAndComplete();
    void onlyObjectsAndArraysParse_data();
    void onlyObjectsAndArraysParse();
    void sizeLimit_data();
    void sizeLimit();
};

namespace {

QByteArray numberArray(int count)
{
    QByteArray json = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            json += ',';
        json += QByteArray::number(i);
    }
    return json + "]";
}

QByteArray nestedArrays(int depth)
{
    return QByteArray(depth, '[') + "0" + QByteArray(depth, ']');
}

// Depth of the deepest container and the leaf found at the bottom of a chain of one-element
// arrays.
int chainDepth(QJsonValue value, QJsonValue* leaf)
{
    int depth = -1;
    while (value.isArray() && !value.toArray().isEmpty()) {
        ++depth;
        value = value.toArray().at(0);
    }
    *leaf = value;
    return depth;
}

} // namespace

void TstBodyDecoderJSON::treeWithinLimitsIsTheValue()
{
    const QJsonObject source{{"b", QJsonArray{1, 2.5, true, QJsonValue::Null}},
                             {"a", QJsonObject{{"z", "x/y"}}}};
    bool truncated = true;
    QCOMPARE(ZVBodyDecoder::boundedTreeOf(source, &truncated), QJsonValue(source));
    QVERIFY(!truncated);
}

void TstBodyDecoderJSON::valueCountLimit_data()
{
    QTest::addColumn<int>("elements");
    QTest::addColumn<int>("kept");
    QTest::addColumn<bool>("truncated");
    QTest::newRow("150,000 numbers") << 150000 << 99999 << true;
    QTest::newRow("exactly 100,000 values") << 99999 << 99999 << false;
    QTest::newRow("one value over") << 100000 << 99999 << true;
    QTest::newRow("small") << 3 << 3 << false;
}

void TstBodyDecoderJSON::valueCountLimit()
{
    QFETCH(int, elements);
    QFETCH(int, kept);
    QFETCH(bool, truncated);
    const auto json = ZVBodyDecoder::decodeJSON(numberArray(elements));
    QVERIFY(json.has_value());
    const QJsonArray tree = json->tree.toArray();
    QCOMPARE(tree.size(), kept);
    QCOMPARE(tree.last().toInteger(), kept - 1);
    QCOMPARE(json->truncated, truncated);
}

void TstBodyDecoderJSON::deepNestingIsCut()
{
    const auto json = ZVBodyDecoder::decodeJSON(nestedArrays(200));
    QVERIFY(json.has_value());
    QVERIFY(json->truncated);
    QJsonValue leaf;
    QCOMPARE(chainDepth(json->tree, &leaf), 127);
    QCOMPARE(leaf, QJsonValue(QStringLiteral("\u2026")));

    // A container at depth 127 is still whole.
    const auto fits = ZVBodyDecoder::decodeJSON(nestedArrays(128));
    QVERIFY(fits.has_value());
    QVERIFY(!fits->truncated);
    QCOMPARE(chainDepth(fits->tree, &leaf), 127);
    QCOMPARE(leaf, QJsonValue(0));
}

void TstBodyDecoderJSON::objectStopsAtTheCut()
{
    // Members are visited in key order: "a" holds 99,997 numbers, so with the top object and the
    // array itself "b" is the 100,000th value: it is kept, empty, and "c" is left out.
    QJsonArray many;
    for (int i = 0; i < 99997; ++i)
        many.append(i);
    const QJsonObject source{{"a", many}, {"b", QJsonArray{1, 2}}, {"c", 3}};
    bool truncated = false;
    const QJsonObject tree = ZVBodyDecoder::boundedTreeOf(source, &truncated).toObject();
    QVERIFY(truncated);
    QCOMPARE(tree.value("a").toArray().size(), 99997);
    QVERIFY(tree.value("b").isArray());
    QCOMPARE(tree.value("b").toArray().size(), 0);
    QVERIFY(!tree.contains("c"));
}

void TstBodyDecoderJSON::prettyTextIsSortedAndComplete()
{
    const auto json = ZVBodyDecoder::decodeJSON(
        R"({"zeta":1,"Alpha":{"url":"https://h.test/p","b":[true,null]},"alpha":"\u00e9"})");
    QVERIFY(json.has_value());
    QVERIFY(json->pretty.has_value());
    const QString& pretty = *json->pretty;
    QVERIFY(pretty.contains(QStringLiteral("\"https://h.test/p\"")));
    QVERIFY(pretty.contains(QStringLiteral("\u00e9")));
    QVERIFY(pretty.contains(u'\n'));
    QVERIFY(pretty.indexOf("\"Alpha\"") < pretty.indexOf("\"alpha\""));
    QVERIFY(pretty.indexOf("\"alpha\"") < pretty.indexOf("\"zeta\""));
    QVERIFY(pretty.indexOf("\"b\"") < pretty.indexOf("\"url\""));
    // The text reads back as the same value.
    QCOMPARE(QJsonDocument::fromJson(pretty.toUtf8()).object(), json->tree.toObject());

    // Written from the full value, not from the cut tree.
    const auto big = ZVBodyDecoder::decodeJSON(numberArray(150000));
    QVERIFY(big.has_value() && big->pretty.has_value());
    QCOMPARE(QJsonDocument::fromJson(big->pretty->toUtf8()).array().size(), 150000);
}

void TstBodyDecoderJSON::onlyObjectsAndArraysParse_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("parses");
    QTest::newRow("object") << QByteArray(" {\"a\":1}\n") << true;
    QTest::newRow("array") << QByteArray("[]") << true;
    QTest::newRow("number") << QByteArray("1") << false;
    QTest::newRow("string") << QByteArray("\"x\"") << false;
    QTest::newRow("trailing garbage") << QByteArray("[1] x") << false;
    QTest::newRow("cut off") << QByteArray("{\"a\":[1,2") << false;
    QTest::newRow("invalid UTF-8 in a string") << QByteArray("[\"\xff\"]") << false;
    // Far deeper than any reader follows: refused by the parser, not a stack overflow.
    QTest::newRow("two million open brackets") << QByteArray(2000000, '[') << false;
    QTest::newRow("100,000 nested arrays") << nestedArrays(100000) << false;
}

void TstBodyDecoderJSON::onlyObjectsAndArraysParse()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, parses);
    QCOMPARE(ZVBodyDecoder::decodeJSON(body).has_value(), parses);
}

void TstBodyDecoderJSON::sizeLimit_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<qint64>("kind");
    QTest::newRow("2,097,152 bytes") << 2097152 << qint64(ZVDecodedBodyKindJSON);
    QTest::newRow("2,097,153 bytes") << 2097153 << qint64(ZVDecodedBodyKindText);
}

void TstBodyDecoderJSON::sizeLimit()
{
    QFETCH(int, length);
    QFETCH(qint64, kind);
    // A string member padded so the whole body has exactly the wanted length.
    const QByteArray head = "{\"pad\":\"";
    const QByteArray tail = "\"}";
    const QByteArray body = head + QByteArray(length - head.size() - tail.size(), 'x') + tail;
    QCOMPARE(body.size(), length);

    const ZVDecodedBody decoded =
        ZVBodyDecoder::decodeMessage(body, true, QStringLiteral("application/json"));
    QCOMPARE(qint64(decoded.kind()), kind);
    const bool parsed = kind == ZVDecodedBodyKindJSON;
    QCOMPARE(decoded.jsonTree().has_value(), parsed);
    QCOMPARE(decoded.prettyJSON().has_value(), parsed);
    QVERIFY(decoded.text().has_value());
    if (parsed)
        QCOMPARE(decoded.jsonTree()->toObject().value("pad").toString().size(), length - 10);
}

ZD_REGISTER_TEST(TstBodyDecoderJSON)
#include "TstBodyDecoderJSON.moc"
