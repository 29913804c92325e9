/*
 * Checks ZVMockRule::build and ZVMockRule::columnsOf. build turns the mock dialog's URL, body
 * type, body, status and headers into one rule line or a named fault. columnsOf reads a line into
 * a Columns struct of url, body kind, file path, status and a has-header flag. addColumnsColumns
 * and compareColumns give both data tables the same five expected columns and check them alike.
 * compareColumns uses QFETCH, so it works only inside a test slot whose data table added those
 * columns. Every accepted built line goes through columnsOf, so what the dialog writes must read
 * back.
 */
#include "TestMain.h"

#include "engine/rules/ZVMockRule.h"

#include <QTest>

using Kind = ZVMockRule::BodyKind;
// Lets QTest store BodyKind values in a data table and fetch them with QFETCH.
Q_DECLARE_METATYPE(ZVMockRule::BodyKind)

// Mock response lines: what the add dialog builds or refuses, and what a line shows.
class TstZVMockRule : public QObject {
    Q_OBJECT

    static void addColumnsColumns()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("hasHeader");
    }
    static void compareColumns(const ZVMockRule::Columns& columns)
    {
        QFETCH(QString, url);
        QFETCH(Kind, kind);
        QFETCH(QString, path);
        QFETCH(QString, status);
        QFETCH(bool, hasHeader);
        QCOMPARE(columns.url, url);
        QCOMPARE(columns.kind, kind);
        QCOMPARE(columns.path, path);
        QCOMPARE(columns.status, status);
        QCOMPARE(columns.hasHeader, hasHeader);
    }

