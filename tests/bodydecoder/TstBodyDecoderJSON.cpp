/*
 * Qt Test cases for ZVBodyDecoder's JSON path. decodeJSON parses a body into a bounded tree, a
 * truncated flag and optional pretty text, while boundedTreeOf cuts a QJsonValue to 100,000 values
 * and depth 127. decodeMessage chooses between the JSON and text kinds, with a size limit. Helpers
 * build number arrays and bracket chains of a chosen size, and chainDepth measures how far a cut
 * chain goes. Further cases check which texts parse at all, strict numbers, escapes and control
 * characters, big integers widened by ZVJSONReader::widenedIntegers, and pretty text that matches
 * Qt's indented output byte for byte.
 */
#include "bodydecoder/ZVBodyDecoder.h"
#include "bodydecoder/ZVJSONReader.h"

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
    void deepNestingIsCut_data();
    void deepNestingIsCut();
    void objectStopsAtTheCut();
    void prettyTextIsSortedAndComplete();
    void onlyObjectsAndArraysParse_data();
    void onlyObjectsAndArraysParse();
    void sizeLimit_data();
    void sizeLimit();
    void invalidJSONIsRefused_data();
    void invalidJSONIsRefused();
    void validJSONReadsAsWritten_data();
    void validJSONReadsAsWritten();
    void prettyTextKeepsItsLayout_data();
    void prettyTextKeepsItsLayout();
    void widenedIntegers_data();
    void widenedIntegers();
};

namespace {

// Builds [0,1,...,count-1] with no spaces, which makes count + 1 values with the array itself; a
// count of 0 gives [].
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

// Puts depth brackets around a single 0: nestedArrays(2) is [[0]], whose outer array is at depth
// 0.
QByteArray nestedArrays(int depth)
{
    return QByteArray(depth, '[') + "0" + QByteArray(depth, ']');
}

// Depth of the deepest container and the leaf found at the bottom of a chain of one-element
// arrays.
int chainDepth(QJsonValue value, QJsonValue* leaf)
{
    // Starting at -1 makes the top array depth 0 and a bare leaf -1. An empty array ends the walk
    // and is itself returned as the leaf.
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
    // The keys are given out of order, and the values cover integer, double, bool, null, string
    // and nesting. So few values are all kept, and the tree equals the input.
    const QJsonObject source{{"b", QJsonArray{1, 2.5, true, QJsonValue::Null}},
                             {"a", QJsonObject{{"z", "x/y"}}}};
    // It starts as true so the test sees boundedTreeOf clear it.
    bool truncated = true;
    QCOMPARE(ZVBodyDecoder::boundedTreeOf(source, &truncated), QJsonValue(source));
    QVERIFY(!truncated);
}

void TstBodyDecoderJSON::valueCountLimit_data()
{
    QTest::addColumn<int>("elements");
    QTest::addColumn<int>("kept");
    QTest::addColumn<bool>("truncated");
    // The top array counts as one value, so 99,999 numbers plus the array make the 100,000
    // allowed. One element more loses the last element and sets truncated.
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
    // The last kept element is kept - 1, which shows the cut drops elements from the end.
    QCOMPARE(tree.last().toInteger(), kept - 1);
    QCOMPARE(json->truncated, truncated);
}

void TstBodyDecoderJSON::deepNestingIsCut_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("pretty");
    // nestedArrays(n) puts its deepest container at depth n - 1.
    QTest::newRow("200 levels") << 200 << true;
    // Beyond the 1,024 levels many readers stop at.
    QTest::newRow("1,025 levels") << 1025 << true;
    // Every line repeats its indentation: the pretty text would take about 40 GB.
    QTest::newRow("100,000 levels, no pretty text") << 100000 << false;
}

