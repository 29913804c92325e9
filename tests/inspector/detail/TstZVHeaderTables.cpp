/*
 * Tests the inspector's header views: the header table controller, the cookie and query-parameter
 * views, and the text helpers (ZVHeaderText, zv_cellText) whose parsing and formatting they
 * display. Each widget test builds a view, feeds it header text or a URL, shows it, and checks the
 * model's rows, the labels' text and visibility, and what the copy buttons hand to a recording
 * clipboard. `init` installs that clipboard before every test function, and `cleanup` destroys the
 * table before uninstalling it. Most checks are data-driven: each `_data` slot fills a table of
 * rows, and the slot of the same name fetches the columns and runs once per row.
 */
#include "tests/inspector/detail/DetailTestTools.h"
#include "tests/inspector/InspectorTestSupport.h"
#include "TestMain.h"

#include "board/ZVSearchField.h"
#include "engine/export/ZVHARExporter.h"
#include "engine/localization/ZVLocalization.h"
#include "inspector/detail/ZVCookiesViewController.h"
#include "inspector/detail/ZVHeaderTableViewController.h"
#include "inspector/detail/ZVHeaderText.h"
#include "inspector/detail/ZVQueryParamsViewController.h"
#include "inspector/body/ZVCellText.h"
#include "inspector/detail/ZVSegmentedControl.h"
#include "inspector/detail/ZVSelectableField.h"
#include "inspector/body/ZVSlicedTextEdit.h"
#include "inspector/detail/ZVStringTableModel.h"
#include "inspector/detail/ZVTunnelDetailSegmentContainerView.h"
#include "inspector/detail/ZVTunnelDetailTabs.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>

using namespace detailtest;
using namespace inspectortest;

namespace {

// Flattens parsed entries into "name=value" strings, so a whole parse result compares with one
// QStringList; an entry named "Host" with value "a" becomes "Host=a".
QStringList lines(const QList<ZVHeaderEntry>& entries)
{
    QStringList out;
    for (const ZVHeaderEntry& e : entries)
        out << e.name + u'=' + e.value;
    return out;
}

// Joins the five cookie fields with '|' in the order name, value, domain, path, attributes; an
// empty field leaves two bars together, so "a|1||/|" means name a, value 1, no domain, path "/",
// no attributes.
QStringList lines(const QList<ZVCookieRow>& rows)
{
    QStringList out;
    for (const ZVCookieRow& c : rows)
        out << QStringList{c.name, c.value, c.domain, c.path, c.attrs}.join(u'|');
    return out;
}

// What a user reads in a rich tooltip.
QString shownToolTip(const QString& tip)
{
    // The tooltip is parsed as HTML and read back as plain text, so escaped markup comes back as
    // its literal characters while unescaped tags would vanish from the result.
    QTextDocument doc;
    doc.setHtml(tip);
    return doc.toPlainText();
}

// With QtTest reporting, any breach of the model contract that QAbstractItemModelTester detects
// fails the running test instead of only logging a warning.
constexpr auto kQtTest = QAbstractItemModelTester::FailureReportingMode::QtTest;

// After the title and the request line come four headers: Host, Accept, X-Trace, Cookie. The
// search, title and copy expectations below count exactly these four.
const QString kBlock = QStringLiteral("Request Header:\n\nGET /a?x=1 HTTP/1.1\r\nHost: example.com\r\n"
                                      "Accept: text/html\r\nX-Trace: abc\r\nCookie: s=1\r\n\r\n\n\n");

} // namespace

// The header table, the cookie and query-parameter tables: parsing, search, title, copying,
// and the plain tooltips of engine text.
class TstZVHeaderTables : public QObject {
    Q_OBJECT

private:
    // Recreated in `init` for each test function, so `texts` starts empty and `value(0)` is the
    // first copy of the current test.
    std::shared_ptr<RecordingClipboard> clipboard;
    // Held as a member so `cleanup` can destroy the widget before the clipboard it copies into is
    // uninstalled.
    std::unique_ptr<ZVHeaderTableViewController> table;

    void makeTable(const QString& text, bool modified = false)
    {
        table = std::make_unique<ZVHeaderTableViewController>();
        table->setHeaderString(text, QStringLiteral("GET http://example.com/a?x=1"));
        table->setHeaderModified(modified);
        table->resize(700, 400);
        table->show();
    }
    void search(const QString& text)
    {
        // Goes through keystrokes via `retype`, so the table reacts to the same sequence of edits
        // (select, erase, type) that a user produces.
        retype(table->searchField(), text);
    }

private slots:
    void init()
    {
        clipboard = RecordingClipboard::install();
    }
    void cleanup()
    {
        table.reset();
        RecordingClipboard::uninstall();
    }

