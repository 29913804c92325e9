/*
 * Checks how body rewrite rules move between their forms. ZVBodyRule::columnsOf turns an engine
 * JSON record into the table's four columns. ZVBodyRule::typedLine trims a typed line and faults
 * when nothing is left. ZVQuickRule::bodyLine builds a line from separate fields. Each line the
 * quick builder accepts is parsed by SimRules::parseBodyRule and shown through columnsOf, so the
 * builder, the engine's parser and the table's display are checked as one round trip. Each _data
 * slot fills a table whose columns the matching slot fetches by name.
 */
#include "TestMain.h"

#include "engine/rules/ZVBodyRule.h"
#include "engine/rules/ZVQuickRule.h"
#include "tools/enginesim/live/SimRules.h"

#include <QJsonObject>
#include <QTest>

using Columns = QHash<QString, QString>;

namespace {

// Builds the full map columnsOf is expected to return. QHash equality compares every key and
// value, so all four keys must be present even when empty.
Columns bodyColumns(const QString& type, const QString& url, const QString& pattern, const QString& replacement)
{
    return {{"type", type}, {"url", url}, {"pattern", pattern}, {"replacement", replacement}};
}

} // namespace

// Body rewrite records as the table shows them, the typed line, and the quick body line as the
// engine parses it back into a record.
class TstZVBodyRule : public QObject {
    Q_OBJECT

private slots:
    void columnsOf_data()
    {
        QTest::addColumn<QJsonValue>("record");
        QTest::addColumn<Columns>("expected");
        // The type numbers these rows pin are 0 for Response, 1 for Request, 2 for
        // JSONPath-Response and 3 for JSONPath-Request; urlRegex fills the url column.
        QTest::newRow("text rule") << QJsonValue(QJsonObject{{"type", 1}, {"urlRegex", "^u"}, {"pattern", "a"},
                                                             {"replacement", "b"}})
                                   << bodyColumns("Request", "^u", "a", "b");
        // With an empty pattern the jsonPath takes the pattern column and jsonValue fills the
        // replacement column as compact JSON, so the number 5 shows as "5" and the empty
        // replacement field is passed over.
        QTest::newRow("JSONPath with a number value")
            << QJsonValue(QJsonObject{{"type", 2}, {"urlRegex", "^u"}, {"pattern", ""}, {"jsonPath", "$.n"},
                                      {"replacement", ""}, {"jsonValue", 5}})
            << bodyColumns("JSONPath-Response", "^u", "$.n", "5");
        QTest::newRow("JSON true shown compactly")
            << QJsonValue(QJsonObject{{"type", 3}, {"jsonPath", "$.b"}, {"jsonValue", true}})
            << bodyColumns("JSONPath-Request", "", "$.b", "true");
        QTest::newRow("JSON object shown compactly")
            << QJsonValue(QJsonObject{{"type", 2}, {"jsonPath", "$.o"}, {"jsonValue", QJsonObject{{"a", 1.5}}}})
            << bodyColumns("JSONPath-Response", "", "$.o", "{\"a\":1.5}");
        QTest::newRow("JSON string as itself")
            << QJsonValue(QJsonObject{{"type", 2}, {"jsonPath", "$.s"}, {"jsonValue", "x y"}})
            << bodyColumns("JSONPath-Response", "", "$.s", "x y");
        // A non-empty pattern takes the pattern column even when a jsonPath is also present. With
        // no replacement field, jsonValue 1 still fills the replacement column.
        QTest::newRow("pattern wins over a JSONPath")
            << QJsonValue(QJsonObject{{"type", 0}, {"pattern", "p"}, {"jsonPath", "$.x"}, {"jsonValue", 1}})
            << bodyColumns("Response", "", "p", "1");
        // This row and the next differ only in type. A null jsonValue shows nothing on a text rule
        // (type 0) but shows as "null" on a JSONPath rule (type 3).
        QTest::newRow("text rule with a null JSON value shows no value")
            << QJsonValue(QJsonObject{{"type", 0}, {"pattern", "p"}, {"replacement", ""}, {"jsonValue", QJsonValue()}})
            << bodyColumns("Response", "", "p", "");
        QTest::newRow("JSONPath rule setting null")
            << QJsonValue(QJsonObject{{"type", 3}, {"jsonPath", "$.x"}, {"jsonValue", QJsonValue()}})
            << bodyColumns("JSONPath-Request", "", "$.x", "null");
        // An unknown type number is shown as its digits, and a missing type falls back to
        // Response.
        QTest::newRow("type 7 shows its number") << QJsonValue(QJsonObject{{"type", 7}}) << bodyColumns("7", "", "", "");
        QTest::newRow("missing type shows Response") << QJsonValue(QJsonObject{{"urlRegex", "^u"}})
                                                     << bodyColumns("Response", "^u", "", "");
        // A value that is not an object still yields all four keys, each empty.
        QTest::newRow("not a record") << QJsonValue("rule") << bodyColumns("", "", "", "");
    }
    void columnsOf()
    {
        QFETCH(QJsonValue, record);
        QFETCH(Columns, expected);
        QCOMPARE(ZVBodyRule::columnsOf(record), expected);
    }