void TstBodyDecoderJSON::deepNestingIsCut()
{
    QFETCH(int, depth);
    QFETCH(bool, pretty);
    // Each depth here nests past the limit, so the tree must be cut and flagged.
    const auto json = ZVBodyDecoder::decodeJSON(nestedArrays(depth));
    QVERIFY(json.has_value());
    QVERIFY(json->truncated);
    QJsonValue leaf;
    // Every cut chain stops at depth 127, where the array holds the ellipsis string U+2026 in
    // place of its deeper content.
    QCOMPARE(chainDepth(json->tree, &leaf), 127);
    QCOMPARE(leaf, QJsonValue(QStringLiteral("\u2026")));
    // The pretty text is left out only for the 100,000-level case; the other depths still get one.
    QCOMPARE(json->pretty.has_value(), pretty);
    if (pretty) {
        // Written from the full value: every level is there, the number at the bottom too.
        QCOMPARE(json->pretty->count(u'['), depth);
        // Pretty text indents four spaces per level, so the 0 inside depth brackets follows 4 *
        // depth spaces.
        QVERIFY(json->pretty->contains(QString(4 * depth, u' ') + u'0'));
    }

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
    // Once the budget is spent, b is still kept as an empty container rather than dropped.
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
    // The slashes stay unescaped, and the escaped letter appears as the character itself.
    QVERIFY(pretty.contains(QStringLiteral("\"https://h.test/p\"")));
    QVERIFY(pretty.contains(QStringLiteral("\u00e9")));
    QVERIFY(pretty.contains(u'\n'));
    // Keys follow code-point order, so uppercase Alpha sorts before lowercase alpha, and b sorts
    // before url inside the nested object.
    QVERIFY(pretty.indexOf("\"Alpha\"") < pretty.indexOf("\"alpha\""));
    QVERIFY(pretty.indexOf("\"alpha\"") < pretty.indexOf("\"zeta\""));
    QVERIFY(pretty.indexOf("\"b\"") < pretty.indexOf("\"url\""));
    // The text reads back as the same value.
    QCOMPARE(QJsonDocument::fromJson(pretty.toUtf8()).object(), json->tree.toObject());

    // Written from the full value, not from the cut tree.
    const auto big = ZVBodyDecoder::decodeJSON(numberArray(150000));
    QVERIFY(big.has_value() && big->pretty.has_value());
    // All 150,000 elements appear in the pretty text, although the tree keeps only 99,999.
    QCOMPARE(QJsonDocument::fromJson(big->pretty->toUtf8()).array().size(), 150000);
}

void TstBodyDecoderJSON::onlyObjectsAndArraysParse_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("parses");
    // Blanks around the value are allowed. Only an object or an array at the top parses, so a lone
    // number or string is refused.
    QTest::newRow("object") << QByteArray(" {\"a\":1}\n") << true;
    QTest::newRow("array") << QByteArray("[]") << true;
    QTest::newRow("number") << QByteArray("1") << false;
    QTest::newRow("string") << QByteArray("\"x\"") << false;
    QTest::newRow("trailing garbage") << QByteArray("[1] x") << false;
    QTest::newRow("cut off") << QByteArray("{\"a\":[1,2") << false;
    // Bytes that are not valid UTF-8 make the whole body fail instead of being replaced.
    QTest::newRow("invalid UTF-8 in a string") << QByteArray("[\"\xff\"]") << false;
    // Far deeper than any reader follows: refused by the parser, not a stack overflow.
    QTest::newRow("two million open brackets") << QByteArray(2000000, '[') << false;
    // The deepest nesting the largest body holds: read, not a stack overflow.
    QTest::newRow("1,048,576 nested arrays") << QByteArray(1048576, '[') + QByteArray(1048576, ']')
                                             << true;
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
    // 2,097,152 bytes, which is 2 MiB, is the largest body decodeMessage still parses as JSON. One
    // byte more and the body is kept as text only.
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
    // The head is 8 bytes and the tail 2, so the padding is length - 10 x's, the count read back
    // from the pad member below.
    const QByteArray body = head + QByteArray(length - head.size() - tail.size(), 'x') + tail;
    QCOMPARE(body.size(), length);

    const ZVDecodedBody decoded =
        ZVBodyDecoder::decodeMessage(body, true, QStringLiteral("application/json"));
    QCOMPARE(qint64(decoded.kind()), kind);
    const bool parsed = kind == ZVDecodedBodyKindJSON;
    QCOMPARE(decoded.jsonTree().has_value(), parsed);
    QCOMPARE(decoded.prettyJSON().has_value(), parsed);
    // Text is offered in both cases, so a body too large to parse can still be shown.
    QVERIFY(decoded.text().has_value());
    if (parsed)
        QCOMPARE(decoded.jsonTree()->toObject().value("pad").toString().size(), length - 10);
}