    // Traced rules: a line starting with whitespace continues the last kept header and joins it
    // with one space, even after a skipped line, but an indented first line is a header of its
    // own. Values are trimmed ("B:  2 " gives "2"), only the first colon splits, and lines whose
    // name is a title, a request line, has a space, starts with ':' or leaves the token set give
    // no row.
    void parseHeaders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("folded line") << "X-Long: a\n  b\nNext: c" << QStringList{"X-Long=a b", "Next=c"};
        QTest::newRow("indented first line is a header") << "  A: 1" << QStringList{"A=1"};
        QTest::newRow("title, request line, spaced name, pseudo-header")
            << "Request Header:\n\nCONNECT host:443 HTTP/1.1\nBad Name: x\n:authority: host\nOk: 1"
            << QStringList{"Ok=1"};
        QTest::newRow("empty value and CRLF") << "Empty:\r\nB:  2 \r\n" << QStringList{"Empty=", "B=2"};
        QTest::newRow("colon in the value") << "Host: a.example:8443" << QStringList{"Host=a.example:8443"};
        QTest::newRow("fold after a skipped line") << "A: 1\nno colon here\n\tmore" << QStringList{"A=1 more"};
        QTest::newRow("header in two blocks")
            << "Request Header:\n\nA: 1\n\n\nModified Header:\n\nA: 2\n" << QStringList{"A=1", "A=2"};
        // 'ä' lies outside the token set, so that line is dropped, while every punctuation
        // character in the second name is allowed.
        QTest::newRow("name outside the token set") << "B\u00e4d: 1\nGood!#$%&'*+-.^_`|~: 2"
                                                     << QStringList{"Good!#$%&'*+-.^_`|~=2"};
    }
    void parseHeaders()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, rows);
        QCOMPARE(lines(ZVHeaderText::parseHeaders(text)), rows);
    }

    // A translated title that is itself a valid name ("Request-Header:") is still a title.
    void germanTitleLinesAreNoRows()
    {
        const QString previous = ZVLocalization::language();
        // The previous language is restored before the comparison runs, so a failing comparison
        // cannot leave German set for the tests that follow.
        ZVLocalization::setLanguage(QStringLiteral("de"));
        // The rows come from both the plain and the SSL header string of the tunnel, and neither
        // contributes its translated title line.
        const QList<ZVHeaderEntry> rows = ZVHeaderText::parseHeaders(
            tunnel(1, {{"headerString", "GET / HTTP/1.1\r\nA: 1"}, {"SSLHeaderString", "B: 2"}})
                ->requestHeaderString());
        ZVLocalization::setLanguage(previous);
        QCOMPARE(lines(rows), (QStringList{"A=1", "B=2"}));
    }

    // Format traced from the rows: "Headers (n)" without a search, "Headers (shown/total)" during
    // one, even with zero shown, and " · Modified" appended when modified.
    void title_data()
    {
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("searching");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<QString>("title");
        QTest::newRow("all") << 12 << 12 << false << false << "Headers (12)";
        QTest::newRow("searching") << 3 << 12 << true << false << "Headers (3/12)";
        QTest::newRow("modified") << 12 << 12 << false << true << QStringLiteral("Headers (12) \u00B7 Modified");
        QTest::newRow("searching, modified")
            << 0 << 5 << true << true << QStringLiteral("Headers (0/5) \u00B7 Modified");
    }
    void title()
    {
        QFETCH(int, shown);
        QFETCH(int, total);
        QFETCH(bool, searching);
        QFETCH(bool, modified);
        QFETCH(QString, title);
        QCOMPARE(ZVHeaderText::title(shown, total, searching, modified), title);
    }

    // Matching ignores case and looks at both name and value; a query of only spaces counts as no
    // search at all, so every row shows and the title drops the slash form. The empty label
    // appears only when no row matches.
    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("emptyShown");
        QTest::newRow("by name, any case") << "accept" << QStringList{"Accept"} << "Headers (1/4)" << false;
        QTest::newRow("by value") << "ABC" << QStringList{"X-Trace"} << "Headers (1/4)" << false;
        QTest::newRow("name or value") << "host" << QStringList{"Host"} << "Headers (1/4)" << false;
        QTest::newRow("only spaces") << "   " << QStringList{"Host", "Accept", "X-Trace", "Cookie"}
                                     << "Headers (4)" << false;
        QTest::newRow("no match") << "zzz" << QStringList{} << "Headers (0/4)" << true;
    }
    void search()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QFETCH(QString, title);
        QFETCH(bool, emptyShown);
        makeTable(kBlock);
        // Attached before the keystrokes, so the tester checks every change that the filtering
        // signals while the search is typed.
        QAbstractItemModelTester tester(table->tableView()->model(), kQtTest);
        search(text);
        QStringList shown;
        // `headers()` gives the filtered entries in their original order, the same order the names
        // column expects.
        for (const ZVHeaderEntry& e : table->headers())
            shown << e.name;
        QCOMPARE(shown, names);
        QCOMPARE(table->tableView()->model()->rowCount(), names.size());
        QCOMPARE(table->titleLabel()->text(), title);
        QCOMPARE(table->emptyLabel()->isVisible(), emptyShown);
    }

    // The modified state drives both the title suffix and the tooltip; clearing it must remove the
    // suffix and empty the tooltip.
    void summaryAndModifiedTitle()
    {
        makeTable(kBlock, true);
        QCOMPARE(table->summaryLabel()->text(), QStringLiteral("GET http://example.com/a?x=1"));
        QCOMPARE(table->titleLabel()->text(), QStringLiteral("Headers (4) \u00B7 Modified"));
        QVERIFY(table->titleLabel()->toolTip().startsWith(QStringLiteral("Modified by a rule")));
        table->setHeaderModified(false);
        QCOMPARE(table->titleLabel()->text(), QStringLiteral("Headers (4)"));
        QVERIFY(table->titleLabel()->toolTip().isEmpty());
    }

    void copying()
    {
        makeTable(kBlock);
        search(QStringLiteral("accept"));
        // Nothing selected: the clipboard is left alone.
        table->copySelectedButton()->click();
        QVERIFY(clipboard->texts.isEmpty());
        // Copy All during a search copies every header.
        table->allCopyButton()->click();
        // Copy All ignores the active search and writes each header as "Name: value" with a line
        // feed, in table order.
        QCOMPARE(clipboard->texts.value(0),
                 QStringLiteral("Host: example.com\nAccept: text/html\nX-Trace: abc\nCookie: s=1\n"));

        // Clearing the search brings back all four rows, so rows 0 and 2 are Host and X-Trace.
        search(QString());
        table->tableView()->selectionModel()->select(
            table->tableView()->model()->index(2, 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Row 0 is selected after row 2, yet the copy lists Host first: the selection is copied in
        // table order, not selection order.
        table->tableView()->selectionModel()->select(
            table->tableView()->model()->index(0, 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        table->copySelectedButton()->click();
        QCOMPARE(clipboard->texts.value(1), QStringLiteral("Host: example.com\nX-Trace: abc\n"));
    }

    // Segment 1 switches to raw text. There the search is disabled, the empty label hides, and
    // both copy buttons copy the whole raw text, even with nothing selected. Back on segment 0 the
    // empty label returns, since this text has no headers.
    void rawMode()
    {
        makeTable(QStringLiteral("no headers at all"));
        QVERIFY(table->emptyLabel()->isVisible());
        QTest::mouseClick(table->modeControl()->segment(1), Qt::LeftButton);
        QVERIFY(!table->showingStructured());
        QVERIFY(!table->searchField()->isEnabled());
        QVERIFY(!table->emptyLabel()->isVisible());
        QVERIFY(table->rawTextView()->isVisible());
        QCOMPARE(table->rawTextView()->toPlainText(), QStringLiteral("no headers at all"));
        table->copySelectedButton()->click();
        table->allCopyButton()->click();
        QCOMPARE(clipboard->texts, (QStringList{"no headers at all", "no headers at all"}));
        QTest::mouseClick(table->modeControl()->segment(0), Qt::LeftButton);
        QVERIFY(table->searchField()->isEnabled());
        QVERIFY(table->emptyLabel()->isVisible());
    }

    // A search keystroke leaves the raw pane alone when the text is the same: it used to compare
    // the pane's text (CR LF turned into one break) with the raw text, which never matched.
    void rawTextLoadsOnlyWhenChanged()
    {
        makeTable(kBlock);
        table->setMode(1);
        // The spy is attached after the first switch to raw, so only later reloads are counted.
        QSignalSpy loads(table->rawTextView()->document(), &QTextDocument::contentsChange);
        table->setMode(0);
        search(QStringLiteral("acc"));
        search(QStringLiteral("accept"));
        table->setMode(1);
        QCOMPARE(loads.count(), 0);
        // New header text must reload the raw pane while it is showing; the empty summary does not
        // matter for this check.
        table->setHeaderString(kBlock + QStringLiteral("X-New: 1\n"), QString());
        QVERIFY(loads.count() > 0);
        QVERIFY(table->rawTextView()->text().contains(QStringLiteral("X-New: 1")));
    }

    // A long raw line is shown as lines of at most the pane's line length and copied whole.
    void rawLongLineIsSplitForDisplay()
    {
        // The value is three display lines long, so it cannot fit in one block, and the "Cookie: "
        // prefix pushes it over even further.
        const QString value(3 * ZVSlicedTextEdit::kMaximumLine, u'c');
        const QString raw = QStringLiteral("Cookie: ") + value + QStringLiteral("\r\nHost: a\r\n");
        makeTable(raw);
        table->setMode(1);
        // The raw pane may insert a long text over several event-loop passes; the blocks are
        // checked only after loading ends.
        QTRY_VERIFY(!table->rawTextView()->isLoading());
        for (QTextBlock b = table->rawTextView()->document()->begin(); b.isValid(); b = b.next())
            QVERIFY(b.length() - 1 <= ZVSlicedTextEdit::kMaximumLine);
        // The pane's text reads each CR LF as one line feed, while Copy All below returns the raw
        // text with its CR LF unchanged.
        QCOMPARE(table->rawTextView()->text(), QStringLiteral("Cookie: ") + value + QStringLiteral("\nHost: a\n"));
        table->allCopyButton()->click();
        QCOMPARE(clipboard->texts.value(0), raw);
    }

    // A cell shows a long value cut, with "…"; the search and copying use all of it.
    void longValuesAreCutInCells()
    {
        // The value is twice the cell limit with "needle" at its end, so the needle lies past the
        // cut and only a search over the full value can find it.
        const QString value = QString(2 * ZVStringTableModel::kCellCharacters, u'v') + QStringLiteral("needle");
        makeTable(QStringLiteral("X-Long: ") + value + QStringLiteral("\nHost: a\n"));
        const QAbstractItemModel* model = table->tableView()->model();
        const QString shown = model->index(0, 1).data().toString();
        // kCellCharacters characters from the start of the value plus one ellipsis character.
        QCOMPARE(shown.size(), ZVStringTableModel::kCellCharacters + 1);
        QVERIFY(shown.endsWith(QChar(0x2026)));
        QVERIFY(value.startsWith(shown.chopped(1)));
        QCOMPARE(model->index(1, 1).data().toString(), QStringLiteral("a"));
        search(QStringLiteral("NEEDLE"));
        QCOMPARE(lines(table->headers()), QStringList{QStringLiteral("X-Long=") + value});
        table->tableView()->selectRow(0);
        table->copySelectedButton()->click();
        QCOMPARE(clipboard->texts.value(0), QStringLiteral("X-Long: ") + value + u'\n');

        // Cookies and query parameters show the same cut.
        ZVCookiesViewController cookies;
        cookies.showRequestCookiesOnly();
        cookies.setRequestHeaders(QStringLiteral("Cookie: big=") + value);
        // The same value given as a cookie and as a query parameter is cut to the same string as
        // in the header table.
        QCOMPARE(cookies.requestTable()->model()->index(0, 1).data().toString(), shown);
        ZVQueryParamsViewController query;
        query.setURLString(QStringLiteral("http://a/?q=") + value);
        QCOMPARE(query.tableView()->model()->index(0, 1).data().toString(), shown);
    }

    // A surrogate pair at the cut stays whole: the cut comes before it.
    void cellCutKeepsSurrogatePairs()
    {
        const QString pair = QStringLiteral("\U0001F600");
        const QString text = QString(9, u'a') + pair + QStringLiteral("tail");
        // With limit 10, the nine 'a's occupy units 0 to 8 and the pair would take units 9 and 10,
        // so it cannot fit whole and the cut falls before it; with limit 11 the pair fits.
        QCOMPARE(zv_cellText(text, 10), QString(9, u'a') + QChar(0x2026));
        QCOMPARE(zv_cellText(text, 11), QString(9, u'a') + pair + QChar(0x2026));
        // Text within the limit is returned unchanged, with no ellipsis added.
        QCOMPARE(zv_cellText(QStringLiteral("short"), 10), QStringLiteral("short"));
    }

    // Header text is shown as text, never as markup, and a huge value does not fill the screen.
    void toolTipsArePlainAndCapped()
    {
        // Row 0 checks that markup in a value is escaped; row 1 holds a 5,000-character value to
        // check the length cap.
        makeTable(QStringLiteral("X-Html: <b>x</b>\nX-Huge: ") + QString(5000, u'v'));
        const QAbstractItemModel* model = table->tableView()->model();
        QCOMPARE(shownToolTip(model->index(0, 1).data(Qt::ToolTipRole).toString()), QStringLiteral("<b>x</b>"));
        QCOMPARE(shownToolTip(model->index(0, 0).data(Qt::ToolTipRole).toString()), QStringLiteral("X-Html"));
        const QString huge = shownToolTip(model->index(1, 1).data(Qt::ToolTipRole).toString());
        // The shown text stays under 1,100 characters and ends in an ellipsis, far less than the
        // 5,000-character value.
        QVERIFY(huge.size() < 1100);
        QVERIFY(huge.startsWith(QStringLiteral("vvvv")));
        QVERIFY(huge.endsWith(QChar(0x2026)));
    }

    // Traced rules: request cookies are ';'-separated pairs, trimmed around '=', and bare flags
    // are skipped. Header names match in any case. Path defaults to "/", and a later path or
    // domain replaces an earlier one. Domain and path are lower-cased, and the other attributes
    // are lower-cased and joined with ", " in order. A Set-Cookie without '=' still yields a row
    // with an empty name and value.
    void cookies_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("request");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("request pairs, bare flag skipped")
            << "Cookie: a=1; flag; b = 2" << true << QStringList{"a|1||/|", "b|2||/|"};
        QTest::newRow("header name in any case") << "COOKIE: a=1\nset-cookie: s=2" << true << QStringList{"a|1||/|"};
        QTest::newRow("value holding =") << "Cookie: t=a=b" << true << QStringList{"t|a=b||/|"};
        QTest::newRow("cookie in two blocks")
            << "Request Header:\n\nCookie: a=1\n\nModified Header:\n\nCookie: a=1" << true
            << QStringList{"a|1||/|", "a|1||/|"};
        QTest::newRow("set-cookie without value") << "Set-Cookie: novalue" << false << QStringList{"|||/|"};
        QTest::newRow("attributes lower-cased, in order")
            << "set-cookie: Sid=AbC; Path=/Shop; Domain=Ex.COM; Secure; HttpOnly; "
               "Expires=Wed, 21 Oct 2026 07:28:00 GMT"
            << false << QStringList{"Sid|AbC|ex.com|/shop|secure, httponly, wed, 21 oct 2026 07:28:00 gmt"};
        QTest::newRow("later path and domain replace earlier")
            << "Set-Cookie: a=1; path=/x; domain=a; path=/y; domain=b" << false << QStringList{"a|1|b|/y|"};
        QTest::newRow("one row per line; Cookie ignored")
            << "Cookie: c=0\nSet-Cookie: a=1\nSet-Cookie: b=2; SameSite=Lax" << false
            << QStringList{"a|1||/|", "b|2||/|samesite=lax"};
    }
    void cookies()
    {
        QFETCH(QString, text);
        QFETCH(bool, request);
        QFETCH(QStringList, rows);
        // The two flags are opposites here, so exactly one kind of cookie is read: Cookie lines
        // for requests, Set-Cookie lines for responses.
        QCOMPARE(lines(ZVHeaderText::parseCookies(text, request, !request)), rows);

        ZVCookiesViewController view;
        view.resize(600, 300);
        if (request) {
            view.showRequestCookiesOnly();
            view.setRequestHeaders(text);
        } else {
            view.showResponseCookiesOnly();
            view.setResponseHeaders(text);
        }
        view.show();
        QTableView* shown = request ? view.requestTable() : view.responseTable();
        QAbstractItemModelTester tester(shown->model(), kQtTest);
        QVERIFY(shown->isVisible());
        // In a single-mode view, only the table for that direction is visible.
        QVERIFY(!(request ? view.responseTable() : view.requestTable())->isVisible());
        QCOMPARE(shown->model()->rowCount(), rows.size());
        QCOMPARE(shown->model()->columnCount(), 5);
        // Column 3 holds the path, compared with the fourth '|' field of the first expected row.
        QCOMPARE(shown->model()->index(0, 3).data().toString(), rows.first().section(u'|', 3, 3));
    }

    // A response-only view shows its own title and empty label and hides the request title and
    // empty label; one Set-Cookie line is enough to hide the empty label.
    void emptyCookieLabels()
    {
        ZVCookiesViewController view;
        view.showResponseCookiesOnly();
        view.setResponseHeaders(QString());
        view.show();
        QVERIFY(view.responseEmptyLabel()->isVisible());
        QCOMPARE(view.responseEmptyLabel()->text(), QStringLiteral("No response cookies"));
        QVERIFY(!view.requestEmptyLabel()->isVisible());
        QVERIFY(!view.requestTitleLabel()->isVisible());
        QCOMPARE(view.responseTitleLabel()->text(), QStringLiteral("Response Cookies"));
        view.setResponseHeaders(QStringLiteral("Set-Cookie: a=1"));
        QVERIFY(!view.responseEmptyLabel()->isVisible());
    }

    // The inspector's header tabs: which views, fed with what.
    void headerTabs_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("cookies");
        // Two headers (Host, Cookie) and two cookie pairs; the query "a=1&b=2" gives the two
        // parameters checked at the end.
        const QJsonObject request{{"headerModified", true},
                                  {"headerString",
                                   "POST /f?a=1&b=2 HTTP/1.1\r\nHost: example.com\r\nCookie: x=1; y=2"}};
        QTest::newRow("request") << int(ZVTunnelDetailTab::RequestHeader) << request
                                 << QStringList{"Headers", "Query Parameters", "Cookies"}
                                 << "POST http://example.com/f?a=1&b=2"
                                 << QStringLiteral("Headers (2) \u00B7 Modified") << 2;
        // With an empty host and no request line, the summary expected is just "HTTP ".
        QTest::newRow("request without method or host")
            << int(ZVTunnelDetailTab::RequestHeader) << QJsonObject{{"host", ""}, {"headerString", "A: 1"}}
            << QStringList{"Headers", "Query Parameters", "Cookies"} << "HTTP " << "Headers (1)" << 0;
        QTest::newRow("response 204")
            << int(ZVTunnelDetailTab::ResponseHeader)
            << QJsonObject{{"responseCode", "204"}, {"responseHeader", "HTTP/1.1 204 No Content\r\nSet-Cookie: a=1"}}
            << QStringList{"Headers", "Cookies"} << "HTTP/1.1 204" << "Headers (1)" << 1;
        // A response code of "0" gives an empty summary.
        QTest::newRow("response without code")
            << int(ZVTunnelDetailTab::ResponseHeader) << QJsonObject{{"responseCode", "0"}, {"responseHeader", "A: 1"}}
            << QStringList{"Headers", "Cookies"} << "" << "Headers (1)" << 0;
    }
    void headerTabs()
    {
        QFETCH(int, tab);
        QFETCH(QJsonObject, fields);
        QFETCH(QStringList, titles);
        QFETCH(QString, summary);
        QFETCH(QString, title);
        QFETCH(int, cookies);
        ZVTunnelDetailTabContent content =
            ZVTunnelDetailTabs::builder(ZVTunnelDetailTab(tab))({QStringLiteral("BOARD"), tunnel(1, fields)});
        std::unique_ptr<QWidget> view(content.view);
        auto* container = qobject_cast<ZVTunnelDetailSegmentContainerView*>(view.get());
        QVERIFY(container);
        view->resize(800, 400);
        view->show();
        QStringList shownTitles;
        for (int i = 0; i < container->segmentedControl()->count(); ++i)
            shownTitles << container->segmentedControl()->segment(i)->text();
        QCOMPARE(shownTitles, titles);
        auto* headers = qobject_cast<ZVHeaderTableViewController*>(container->contentViews().first());
        QVERIFY(headers && headers->isVisible());
        QCOMPARE(headers->summaryLabel()->text(), summary);
        QCOMPARE(headers->titleLabel()->text(), title);
        auto* cookieView = qobject_cast<ZVCookiesViewController*>(container->contentViews().last());
        QVERIFY(cookieView && !cookieView->isVisible());
        // Display mode 1 is expected for the request tab (three segments) and 2 for the response
        // tab (two segments).
        QCOMPARE(cookieView->displayMode(), titles.size() == 3 ? 1 : 2);
        QCOMPARE((titles.size() == 3 ? cookieView->requestCookies() : cookieView->responseCookies()).size(), cookies);
        // Clicking the last segment shows the cookie view and hides the header table.
        QTest::mouseClick(container->segmentedControl()->segment(titles.size() - 1), Qt::LeftButton);
        QVERIFY(cookieView->isVisible());
        QVERIFY(!headers->isVisible());
        if (titles.size() == 3) {
            auto* query = qobject_cast<ZVQueryParamsViewController*>(container->contentViews().at(1));
            QVERIFY(query);
            // Two parameters are expected when the summary carries a query, and none otherwise.
            QCOMPARE(query->params().size(), summary.contains(u'?') ? 2 : 0);
        }
    }

    // Traced rules: percent escapes are decoded as UTF-8, and an invalid byte becomes U+FFFD. '+'
    // stays as it is. Empty items between or after '&' become "=" rows. No query, a bare '?',
    // empty text, or a URL that does not parse give no rows.
    void queryParams_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("params");  // empty: the empty label
        QTest::newRow("no query") << "http://a.example/p" << QStringList{};
        QTest::newRow("empty query") << "http://a.example/p?" << QStringList{};
        QTest::newRow("order and repeats") << "http://a.example/?b=2&a=1&b=3" << QStringList{"b=2", "a=1", "b=3"};
        QTest::newRow("item without =") << "http://a.example/?flag&x=" << QStringList{"flag=", "x="};
        QTest::newRow("escapes decoded, + kept")
            << "http://a.example/?n%20a=%E2%9C%93&q=a+b&e=%26%3D" << QStringList{"n a=\u2713", "q=a+b", "e=&="};
        QTest::newRow("value holding =") << "http://a.example/?t=a=b" << QStringList{"t=a=b"};
        QTest::newRow("empty text") << "" << QStringList{};
        QTest::newRow("not a URL") << "http://a b/?x=1" << QStringList{};
        // Empty items are items, as in a URL's components; escapes keep every character they spell.
        QTest::newRow("trailing &") << "http://a.example/?a=1&" << QStringList{"a=1", "="};
        QTest::newRow("only &") << "http://a.example/?&" << QStringList{"=", "="};
        QTest::newRow("U+FFFF kept") << "http://a.example/?k=%EF%BF%BF" << QStringList{QStringLiteral("k=\uffff")};
        QTest::newRow("leading U+FEFF kept")
            << "http://a.example/?%EF%BB%BFk=%EF%BB%BFv" << QStringList{QStringLiteral("\ufeffk=\ufeffv")};
        QTest::newRow("invalid UTF-8 escape") << "http://a.example/?k=%FF" << QStringList{QStringLiteral("k=\ufffd")};
    }
    void queryParams()
    {
        QFETCH(QString, url);
        QFETCH(QStringList, params);
        ZVQueryParamsViewController view;
        QAbstractItemModelTester tester(view.tableView()->model(), kQtTest);
        // An earlier URL with a parameter is set first, so the rows of the case under test must
        // replace old rows, not merely fill an empty model.
        view.setURLString(QStringLiteral("http://a.example/?old=1"));
        view.setURLString(url);
        view.show();
        QStringList shown;
        for (const ZVQueryParam& p : view.params())
            shown << p.key + u'=' + p.value;
        QCOMPARE(shown, params);
        // The HAR export reads the same URL the same way.
        QStringList exported;
        // The HAR exporter's parameters must match the same expected list, pair for pair and in
        // order.
        for (const QJsonValue& item : ZVHARExporter::queryParamsFromURL(url)) {
            const QJsonObject param = item.toObject();
            exported << param.value(u"name").toString() + u'=' + param.value(u"value").toString();
        }
        QCOMPARE(exported, params);
        QCOMPARE(view.tableView()->model()->rowCount(), params.size());
        // The empty label's visibility follows the parameter count, and its text is checked only
        // when it shows.
        QCOMPARE(view.emptyLabel()->isVisible(), params.isEmpty());
        if (params.isEmpty())
            QCOMPARE(view.emptyLabel()->text(), QStringLiteral("No query parameters"));
    }
};

ZD_REGISTER_TEST(TstZVHeaderTables)
#include "TstZVHeaderTables.moc"