    void typedLine_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("line");
        // Only the ends are trimmed, so the run of blanks, the tab-free inner text and the quotes
        // pass through unchanged.
        QTest::newRow("ends trimmed, inner blanks and quotes kept")
            << " \thttp-response ^u  \"a b\" c\t " << "http-response ^u  \"a b\" c";
        QTest::newRow("blanks only") << " \t " << "";
    }
    void typedLine()
    {
        QFETCH(QString, typed);
        QFETCH(QString, line);
        const ZVRuleBuild built = ZVBodyRule::typedLine(typed);
        QCOMPARE(built.line, line);
        // The fault is "line" exactly when the trimmed line is empty; any other line goes out with
        // no fault.
        QCOMPARE(built.fault, line.isEmpty() ? QStringLiteral("line") : QString());
    }

    // Every quick body line the builder accepts is read by the engine into a record that shows
    // the typed fields.
    void quickBodyLine_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<Columns>("readBack");
        // The same host regex is both the first word of every expected line and the url column
        // expected on read back.
        const QString u = ZVQuickRule::urlRegexForHost(QStringLiteral("a.b.c"));
        // Pattern and replacement are trimmed, then joined as: URL, type word, "regex", pattern,
        // replacement.
        QTest::newRow("response text, trimmed") << "response" << " ads=true\t" << " ads=false "
                                                << u + " response regex ads=true ads=false" << ""
                                                << bodyColumns("Response", u, "ads=true", "ads=false");
        // An empty replacement is left off the line and reads back as an empty column.
        QTest::newRow("request text without a replacement")
            << "request" << "secret" << "" << u + " request regex secret" << "" << bodyColumns("Request", u, "secret", "");
        // The JSONPath types use the word "jsonpath" where text types use "regex".
        QTest::newRow("JSONPath response") << "jsonpath-response" << "$.ads" << "false"
                                           << u + " jsonpath-response jsonpath $.ads false" << ""
                                           << bodyColumns("JSONPath-Response", u, "$.ads", "false");
        QTest::newRow("JSONPath request") << "jsonpath-request" << "$.n" << "5"
                                          << u + " jsonpath-request jsonpath $.n 5" << ""
                                          << bodyColumns("JSONPath-Request", u, "$.n", "5");
        // Refused rows expect an empty line. Their read-back map is never used, because the slot
        // returns before parsing.
        QTest::newRow("empty pattern") << "response" << " " << "x" << "" << "pattern" << Columns();
        QTest::newRow("pattern with a blank inside") << "response" << "a b" << "x" << "" << "pattern" << Columns();
        QTest::newRow("replacement with a blank inside") << "response" << "a" << "x y" << "" << "replacement"
                                                         << Columns();
        // A replacement starting with "//" would start a comment in the line, so it is refused.
        QTest::newRow("replacement beginning a comment") << "request" << "a" << "//x" << "" << "replacement"
                                                         << Columns();
        // A JSONPath rule needs a value, unlike the text rule above, which may have an empty
        // replacement.
        QTest::newRow("JSONPath without a value") << "jsonpath-request" << "$.a" << "" << "" << "replacement"
                                                  << Columns();
        // Only the four type words listed above are accepted; the header-style "http-response"
        // faults on "type".
        QTest::newRow("type not offered") << "http-response" << "a" << "b" << "" << "type" << Columns();
    }
    void quickBodyLine()
    {
        QFETCH(QString, type);
        QFETCH(QString, pattern);
        QFETCH(QString, replacement);
        QFETCH(QString, line);
        QFETCH(QString, fault);
        QFETCH(Columns, readBack);
        const QString url = ZVQuickRule::urlRegexForHost(QStringLiteral("a.b.c"));
        const ZVRuleBuild built = ZVQuickRule::bodyLine(url, type, pattern, replacement);
        QCOMPARE(built.line, line);
        QCOMPARE(built.fault, fault);
        // A refused build has no line for the engine to parse.
        if (!built.ok())
            return;
        const auto record = zd::enginesim::SimRules::parseBodyRule(built.line);
        // A line the builder accepted but the engine cannot parse fails here, before it is
        // dereferenced.
        QVERIFY(record);
        QCOMPARE(ZVBodyRule::columnsOf(*record), readBack);
    }

    void quickBodyLineNeedsAURL()
    {
        // Checked on its own because every row of the table uses a valid host regex. A URL of only
        // a blank faults on "url".
        QCOMPARE(ZVQuickRule::bodyLine(QStringLiteral(" "), QStringLiteral("response"), QStringLiteral("a"),
                                       QStringLiteral("b"))
                     .fault,
                 QStringLiteral("url"));
    }
};

// The moc include that follows is needed because this Q_OBJECT class is declared in a .cpp file.
ZD_REGISTER_TEST(TstZVBodyRule)
#include "TstZVBodyRule.moc"
