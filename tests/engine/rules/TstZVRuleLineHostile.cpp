/*
 * Feeds every rule field the builders offer one hostile text at a time, and checks that each is
 * refused with a ZVRuleProblem or read back unchanged. slotTable maps each field name to a Slot.
 * Its build function puts the text into that field alone, with valid values elsewhere. Its
 * readBack function pulls the same field out of the built line through the matching columnsOf or
 * engine parser. The data slot crosses every table entry with every hostile text, so a new Slot is
 * tested against all of them. Later slots pin which problem some texts raise, a few lines that
 * must go out in a set form, and ZVRuleProblemText.
 */
#include "TestMain.h"

#include "engine/rules/ZVBodyRule.h"
#include "engine/rules/ZVHeaderRule.h"
#include "engine/rules/ZVMockRule.h"
#include "engine/rules/ZVQuickRule.h"
#include "engine/rules/ZVRuleProblemText.h"
#include "engine/rules/ZVURLRule.h"
#include "engine/util/ZVUtils.h"
#include "tools/enginesim/live/SimRules.h"

#include <QJsonObject>
#include <QTest>

#include <functional>

// Every rule line the quick sheets and the panels' add dialogs build, with one hostile text in one
// of their fields at a time: each is refused with a reason, or its line reads back, column by
// column, as typed (less the white space the engine trims at the ends).
namespace {

// A valid URL regex used for every field that is not under test, so a fault can only come from the
// field being fed.
const QString kURL = QStringLiteral("^https?://a\\.test/");

// What a slot reads back from a built line, for comparison with what it expects.
struct Slot {
    // Builds a line with the hostile text in this slot's field; readBack takes that field back out
    // of the line.
    std::function<ZVRuleBuild(const QString&)> build;
    std::function<QString(const QString& line)> readBack;
    // When false, the expected read-back is the text untouched, as for a quoted regex or mock text
    // that goes out untrimmed.
    bool trims = true; // the field is trimmed before it goes out
};

QString headerColumn(const QString& line, const char* column)
{
    return ZVHeaderRule::columnsOf(line).value(QLatin1String(column));
}

// The engine's record of a body rule line, read back through the body panel's columns.
QString bodyColumn(const QString& line, const char* column)
{
    // When the engine cannot parse the line, "<not read>" makes the comparison fail with visible
    // text instead of dereferencing nothing.
    const auto record = zd::enginesim::SimRules::parseBodyRule(line);
    return record ? ZVBodyRule::columnsOf(*record).value(QLatin1String(column)) : QStringLiteral("<not read>");
}

// The value of a mock line's "prefix..." field, decoded when it came as base64; empty without one.
QString mockField(const QString& line, const QString& prefix)
{
    // The first token is the URL and is skipped; the first token carrying the prefix gives the
    // value.
    for (const QString& token : ZVUtils::tokenizeRuleLine(line).mid(1)) {
        if (const auto value = ZVUtils::valueOfRuleToken(token, prefix))
            return *value;
        // Mock text with a quote or line break goes out as base64= instead of data=, so that field
        // is decoded back to UTF-8 text for comparison.
        if (prefix == QLatin1String("data=")) {
            if (const auto base64 = ZVUtils::valueOfRuleToken(token, QStringLiteral("base64=")))
                return QString::fromUtf8(QByteArray::fromBase64(base64->toLatin1()));
        }
    }
    return QString();
}

// Every header slot builds a request rule; only the field under test varies.
ZVRuleBuild header(const QString& url, const QString& name, int action, const QString& value, const QString& regex)
{
    return ZVHeaderRule::build({url, false, action, name, value, regex});
}

const QMap<QString, Slot>& slotTable()
{
    // Static, so the data slot and the test slot see the same keys. QMap keeps them sorted, so
    // rows come out ordered by field name.
    static const QMap<QString, Slot> table{
        {"header URL", {[](const QString& t) { return header(t, "X-A", ZVHeaderRule::Add, "1", {}); },
                        [](const QString& l) { return headerColumn(l, "url"); }}},
        {"header name", {[](const QString& t) { return header(kURL, t, ZVHeaderRule::Delete, {}, {}); },
                         [](const QString& l) { return headerColumn(l, "name"); }}},
        {"header value", {[](const QString& t) { return header(kURL, "X-A", ZVHeaderRule::Add, t, {}); },
                          [](const QString& l) { return headerColumn(l, "value"); }}},
        {"header regex", {[](const QString& t) { return header(kURL, "X-A", ZVHeaderRule::ReplaceRegex, "b", t); },
                          [](const QString& l) { return headerColumn(l, "value").chopped(4); },
                          false}},
        {"header replacement", {[](const QString& t) { return header(kURL, "X-A", ZVHeaderRule::ReplaceRegex, t, "a"); },
                                [](const QString& l) { return headerColumn(l, "value").mid(4); }}},
        {"quick header URL", {[](const QString& t) { return ZVQuickRule::headerLine(t, "X-A", "1"); },
                              [](const QString& l) { return headerColumn(l, "url"); }}},
        {"quick header value", {[](const QString& t) { return ZVQuickRule::headerLine(kURL, "X-A", t); },
                                [](const QString& l) { return headerColumn(l, "value"); }}},
        {"quick body URL", {[](const QString& t) { return ZVQuickRule::bodyLine(t, "response", "a", "b"); },
                            [](const QString& l) { return bodyColumn(l, "url"); }}},
        {"quick body pattern", {[](const QString& t) { return ZVQuickRule::bodyLine(kURL, "request", t, "b"); },
                                [](const QString& l) { return bodyColumn(l, "pattern"); }}},
        {"quick body replacement", {[](const QString& t) { return ZVQuickRule::bodyLine(kURL, "response", "a", t); },
                                    [](const QString& l) { return bodyColumn(l, "replacement"); }}},
        {"mock URL", {[](const QString& t) { return ZVMockRule::build(t, "tiny-gif", {}, {}, {}); },
                      [](const QString& l) { return ZVMockRule::columnsOf(l).url; }}},
        {"mock file", {[](const QString& t) { return ZVMockRule::build(kURL, "file", t, {}, {}); },
                       [](const QString& l) { return ZVMockRule::columnsOf(l).path; }}},
        {"mock text", {[](const QString& t) { return ZVMockRule::build(kURL, "text", t, {}, {}); },
                       [](const QString& l) { return mockField(l, QStringLiteral("data=")); },
                       false}},
        {"mock headers", {[](const QString& t) { return ZVMockRule::build(kURL, "tiny-gif", {}, {}, t); },
                          [](const QString& l) { return mockField(l, QStringLiteral("header=")); }}},
        {"URL rewrite URL", {[](const QString& t) { return ZVURLRule::build(t, "reject", {}); },
                             [](const QString& l) { return ZVURLRule::columnsOf(l).value("url"); }}},
        {"URL rewrite target", {[](const QString& t) { return ZVURLRule::build(kURL, "302", t); },
                                [](const QString& l) { return ZVURLRule::columnsOf(l).value("target"); }}},
        {"body line", {[](const QString& t) { return ZVBodyRule::typedLine(t); },
                       [](const QString& l) { return l; }}},
    };
    // For "header regex" the value column is "<regex> → b", and chopped(4) removes " → b" (space,
    // arrow, space, b). For "header replacement" it is "a → <text>", and mid(4) removes "a → ".
    // Both leave just the typed field.
    return table;
}

} // namespace