void TstBodyDecoderJSON::invalidJSONIsRefused_data()
{
    QTest::addColumn<QByteArray>("body");
    // Numbers without digits on one side of the point.
    QTest::newRow("no digit after the point") << QByteArray("[-2.]");
    QTest::newRow("no digit before the point") << QByteArray("[.2e-3]");
    QTest::newRow("point right before the exponent") << QByteArray("[2.e3]");
    // Escapes JSON does not have.
    QTest::newRow("\\x escape") << QByteArray(R"(["\x00"])");
    QTest::newRow("\\a escape") << QByteArray(R"(["\a"])");
    // The explicit length keeps the NUL byte and what follows; QByteArray built from a bare char
    // pointer would stop at the first NUL.
    QTest::newRow("backslash before a NUL byte") << QByteArray("[\"\\\0\"]", 6);
    QTest::newRow("backslash before a non-ASCII letter") << QByteArray("[\"\\\xc3\xa5\"]");
    // Control characters must be escaped inside strings.
    QTest::newRow("raw tab in a string") << QByteArray("[\"a\tb\"]");
    QTest::newRow("raw line feed in a string") << QByteArray("[\"a\nb\"]");
    QTest::newRow("raw NUL in a string") << QByteArray("[\"a\0b\"]", 7);
    QTest::newRow("NUL after the value") << QByteArray("[1]\0", 4);
    // One leading byte order mark is skipped, as the valid cases show; a second one is stray text
    // before the value.
    QTest::newRow("two byte order marks") << QByteArray("\xef\xbb\xbf\xef\xbb\xbf[1]");
    // Integers beyond 64 bits are read through a rewritten text; it must stay as invalid.
    QTest::newRow("big integer with a leading zero") << QByteArray("[0123456789012345678901234]");
    QTest::newRow("big integer then a letter") << QByteArray("[123456789012345678901234x]");
    QTest::newRow("big integer then another number") << QByteArray("[123456789012345678901234 1]");
    QTest::newRow("big integer as an exponent") << QByteArray("[1e123456789012345678901234]");
}

void TstBodyDecoderJSON::invalidJSONIsRefused()
{
    QFETCH(QByteArray, body);
    QVERIFY(!ZVBodyDecoder::decodeJSON(body).has_value());
    const ZVDecodedBody decoded =
        ZVBodyDecoder::decodeMessage(body, true, QStringLiteral("application/json"));
    // A refused body yields neither a tree nor pretty text; its kind is not checked here.
    QVERIFY(!decoded.jsonTree().has_value());
    QVERIFY(!decoded.prettyJSON().has_value());
}

void TstBodyDecoderJSON::validJSONReadsAsWritten_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("tree"); // written compact
    // A number past 64 bits becomes the nearest double, which Qt's compact writer prints as
    // 1.2345678901234568e+22.
    QTest::newRow("integer beyond 64 bits reads as a double")
        << QByteArray("[12345678901234567890123,-12345678901234567890123]")
        << QByteArray("[1.2345678901234568e+22,-1.2345678901234568e+22]");
    // Both int64 ends stay exact. The uint64 maximum is kept too, but the writer prints it through
    // a double as 18446744073709552000.
    QTest::newRow("64-bit edges") << QByteArray("[9223372036854775807,-9223372036854775808,18446744073709551615]")
                                  << QByteArray("[9223372036854775807,-9223372036854775808,18446744073709552000]");
    // Numbers with no fraction become integers whatever their spelling: 1.0 is 1, 1e2 is 100, and
    // both -0 and -0.0 become 0.
    QTest::newRow("integral numbers read as integers") << QByteArray("[1.0,1e2,-0,-0.0,0.5,1E-7]")
                                                       << QByteArray("[1,100,0,0,0.5,1e-07]");
    // The rewrite for big integers leaves strings alone, escaped quotes included.
    QTest::newRow("big integers in strings stay text")
        << QByteArray(R"({"n":99999999999999999999999,"s":"\"99999999999999999999999"})")
        << QByteArray(R"({"n":1e+23,"s":"\"99999999999999999999999"})");
    QTest::newRow("escapes") << QByteArray(R"(["\u0000","\/","\ud83d\ude00","\u00e9"])")
                             << QByteArray("[\"\\u0000\",\"/\",\"\xf0\x9f\x98\x80\",\"\xc3\xa9\"]");
    QTest::newRow("DEL needs no escape") << QByteArray("[\"\x7f\"]") << QByteArray("[\"\x7f\"]");
    // Of the two b members the later value 3 is kept, and the compact output lists the keys
    // sorted.
    QTest::newRow("last duplicate wins") << QByteArray(R"({"b":1,"a":2,"b":3})")
                                         << QByteArray(R"({"a":2,"b":3})");
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf{\"a\":1}") << QByteArray(R"({"a":1})");
    // Only a mark before the text is one; a key or value that begins with U+FEFF keeps it.
    QTest::newRow("escaped mark starting a key") << QByteArray(R"({"\ufeffk":1,"k":2})")
                                                 << QByteArray("{\"k\":2,\"\xef\xbb\xbfk\":1}");
    QTest::newRow("escaped mark starting a value") << QByteArray(R"({"a":"\ufeffv"})")
                                                   << QByteArray("{\"a\":\"\xef\xbb\xbfv\"}");
    QTest::newRow("raw mark starting a value") << QByteArray("[\"\xef\xbb\xbfv\"]")
                                               << QByteArray("[\"\xef\xbb\xbfv\"]");
    // Spaces, tabs, carriage returns and line feeds are all skipped around tokens.
    QTest::newRow("blanks around") << QByteArray(" \t\r\n{ \"a\" : [ ] }\n") << QByteArray(R"({"a":[]})");
}