private slots:
    // Each built line reads back to the columns of the fields it was built from.
    void build_data()
    {
        QTest::addColumn<QString>("typedURL");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("typedStatus");
        QTest::addColumn<QString>("headers");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("fault");
        addColumnsColumns();
        const QString u = QStringLiteral("^https?://a\\.test/data");
        const QString h = QStringLiteral("Content-Type: application/json|Cache-Control: no-store");

        // A file path is trimmed and written quoted in data="...", so its inner blank survives.
        // With no status typed, the status column reads "200".
        QTest::newRow("file, path trimmed, blanks inside kept")
            << " " + u + "\t" << "file" << " /tmp/my mock.json\t" << "" << ""
            << u + " data=\"/tmp/my mock.json\"" << "" << u << Kind::File << "/tmp/my mock.json" << "200" << false;
        // Text is not trimmed. Its leading and trailing blanks and its "//" go out inside the
        // quotes with data-type=text.
        QTest::newRow("text as typed") << u << "text" << " hello //there " << "" << ""
                                       << u + " data-type=text data=\" hello //there \"" << "" << u << Kind::InlineText
                                       << "" << "200" << false;
        QTest::newRow("empty text") << u << "text" << "" << "" << "" << u + " data-type=text data=\"\"" << "" << u
                                    << Kind::InlineText << "" << "200" << false;
        // A quote cannot go inside data="...", so such text goes out as base64 of its UTF-8 bytes
        // with no data-type field, and reads back as InlineContent.
        QTest::newRow("text with a quote goes as base64 of its UTF-8")
            << u << "text" << "{\"ok\": \u00e9}" << "" << "" << u + " base64=\"eyJvayI6IMOpfQ==\"" << "" << u
            << Kind::InlineContent << "" << "200" << false;
        // Blanks, tabs and line breaks are removed from everywhere in a base64 body, not just at
        // its ends.
        QTest::newRow("base64 without its blanks and line breaks")
            << u << "base64" << " eyJv\nayI6\r\n IHRy\tdWV9 " << "" << "" << u + " base64=\"eyJvayI6IHRydWV9\"" << "" << u
            << Kind::InlineContent << "" << "200" << false;
        // The tiny-gif type writes no data field, so even a body with quotes causes no fault.
        QTest::newRow("tiny-gif ignores the body") << u << "tiny-gif" << "\"x\"" << "" << ""
                                                   << u + " data-type=tiny-gif" << "" << u << Kind::TinyGif << "" << "200"
                                                   << false;
        // The status is trimmed, and 200 matches the default shown for no status, so no
        // status-code field is written.
        QTest::newRow("status 200 adds no field") << u << "tiny-gif" << "" << " 200 " << ""
                                                  << u + " data-type=tiny-gif" << "" << u << Kind::TinyGif << "" << "200"
                                                  << false;
        // Any other status adds status-code=. Trimmed headers go out quoted in header="...", and
        // hasHeader becomes true.
        QTest::newRow("status 404 and headers") << u << "file" << "/m" << "404" << " " + h + " "
                                                << u + " data=\"/m\" status-code=404 header=\"" + h + "\"" << "" << u
                                                << Kind::File << "/m" << "404" << true;
        // A leading plus is accepted and dropped. This row and the ones below set the range at 100
        // to 599.
        QTest::newRow("signed status") << u << "file" << "/m" << "+599" << "" << u + " data=\"/m\" status-code=599"
                                       << "" << u << Kind::File << "/m" << "599" << false;
        QTest::newRow("lowest status") << u << "file" << "/m" << "100" << "" << u + " data=\"/m\" status-code=100" << ""
                                       << u << Kind::File << "/m" << "100" << false;

        // Each refused row expects an empty line and the named fault. The column values after it
        // are placeholders that compareColumns never sees.
        const auto refused = [&](const char* name, const QString& url, const QString& type, const QString& body,
                                 const QString& status, const QString& headers, const QString& fault) {
            QTest::newRow(name) << url << type << body << status << headers << "" << fault << "" << Kind::File << ""
                                << "" << false;
        };
        refused("blank URL", " \t", "tiny-gif", "", "", "", "url");
        refused("URL with a blank inside", "^a b", "tiny-gif", "", "", "", "url");
        refused("URL with a quote", "^a\"", "tiny-gif", "", "", "", "url");
        refused("empty file path", u, "file", " \t ", "", "", "body");
        refused("quoted file path", u, "file", "/a\"b", "", "", "body");
        refused("base64 of nothing but blanks", u, "base64", " \n\t", "", "", "body");
        refused("base64 with a quote", u, "base64", "eA==\"", "", "", "body");
        refused("status 99", u, "file", "/m", "99", "", "status");
        refused("status 600", u, "file", "/m", "600", "", "status");
        // The status must be a whole unsigned number: letters, trailing text and a minus sign are
        // all refused.
        refused("status with letters", u, "file", "/m", "4o4", "", "status");
        refused("status with text after it", u, "file", "/m", "404 x", "", "status");
        refused("negative status", u, "file", "/m", "-404", "", "status");
        // Headers are pieces split on "|", each needing a name before a colon. An empty piece
        // after a trailing bar is refused too.
        refused("headers with a trailing bar", u, "file", "/m", "", h + "|", "headers");
        refused("header piece without a name", u, "file", "/m", "", ":x", "headers");
        refused("header piece without a colon", u, "file", "/m", "", "X-A|B: c", "headers");
        refused("headers with a quote", u, "file", "/m", "", "X-A: \"b\"", "headers");
    }
    void build()
    {
        QFETCH(QString, typedURL);
        QFETCH(QString, type);
        QFETCH(QString, body);
        QFETCH(QString, typedStatus);
        QFETCH(QString, headers);
        QFETCH(QString, line);
        QFETCH(QString, fault);
        const ZVRuleBuild built = ZVMockRule::build(typedURL, type, body, typedStatus, headers);
        QCOMPARE(built.line, line);
        QCOMPARE(built.fault, fault);
        if (built.ok())
            compareColumns(ZVMockRule::columnsOf(built.line));
    }

    // Lines the engine sends that the dialog never writes.
    void columnsOf_data()
    {
        QTest::addColumn<QString>("line");
        addColumnsColumns();
        // A bare URL reads as a File mock with no path and the default status 200.
        QTest::newRow("one token") << "^u" << "^u" << Kind::File << "" << "200" << false;
        // The data-type value is matched whatever its case.
        QTest::newRow("data-type in capitals") << "^u data-type=TEXT data=\"x\"" << "^u" << Kind::InlineText << ""
                                               << "200" << false;
        // data-type=text sets the kind even when a base64= field is present.
        QTest::newRow("text wins over base64") << "^u data-type=text base64=\"eA==\"" << "^u" << Kind::InlineText
                                               << "" << "200" << false;
        QTest::newRow("data-type base64") << "^u data-type=base64 data=\"eA==\"" << "^u" << Kind::InlineContent << ""
                                          << "200" << false;
        // When a field repeats, the last one wins, for both data and status-code.
        QTest::newRow("a later field replaces an earlier one")
            << "^u data=\"/a\" data=\"/b\" status-code=500 status-code=404" << "^u" << Kind::File << "/b" << "404"
            << false;
        // An empty status-code falls back to 200, and an empty header="" counts as no header.
        QTest::newRow("empty status and header values") << "^u data=\"/p\" status-code= header=\"\"" << "^u"
                                                        << Kind::File << "/p" << "200" << false;
        // Quotes around the URL stay in the url column. The "//" word ends the line, so the header
        // after it is not counted.
        QTest::newRow("comment ends the line") << "\"^u\" data=\"/p\" //header=\"X: y\"" << "\"^u\"" << Kind::File
                                               << "/p" << "200" << false;
    }
    void columnsOf()
    {
        QFETCH(QString, line);
        compareColumns(ZVMockRule::columnsOf(line));
    }
};

ZD_REGISTER_TEST(TstZVMockRule)
#include "TstZVMockRule.moc"
