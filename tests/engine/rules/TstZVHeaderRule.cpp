/*
 * Checks ZVHeaderRule::build and ZVHeaderRule::columnsOf. build turns the add dialog's fields (URL
 * regex, direction, action index, header name, value and regex) into one rule line or a named
 * fault. columnsOf splits a line into url, action, name and value columns. The build slot feeds
 * each accepted line straight into columnsOf, so what the dialog writes must read back as what was
 * typed, trimmed. A second table gives columnsOf lines the dialog never writes, pinning how it
 * reads prefixes, case, quotes and trailing comments.
 */
#include "TestMain.h"

#include "engine/rules/ZVHeaderRule.h"

#include <QTest>

using Columns = QHash<QString, QString>;

namespace {

// Builds the full four-key map columnsOf must return; QHash equality needs every key, even when a
// value is empty.
Columns columns(const QString& url, const QString& action, const QString& name, const QString& value)
{
    return {{"url", url}, {"action", action}, {"name", name}, {"value", value}};
}

} // namespace

// Header rewrite lines: what the add dialog builds or refuses, and how a line reads back.
class TstZVHeaderRule : public QObject {
    Q_OBJECT

private slots:
    // Every built line reads back as the columns of what was typed.
    void build_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("response");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("regex");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<Columns>("readBack");
        // In the C++ literal "\\." is one backslash, so the line carries the regex escape \.
        // unchanged.
        const QString u = QStringLiteral("^https?://a\\.test/");

        // Action 0 is add, 1 replace, 2 delete and 3 replace-regex. A request rule writes
        // "header-<action>" and shows "request <action>" in the action column; every field here is
        // trimmed.
        QTest::newRow("add, fields trimmed")
            << " \t" + u + " " << false << 0 << " X-Debug\t" << "\t1 " << ""
            << u + " header-add X-Debug 1" << "" << columns(u, "request add", "X-Debug", "1");
        // The value goes after the name unquoted, so it is the rest of the line and its inner
        // blanks survive.
        QTest::newRow("replace keeps the value's inner blanks, unquoted")
            << u << false << 1 << "User-Agent" << "Mozilla/5.0 (X11; Linux)" << ""
            << u + " header-replace User-Agent Mozilla/5.0 (X11; Linux)" << ""
            << columns(u, "request replace", "User-Agent", "Mozilla/5.0 (X11; Linux)");
        // A response rule inserts "response-" after "header-". Delete drops the value entirely, so
        // its "//" and quote cause no fault.
        QTest::newRow("response delete ignores the value")
            << u << true << 2 << "Cookie" << "ignored //x \"" << "" << u + " header-response-del Cookie" << ""
            << columns(u, "response del", "Cookie", "");
        // The regex is quoted as typed, keeping its leading blank, while the replacement is
        // trimmed before quoting. The value column joins them with " → ", so " old (\d+)" and "
        // new " read back as " old (\d+) → new".
        QTest::newRow("replace-regex quotes the regex as typed and the replacement")
            << u << true << 3 << "Server" << " new " << " old (\\d+)" << u + " header-response-replace-regex Server \" old (\\d+)\" \"new\""
            << "" << columns(u, "response replace-regex", "Server", " old (\\d+) \u2192 new");
        // An empty replacement is still written as "", so the value column ends with the arrow and
        // a space.
        QTest::newRow("replace-regex with an empty replacement")
            << u << false << 3 << "X-A" << "" << "a+" << u + " header-replace-regex X-A \"a+\" \"\"" << ""
            << columns(u, "request replace-regex", "X-A", "a+ \u2192 ");
        QTest::newRow("a \"//\" inside a word is no comment")
            << u << false << 0 << "Location" << "http://new.test/" << "" << u + " header-add Location http://new.test/"
            << "" << columns(u, "request add", "Location", "http://new.test/");
        // A word starting with a quote is not a comment, and it reads back with its quotes.
        QTest::newRow("a quoted \"//\" word is no comment")
            << u << false << 0 << "X-A" << "\"//x\"" << "" << u + " header-add X-A \"//x\"" << ""
            << columns(u, "request add", "X-A", "\"//x\"");
        // This row and the next show the action index behaving as if held to 0..3: 9 acts as
        // replace-regex and -1 as add.
        QTest::newRow("action past the end counts as replace-regex")
            << u << false << 9 << "X-A" << "b" << "a" << u + " header-replace-regex X-A \"a\" \"b\"" << ""
            << columns(u, "request replace-regex", "X-A", "a \u2192 b");
        QTest::newRow("negative action counts as add")
            << u << false << -1 << "X-A" << "b" << "" << u + " header-add X-A b" << ""
            << columns(u, "request add", "X-A", "b");