void TstBodyDecoderJSON::validJSONReadsAsWritten()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, tree);
    const auto json = ZVBodyDecoder::decodeJSON(body);
    QVERIFY(json.has_value());
    QVERIFY(!json->truncated);
    // Only objects and arrays parse, so the tree is wrapped as whichever it is in order to be
    // written compactly.
    const QJsonDocument document = json->tree.isArray() ? QJsonDocument(json->tree.toArray())
                                                        : QJsonDocument(json->tree.toObject());
    QCOMPARE(document.toJson(QJsonDocument::Compact), tree);
    QVERIFY(json->pretty.has_value());
}

void TstBodyDecoderJSON::prettyTextKeepsItsLayout_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("nesting and empty containers")
        << QByteArray(R"({"b":{},"c":[],"d":[{},[[]],{"x":[1,{"y":null}]}],"a":true})");
    QTest::newRow("escapes") << QByteArray(R"(["q\"b\\s/\b\f\n\r\t\u0001\u001f\u007f\u2028"])");
    QTest::newRow("numbers") << QByteArray("[0.1,1e-7,1e21,1e20,123456789012345678.5,18446744073709551615,"
                                           "-0.0,1.5e308,5e-324,123e-2,-42]");
    QTest::newRow("keys in code point order, last duplicate")
        << QByteArray("{\"\xef\xbf\xbf\":1,\"\xf0\x9f\x98\x80\":2,\"\xc3\xa9\":3,\"z\":4,"
                      "\"Z\":5,\"\":6,\"z\":7}");
    QTest::newRow("empty top array") << QByteArray("[]");
    QTest::newRow("empty top object") << QByteArray("{}");
}

void TstBodyDecoderJSON::prettyTextKeepsItsLayout()
{
    // The program's pretty text has always been that of Qt's writer; for texts Qt reads right it
    // must stay byte for byte the same, and so must the tree.
    QFETCH(QByteArray, body);
    // Only bodies that Qt reads itself are used, so its output can serve as the expected text.
    const QJsonDocument qt = QJsonDocument::fromJson(body);
    QVERIFY(!qt.isNull());
    const auto json = ZVBodyDecoder::decodeJSON(body);
    QVERIFY(json.has_value());
    QVERIFY(json->pretty.has_value());
    // The comparison is between UTF-8 bytes, so spacing, escapes, number formats and key order
    // must all match Qt's indented output.
    QCOMPARE(json->pretty->toUtf8(), qt.toJson(QJsonDocument::Indented));
    // Compared as variants: Qt's reader and QJsonObject::insert disagree on the order of keys
    // beyond U+FFFF, so the objects may hold the same members in another order.
    QCOMPARE(json->tree.toVariant(), qt.toVariant());
}

void TstBodyDecoderJSON::widenedIntegers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("widened");
    // An integer outside both the int64 and the uint64 range gets .0 appended so the parser reads
    // it as a double; 18446744073709551616 is one past the uint64 maximum.
    QTest::newRow("beyond uint64") << QByteArray("[18446744073709551616]") << QByteArray("[18446744073709551616.0]");
    QTest::newRow("uint64 maximum stays") << QByteArray("[18446744073709551615]") << QByteArray("[18446744073709551615]");
    QTest::newRow("below int64") << QByteArray("[-9223372036854775809,-9223372036854775808]")
                                 << QByteArray("[-9223372036854775809.0,-9223372036854775808]");
    // Digits that carry a fraction or an exponent, or that form an exponent, are left alone
    // whatever their length.
    QTest::newRow("fraction and exponent stay")
        << QByteArray("[1.123456789012345678901,123456789012345678901e2,1e123456789012345678901]")
        << QByteArray("[1.123456789012345678901,123456789012345678901e2,1e123456789012345678901]");
    // Digits inside a string stay untouched even after an escaped quote, while the same digits as
    // a number are widened; the spacing is kept.
    QTest::newRow("in a string with an escaped quote")
        << QByteArray(R"(["\"123456789012345678901", 123456789012345678901])")
        << QByteArray(R"(["\"123456789012345678901", 123456789012345678901.0])");
    // Digits directly after a letter are not a number and are left alone; the text need not be
    // valid JSON.
    QTest::newRow("after a letter") << QByteArray("[x123456789012345678901]") << QByteArray("[x123456789012345678901]");
}

void TstBodyDecoderJSON::widenedIntegers()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, widened);
    // widenedIntegers rewrites raw text before parsing, so its output is compared byte for byte.
    QCOMPARE(ZVJSONReader::widenedIntegers(text), widened);
}

ZD_REGISTER_TEST(TstBodyDecoderJSON)
#include "TstBodyDecoderJSON.moc"