class TstZVRuleLineHostile : public QObject {
    Q_OBJECT

private slots:
    void refusedOrReadBackAsTyped_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("typed");
        // Covers blanks, quotes, comment words, line breaks, Unicode spaces, direction words, very
        // long texts and a text at the field capacity.
        const QList<std::pair<const char*, QString>> hostile{
            {"blank", QStringLiteral(" \t ")},
            {"inner blank", QStringLiteral("a b")},
            {"run of blanks", QStringLiteral("a  b")},
            {"inner tab", QStringLiteral("a\tb")},
            {"quote", QStringLiteral("a\"b")},
            {"quoted words", QStringLiteral("\"a  b\" c")},
            {"comment word", QStringLiteral("a //b")},
            {"leading //", QStringLiteral("//a")},
            {"// inside a word", QStringLiteral("http://a//b")},
            {"only line breaks", QStringLiteral("\r\n\n")},
            {"pasted CR LF at the end", QStringLiteral("v1\r\n")},
            {"inner line feed", QStringLiteral("a\nb")},
            {"line separator", QStringLiteral("a\u2028b")},
            {"no-break space at the end", QStringLiteral("v\u00a0")},
            {"ideographic space at the start", QStringLiteral("\u3000v")},
            {"inner no-break space", QStringLiteral("a\u00a0b")},
            {"IPv6 host and port", QStringLiteral("[2001:db8::a]:8080")},
            {"direction word", QStringLiteral("http-request")},
            {"direction word in capitals", QStringLiteral("HTTP-RESPONSE")},
            {"40,000 characters", QString(40000, u'x')},
            {"40,000 characters in words", QString(20000, u'y').append(u' ').append(QString(19999, u'z'))},
            {"past the longest field", QString(ZVRuleLine::kFieldCapacity, u'x')},
        };
        // Row names join the slot key and the hostile name, so a failure shows both field and
        // text.
        for (auto it = slotTable().cbegin(); it != slotTable().cend(); ++it) {
            for (const auto& [name, text] : hostile)
                QTest::addRow("%s: %s", qPrintable(it.key()), name) << it.key() << text;
        }
    }
    void refusedOrReadBackAsTyped()
    {
        QFETCH(QString, slot);
        QFETCH(QString, typed);
        const Slot& s = slotTable()[slot];
        const ZVRuleBuild built = s.build(typed);
        // A refused build must leave the line empty, set a problem, and give that problem a
        // non-empty text for the sheet.
        if (!built.ok()) {
            QVERIFY(built.line.isEmpty());
            QVERIFY(built.problem != ZVRuleProblem::None);
            QVERIFY(!ZVRuleProblemText(built.problem, QStringLiteral("Field")).isEmpty());
            return;
        }
        QCOMPARE(built.problem, ZVRuleProblem::None);
        // An accepted line may exceed its field by at most 200 characters for the URL, keywords
        // and quotes.
        QVERIFY2(built.line.size() <= ZVRuleLine::kFieldCapacity + 200, "a line longer than its fields");
        // The expected read-back drops only the ends the engine trims, unless the slot keeps its
        // text whole.
        const QString expected = s.trims ? typed.trimmed() : typed;
        QCOMPARE(s.readBack(built.line), expected);
    }

    // The faults the table's rows stand for, each with the field and the reason a sheet shows.
    void refusals_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("problem");
        // A URL that is a direction word in any case is refused, since a leading direction word
        // would be skipped when the line is read.
        QTest::newRow("header URL that is a direction word")
            << "header URL" << "Http-Response" << int(ZVRuleProblem::DirectionWord);
        QTest::newRow("quick body URL that is a direction word")
            << "quick body URL" << "http-request" << int(ZVRuleProblem::DirectionWord);
        QTest::newRow("value of only line breaks") << "header value" << "\n\r\n" << int(ZVRuleProblem::Empty);
        // No-break and ideographic spaces count as blank, so a value made only of them is Empty.
        QTest::newRow("value of only no-break spaces") << "quick header value" << "\u00a0\u3000" << int(ZVRuleProblem::Empty);
        QTest::newRow("line break inside a value") << "quick header value" << "a\r\nb" << int(ZVRuleProblem::LineBreak);
        // A run of blanks or a tab inside a value is refused as Spacing rather than passed on.
        QTest::newRow("run of blanks inside a value") << "header value" << "a  b" << int(ZVRuleProblem::Spacing);
        QTest::newRow("tab inside a value") << "header value" << "a\tb" << int(ZVRuleProblem::Spacing);
        // A no-break space splits a one-field URL, giving NotOneField instead of Spacing.
        QTest::newRow("no-break space inside a one-field URL") << "URL rewrite URL" << "^a\u00a0b" << int(ZVRuleProblem::NotOneField);
        QTest::newRow("line break in the regex") << "header regex" << "a\nb" << int(ZVRuleProblem::LineBreak);
        QTest::newRow("line break in mock headers") << "mock headers" << "X-A: 1\nX-B: 2" << int(ZVRuleProblem::LineBreak);
        QTest::newRow("line break in a typed body line") << "body line" << "a b\nc d" << int(ZVRuleProblem::LineBreak);
        // A text at exactly kFieldCapacity characters is refused as TooLong.
        QTest::newRow("text cut at the field's capacity")
            << "mock text" << QString(ZVRuleLine::kFieldCapacity, u'x') << int(ZVRuleProblem::TooLong);
    }
    void refusals()
    {
        QFETCH(QString, slot);
        QFETCH(QString, typed);
        QFETCH(int, problem);
        const ZVRuleBuild built = slotTable()[slot].build(typed);
        QCOMPARE(int(built.problem), problem);
        QVERIFY(!built.ok());
    }

    // What goes out whole or trimmed as the engine trims, beside what the table only checks.
    void builtAsTheEngineKeepsThem()
    {
        // The trailing no-break space and CR LF are trimmed off, and the quick header value goes
        // out bare.
        QCOMPARE(ZVQuickRule::headerLine(kURL, "X-A", "v\u00a0\r\n").line, kURL + " header-replace X-A v");
        // Text with a line feed cannot go out in data="...", so it goes out as base64.
        QCOMPARE(ZVMockRule::build(kURL, "text", "a\nb", {}, {}).line, kURL + " base64=\"YQpi\"");
        const QString long40k(40000, u'x');
        // A 40,000-character text with no quote or line break goes out whole in data="...".
        QCOMPARE(ZVMockRule::build(kURL, "text", long40k, {}, {}).line, kURL + " data-type=text data=\"" + long40k + '"');
    }

    void problemTextNamesTheField()
    {
        // The trailing colon of the label is dropped, and the label opens the text followed by a
        // space.
        const QString text = ZVRuleProblemText(ZVRuleProblem::DirectionWord, QStringLiteral("URL Regex:"));
        QVERIFY2(text.startsWith(QLatin1String("URL Regex ")), qPrintable(text));
        // The TooLong text names kLongestText, and None gives no text at all.
        QVERIFY(ZVRuleProblemText(ZVRuleProblem::TooLong, "Body").contains(QString::number(ZVRuleLine::kLongestText)));
        QVERIFY(ZVRuleProblemText(ZVRuleProblem::None, "Body").isEmpty());
    }
};

ZD_REGISTER_TEST(TstZVRuleLineHostile)
#include "TstZVRuleLineHostile.moc"