        // Refused rows never reach columnsOf, so their read-back is an empty map.
        const Columns none;
        // The URL must be non-blank after trimming, with no inner blank and no quote.
        QTest::newRow("blank URL") << " \t " << false << 0 << "X-A" << "1" << "" << "" << "url" << none;
        QTest::newRow("URL with a blank inside") << "^a b" << false << 0 << "X-A" << "1" << "" << "" << "url" << none;
        QTest::newRow("URL with a quote") << "^a\"b" << false << 0 << "X-A" << "1" << "" << "" << "url" << none;
        // Delete needs no value, so this row faults on the blank name rather than on the value.
        QTest::newRow("empty name") << u << false << 2 << " " << "" << "" << "" << "name" << none;
        QTest::newRow("name with a blank inside") << u << false << 0 << "X A" << "1" << "" << "" << "name" << none;
        QTest::newRow("name beginning a comment") << u << false << 2 << "//X" << "" << "" << "" << "name" << none;
        // Add and replace need a value that is non-empty after trimming.
        QTest::newRow("empty value for add") << u << false << 0 << "X-A" << " \t" << "" << "" << "value" << none;
        QTest::newRow("empty value for replace") << u << false << 1 << "X-A" << "" << "" << "" << "value" << none;
        // A later word beginning "//" would make the rest a comment. The value is refused rather
        // than cut short.
        QTest::newRow("value whose word begins a comment")
            << u << false << 1 << "X-A" << "1 //2" << "" << "" << "value" << none;
        QTest::newRow("value that is a comment") << u << false << 0 << "X-A" << "//2" << "" << "" << "value" << none;
        // Replace-regex needs a non-empty regex that compiles. The next rows fail on an unclosed
        // group, an unclosed class and a reversed quantifier.
        QTest::newRow("empty regex") << u << false << 3 << "X-A" << "b" << "" << "" << "regex" << none;
        QTest::newRow("unclosed group") << u << false << 3 << "X-A" << "b" << "(" << "" << "regex" << none;
        QTest::newRow("unclosed class") << u << false << 3 << "X-A" << "b" << "[a" << "" << "regex" << none;
        QTest::newRow("quantifier out of order") << u << false << 3 << "X-A" << "b" << "a{2,1}" << "" << "regex" << none;
        // A quote would end the quoted field early, so it is refused in the regex and, two rows
        // on, in the replacement.
        QTest::newRow("quote in the regex") << u << false << 3 << "X-A" << "b" << "a\"" << "" << "regex" << none;
        // The replacement comes from the value field, so its quote is reported as a "value" fault.
        QTest::newRow("quote in the replacement") << u << false << 3 << "X-A" << "b\"" << "a" << "" << "value" << none;
    }
    void build()
    {
        QFETCH(QString, url);
        QFETCH(bool, response);
        QFETCH(int, action);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, regex);
        QFETCH(QString, line);
        QFETCH(QString, fault);
        QFETCH(Columns, readBack);
        const ZVRuleBuild built = ZVHeaderRule::build({url, response, action, name, value, regex});
        QCOMPARE(built.line, line);
        QCOMPARE(built.fault, fault);
        // Read-back is compared only for accepted lines, since refused ones carry an empty line.
        if (built.ok())
            QCOMPARE(ZVHeaderRule::columnsOf(built.line), readBack);
    }

    // Lines the engine sends that the dialog never writes.
    void columnsOf_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<Columns>("expected");
        // A leading direction word is matched whatever its case and is skipped; the header- prefix
        // that follows gives the action.
        QTest::newRow("direction word in capitals") << "HTTP-RESPONSE ^u header-add X 1"
                                                    << columns("^u", "response add", "X", "1");
        // The "header-response-" prefix sets the direction even when the leading word says
        // http-request.
        QTest::newRow("response prefix wins over http-request") << "http-request ^u header-response-del X"
                                                                << columns("^u", "response del", "X", "");
        // Without a header- prefix the second field is shown whole as the action, in the request
        // direction, and the fields after it shift: "some" becomes the name and the rest the
        // value.
        QTest::newRow("no header- prefix: the field is the action")
            << "^u X-Name some value" << columns("^u", "request X-Name", "some", "value");
        // "Header-add" is not the "header-" prefix, so it falls into the case above.
        QTest::newRow("prefix tests are case-sensitive")
            << "^u Header-add X 1" << columns("^u", "request Header-add", "X", "1");
        // The quotes are stripped from the regex. A missing replacement leaves the value column
        // ending in the arrow and a space.
        QTest::newRow("replace-regex with only the regex")
            << "^u header-replace-regex Server \"old\"" << columns("^u", "request replace-regex", "Server", "old \u2192 ");
        // A quoted replacement is read as one field even when it holds blanks.
        QTest::newRow("replace-regex replacement of several words")
            << "^u header-replace-regex S \"a\" \"b c\"" << columns("^u", "request replace-regex", "S", "a \u2192 b c");
        // The "//note" word and everything after it are dropped from the value.
        QTest::newRow("comment cut from the value")
            << "^u header-add X 1 2 //note" << columns("^u", "request add", "X", "1 2");
        // Missing fields come back as empty strings, and all four keys are still present.
        QTest::newRow("URL only") << "^u" << columns("^u", "", "", "");
        QTest::newRow("empty line") << "" << columns("", "", "", "");
    }
    void columnsOf()
    {
        QFETCH(QString, line);
        QFETCH(Columns, expected);
        QCOMPARE(ZVHeaderRule::columnsOf(line), expected);
    }
};

ZD_REGISTER_TEST(TstZVHeaderRule)
#include "TstZVHeaderRule.moc"
