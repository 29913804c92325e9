/*
 * Data-driven Qt Test checks for the General tab of the connection detail view.
 * ZVGeneralGrid::forWidth turns a width into columns, cell width, rows and content height.
 * ZVTunnelDetailGeneralContent::sections turns a tunnel's JSON fields into ten titled sections.
 * ZVTunnelDetailGeneralView lays those sections out as a grid, with a fired-rule list below it.
 * ZVSectionView rewrites only the labels whose text changed. Each _data slot feeds rows to the
 * slot of the same name through QFETCH, and the local helpers build rule-hit input and the
 * expected strings and frames.
 */
#include "tests/inspector/InspectorTestSupport.h"
#include "TestMain.h"

#include "board/ZVLabel.h"
#include "inspector/detail/ZVSectionView.h"
#include "inspector/detail/ZVSelectableField.h"
#include "inspector/detail/ZVTunnelDetailGeneralContent.h"
#include "inspector/detail/ZVTunnelDetailGeneralView.h"

#include <QJsonArray>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <memory>

using namespace inspectortest;

namespace {

// Builds count rule-hit objects, each of kind "header" and named "rule 1" up to "rule N", in the
// form of a tunnel's rewriteHits list; zero or less gives an empty array.
QJsonArray hits(int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(QJsonObject{{"kind", "header"}, {"rule", QStringLiteral("rule %1").arg(i + 1)}});
    return list;
}

// "title|name1|text1|name2|text2" of one section.
QString shown(const ZVGeneralSection& s)
{
    return QStringList{s.title, s.name1, s.text1, s.name2, s.text2}.join(u'|');
}

// Cell i sits in column i % columns and row i / columns. Each column step is cellWidth plus a
// 12-point gap and each row step is 72, with a fixed cell height of 58. For example, with two
// columns of 294, cell 3 is at (306, 72) and is 294 by 58.
QRect expectedFrame(const ZVGeneralGrid& g, int i)
{
    return QRect((i % g.columns) * (g.cellWidth + 12), (i / g.columns) * 72, g.cellWidth, 58);
}

} // namespace

// The General tab: section contents, the grid at several widths and inside a scroll area, the
// fired-rule list, and labels left alone when their text has not changed.
class TstZVTunnelDetailGeneral : public QObject {
    Q_OBJECT

private slots:
    // Rows are ceil(10 / columns), so four columns give 3. Cells share the width less 12 per inner
    // gap: (600 - 12) / 2 = 294 and (1100 - 36) / 4 = 266. They stop growing at 300, as the 491
    // and 2000 rows show. With no hit list the height is 72 per row less the 14-point gap under
    // the last row: 72 * 10 - 14 = 706.
    void grid_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("cellWidth");
        QTest::addColumn<int>("rows");
        QTest::addColumn<double>("height");
        QTest::newRow("200") << 200.0 << 1 << 200 << 10 << 706.0;
        // Two columns start at 492, where each would get (492 - 12) / 2 = 240, so 491 still has
        // one column, capped at 300.
        QTest::newRow("491: one short of two columns") << 491.0 << 1 << 300 << 10 << 706.0;
        QTest::newRow("600") << 600.0 << 2 << 294 << 5 << 346.0;
        QTest::newRow("1100") << 1100.0 << 4 << 266 << 3 << 202.0;
        QTest::newRow("2000: widest cells") << 2000.0 << 4 << 300 << 3 << 202.0;
    }

    void grid()
    {
        QFETCH(double, width);
        QFETCH(int, columns);
        QFETCH(int, cellWidth);
        QFETCH(int, rows);
        QFETCH(double, height);
        const ZVGeneralGrid g = ZVGeneralGrid::forWidth(width);
        QCOMPARE(g.columns, columns);
        QCOMPARE(g.cellWidth, cellWidth);
        QCOMPARE(g.rows, rows);
        // Without a hit list the last row adds only its 58-point cell. With a list, the full
        // 72-point step of every row counts, as in the check below.
        QCOMPARE(g.contentHeight(std::nullopt), height);
        // With a hit list: both measured heights rounded up, below the rows and a 4-point gap.
        QCOMPARE(g.contentHeight(std::make_pair(14.2, 30.5)), 15.0 + 31.0 + 72.0 * rows + 4.0);

        // Outside a scroll area, layoutContent places the sections but leaves the view at the size
        // it was given, as the final size check shows.
        ZVTunnelDetailGeneralView view;
        view.setTunnelInfo(*tunnel(1));
        view.resize(int(width), 800);
        view.layoutContent();
        QCOMPARE(view.lastLayoutPasses(), 1);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(view.sectionViews().at(i)->geometry(), expectedFrame(g, i));
        QCOMPARE(view.size(), QSize(int(width), 800));
    }

    // In a scroll area shorter than the content, a vertical scroll bar comes in and the grid is
    // laid out again for the narrower viewport within the same layout, never more than twice.
    void scrollBarCostsOnePass()
    {
        // With no frame and no horizontal bar, the viewport width differs from the area's 500 only
        // when a vertical bar appears, so the 492 threshold decides the column count.
        QScrollArea area;
        area.setFrameShape(QFrame::NoFrame);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // With widgetResizable off, the area does not size the view. The checks below show the
        // view takes the viewport width and, when it is taller, its own content height.
        area.setWidgetResizable(false);
        auto* view = new ZVTunnelDetailGeneralView;
        view->setTunnelInfo(*tunnel(1));
        // Starting at zero size lets the wait below show that the view took its width by itself.
        view->setGeometry(0, 0, 0, 0);
        area.setWidget(view);
        // Two columns without a scroll bar, one with it.
        area.resize(500, 700);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QTRY_VERIFY(view->width() > 0);
        view->layoutContent();
        QCOMPARE(view->lastLayoutPasses(), 1);
        QCOMPARE(view->lastGrid().columns, 2);
        // At 700 high, the two-column content of 346 fits, so no bar is needed.
        QVERIFY(!area.verticalScrollBar()->isVisible());

        // 300 is shorter than 346, so the bar appears and narrows the viewport below 492. The grid
        // then falls to one column and a height of 706.
        area.resize(500, 300);
        QTRY_VERIFY(area.verticalScrollBar()->isVisible());
        view->layoutContent();
        QVERIFY(view->lastLayoutPasses() <= 2);
        const int clip = area.viewport()->width();
        QVERIFY(clip < 492);
        QCOMPARE(view->width(), clip);
        const ZVGeneralGrid g = ZVGeneralGrid::forWidth(clip);
        QCOMPARE(view->lastGrid().columns, 1);
        // The view grows to the one-column content height, which is what lets the area scroll.
        QCOMPARE(view->height(), int(g.contentHeight(std::nullopt)));
        for (int i = 0; i < 10; ++i)
            QCOMPARE(view->sectionViews().at(i)->geometry(), expectedFrame(g, i));

        // Taller than the content: the view fills the viewport and the scroll bar goes again.
        area.resize(500, 900);
        QTRY_VERIFY(!area.verticalScrollBar()->isVisible());
        view->layoutContent();
        // The view fills the viewport instead of shrinking to its 346-point two-column content.
        QCOMPARE(view->height(), area.viewport()->height());
        QCOMPARE(view->lastGrid().columns, 2);
    }

    // Each row sets a few fields on one tunnel, picks a section index and gives the expected
    // joined string; an absent value shows as "--". The indices used are 0 HTTP, 2 Policy, 3
    // Route, 5 Bandwidth, 6 Speed, 7 IP, 8 SSL/MitM and 9 Rules.
    void sections_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("expected");
        QTest::newRow("http with code") << QJsonObject{{"responseCode", "404"}} << 0 << "HTTP|Method|HTTP|Code|404";
        QTest::newRow("http without code") << QJsonObject{{"type", 4}} << 0 << "HTTP|Method|TCP|Code|--";
        // Under RULE MODE the first row is titled Rule and shows ruleInfo. With DIRECT, the mode
        // itself shows under Outbound.
        QTest::newRow("rule mode") << QJsonObject{{"outboundMode", "RULE MODE"}, {"ruleInfo", "DOMAIN,a"},
                                                  {"policyName", "Proxy"}}
                                   << 2 << "Policy|Rule|DOMAIN,a|Policy|Proxy";
        // A selected policy that differs from policyName is appended after an arrow; when the two
        // are equal, the name shows once.
        QTest::newRow("other mode, policy chosen in a group")
            << QJsonObject{{"outboundMode", "DIRECT"}, {"policyName", "Group"}, {"selectedPolicyName", "Tokyo"}} << 2
            << "Policy|Outbound|DIRECT|Policy|Group \u2192 Tokyo";
        QTest::newRow("selected equal to the policy")
            << QJsonObject{{"outboundMode", "DIRECT"}, {"policyName", "Tokyo"}, {"selectedPolicyName", "Tokyo"}} << 2
            << "Policy|Outbound|DIRECT|Policy|Tokyo";
        QTest::newRow("route without chain, client by address")
            << QJsonObject{{"processName", ""}, {"fromHost", "10.0.0.7"}} << 3 << "Route|Proxy Chain|--|Client|10.0.0.7";
        QTest::newRow("route without any client") << QJsonObject{{"processName", ""}, {"fromHost", ""}} << 3
                                                  << "Route|Proxy Chain|--|Client|--";
        // A zero upload shows "--" rather than 0B, unlike the zero speeds below, which read 0B/s.
        // 2048 bytes read as 2.0KB.
        QTest::newRow("nothing sent, zero speed")
            << QJsonObject{{"tx", 0}, {"rx", 2048}} << 5 << "Bandwidth|Upload|--|Download|2.0KB";
        // A t_end of 0 titles the section Speed; without that override it reads Average Speed.
        QTest::newRow("still active: Speed") << QJsonObject{{"t_end", 0}, {"tx_speed", 0}} << 6 << "Speed|Upload|0B/s|Download|0B/s";
        QTest::newRow("ended: Average Speed") << QJsonObject{{"tx_speed", 0}} << 6
                                              << "Average Speed|Upload|0B/s|Download|0B/s";
        QTest::newRow("ip without remote") << QJsonObject{{"fromHost", "192.168.1.2"}} << 7 << "IP|Local|192.168.1.2|Remote|--";
        // Modification flags alone, with no SSLHost, leave both values at "--".
        QTest::newRow("not intercepted") << QJsonObject{{"bodyModified", true}} << 8 << "SSL/MitM|Host|--|Status|--";
        // The Host value follows the tunnel's host field, not SSLHost: "a.example" still shows
        // example.com, and an empty host gives "--".
        QTest::newRow("intercepted") << QJsonObject{{"SSLHost", "a.example"}} << 8 << "SSL/MitM|Host|example.com|Status|Intercepted";
        // Status takes the first of these that applies: a mock hit gives Mocked over any
        // modification, then Header+Body, then Header, then Body, and otherwise Intercepted.
        // SSLResponseModified counts as a header change.
        QTest::newRow("mocked wins") << QJsonObject{{"SSLHost", "a"}, {"headerModified", true}, {"bodyModified", true},
                                                    {"rewriteHits", QJsonArray{QJsonObject{{"kind", "mock"}}}}}
                                     << 8 << "SSL/MitM|Host|example.com|Status|Mocked";
        QTest::newRow("header and body") << QJsonObject{{"SSLHost", "a"}, {"SSLResponseModified", true}, {"bodyModified", true}}
                                         << 8 << "SSL/MitM|Host|example.com|Status|Header+Body Modified";
        QTest::newRow("header only") << QJsonObject{{"SSLHost", "a"}, {"headerModified", true}} << 8
                                     << "SSL/MitM|Host|example.com|Status|Header Modified";
        QTest::newRow("body only") << QJsonObject{{"SSLHost", "a"}, {"bodyModified", true}} << 8
                                   << "SSL/MitM|Host|example.com|Status|Body Modified";
        QTest::newRow("intercepted without host") << QJsonObject{{"SSLHost", "a"}, {"host", ""}} << 8
                                                  << "SSL/MitM|Host|--|Status|Intercepted";
        // Fired shows the total count, adding the stored number in brackets when it differs. Equal
        // counts drop the brackets, and no count at all gives "--".
        QTest::newRow("ten stored of twelve") << QJsonObject{{"rewriteHits", hits(10)}, {"rewriteHitCount", 12}} << 9
                                              << "Rules|Fired|12 rules (10 stored)|Mock Response|No";
        QTest::newRow("three of three") << QJsonObject{{"rewriteHits", hits(3)}, {"rewriteHitCount", 3}} << 9
                                        << "Rules|Fired|3 rules|Mock Response|No";
        QTest::newRow("count without descriptions") << QJsonObject{{"rewriteHitCount", 5}} << 9
                                                    << "Rules|Fired|5 rules (0 stored)|Mock Response|No";
        QTest::newRow("no hits, mocked") << QJsonObject{} << 9 << "Rules|Fired|--|Mock Response|No";
    }

    void sections()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(int, section);
        QFETCH(QString, expected);
        // Every row expects exactly ten sections, whichever fields are set.
        const QList<ZVGeneralSection> all = ZVTunnelDetailGeneralContent::sections(*tunnel(1, fields));
        QCOMPARE(all.size(), 10);
        QCOMPARE(shown(all.at(section)), expected);
    }

    // The traffic sections hand their values over as number and smaller unit; the others plain.
    void trafficValuesKeepTheirUnits()
    {
        // The peak upload speed of 3000 lands in section 1, and the 5000000 bytes received land in
        // section 5.
        const QList<ZVGeneralSection> all =
            ZVTunnelDetailGeneralContent::sections(*tunnel(1, {{"tx_max_speed", 3000}, {"rx", 5000000}}));
        for (int i : {1, 5, 6})
            QVERIFY2(all.at(i).traffic1 && all.at(i).traffic2, qPrintable(all.at(i).title));
        // Section 1 matches buildTrafficText with true, and its unit ends in /s. Section 5 uses
        // false and has no /s. Number and unit are kept apart, each with its own font.
        QCOMPARE(all.at(1).traffic1->unit, ZVUtils::buildTrafficText(3000, true, 12).unit);
        QCOMPARE(all.at(1).traffic1->numberFont, ZVUtils::buildTrafficText(3000, true, 12).numberFont);
        QCOMPARE(all.at(5).traffic2->text(), ZVUtils::buildTrafficText(5000000, false, 12).text());
        QVERIFY(all.at(1).traffic1->unit.endsWith(QStringLiteral("/s")));
        QVERIFY(!all.at(5).traffic2->unit.endsWith(QStringLiteral("/s")));
        // Sections that are not traffic, such as HTTP and Rules, carry only plain text.
        QVERIFY(!all.at(0).traffic1 && !all.at(9).traffic2);
        const ZVGeneralSection chain =
            ZVTunnelDetailGeneralContent::sections(*tunnel(1, {{"chainPath", "A <b> B"}})).at(3);
        // The tooltip keeps chainPath exactly as given, markup-like text included.
        QCOMPARE(chain.toolTip, QStringLiteral("A <b> B"));
    }

    // At most eight hits are listed, each as "N. kind: rule". Past eight, a last line counts the
    // rest of the total rather than of the stored: 12 - 8 = 4 more. With none stored, the list and
    // its title stay hidden even when there is a count.
    void hitList_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("ten of twelve") << 10 << 12 << 9 << QStringLiteral("… 4 more");
        QTest::newRow("three of three") << 3 << 3 << 3 << QStringLiteral("3. header: rule 3");
        QTest::newRow("eight of eight") << 8 << 8 << 8 << QStringLiteral("8. header: rule 8");
        QTest::newRow("none stored") << 0 << 4 << 0 << QString();
    }

    void hitList()
    {
        QFETCH(int, stored);
        QFETCH(int, count);
        QFETCH(int, lines);
        QFETCH(QString, lastLine);
        ZVTunnelDetailGeneralView view;
        // A width of 600 gives two columns of five rows, which puts the list title at y = 5 * 72 =
        // 360.
        view.resize(600, 800);
        view.setTunnelInfo(*tunnel(1, {{"rewriteHits", hits(stored)}, {"rewriteHitCount", count}}));
        view.layoutContent();
        QCOMPARE(view.hitsLabel()->isHidden(), lines == 0);
        QCOMPARE(view.hitsTitleLabel()->isHidden(), lines == 0);
        if (lines == 0)
            return;
        const QStringList shownLines = view.hitsLabel()->text().split(u'\n');
        QCOMPARE(shownLines.size(), lines);
        QCOMPARE(shownLines.first(), QStringLiteral("1. header: rule 1"));
        QCOMPARE(shownLines.last(), lastLine);
        QCOMPARE(view.hitsTitleLabel()->text(), QStringLiteral("Rules Fired"));
        // Below the five rows of two columns, at the side margin, the list 4 points lower.
        QCOMPARE(view.hitsTitleLabel()->geometry().topLeft(), QPoint(10, 360));
        // QRect::bottom() is the title's last pixel row, so +1 is the first row under it, and the
        // 4-point gap follows.
        QCOMPARE(view.hitsLabel()->y(), view.hitsTitleLabel()->geometry().bottom() + 1 + 4);
        // The list is 580 wide: the view's 600 less a 10-point margin on each side.
        QCOMPARE(view.hitsLabel()->width(), 580);

        // Hits that go away hide the list again.
        view.setTunnelInfo(*tunnel(1));
        QVERIFY(view.hitsLabel()->isHidden() && view.hitsTitleLabel()->isHidden());
    }

    // The once-a-second refill writes only the labels whose text changed, so a selection the
    // user made in a value survives it.
    // A value longer than a line edit keeps (32,767 characters) is compared as given, not as the
    // field holds it, or every refill would write it again.
    void selectionSurvivesRefill_data()
    {
        QTest::addColumn<QString>("hostName");
        QTest::newRow("short") << QStringLiteral("selected.example");
        QTest::newRow("longer than a line edit keeps")
            << QStringLiteral("selected.") + QString(40000, u'x') + QStringLiteral(".example");
    }
    void selectionSurvivesRefill()
    {
        QFETCH(QString, hostName);
        ZVTunnelDetailGeneralView view;
        view.resize(1100, 400);
        view.show();
        // The view is shown and exposed so that the field can take focus and keep a selection.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setTunnelInfo(*tunnel(1, {{"host", hostName}, {"tx", 100}}));
        // Section 4 holds the host as its first value, and the first eight characters, "selected",
        // are selected in it.
        ZVSectionView* other = view.sectionViews().at(4);
        ZVSelectableField* host = other->text1Label();
        host->setFocus();
        host->setSelection(0, 8);
        QCOMPARE(host->selectedText(), QStringLiteral("selected"));
        // Write counts are read after the first fill, so only the refill's writes are compared.
        const int writes = other->rowLabelWrites();
        const int trafficWrites = view.sectionViews().at(5)->rowLabelWrites();

        // Only tx changes, from 100 to 5000; the host is the same.
        view.setTunnelInfo(*tunnel(1, {{"host", hostName}, {"tx", 5000}}));
        QCOMPARE(host->selectedText(), QStringLiteral("selected"));
        QCOMPARE(other->rowLabelWrites(), writes);
        // Only the upload changed in the Bandwidth section.
        QCOMPARE(view.sectionViews().at(5)->rowLabelWrites(), trafficWrites + 1);
    }

    void sectionWritesOnlyChangedLabels()
    {
        ZVSectionView section;
        section.setTitle("T", "Name", "one", "Other", "two");
        const int first = section.rowLabelWrites();
        // Four row labels are counted: two names and two values. The title is not among them,
        // since changing it below adds no write.
        QCOMPARE(first, 4);
        // The name label adds a colon to the given name.
        QCOMPARE(section.section1Label()->text(), QStringLiteral("Name:"));
        section.setTitle("T", "Name", "one", "Other", "two");
        QCOMPARE(section.rowLabelWrites(), first);
        const int text1 = section.text1Label()->writeCount();
        section.setTitle("T2", "Name", "one", "Other", "three");
        QCOMPARE(section.rowLabelWrites(), first + 1);
        // The unchanged first value keeps its own write count.
        QCOMPARE(section.text1Label()->writeCount(), text1);
        QCOMPARE(section.text2Label()->text(), QStringLiteral("three"));
        QCOMPARE(section.titleLabel()->text(), QStringLiteral("T2"));
        // A traffic value with the same text but another unit font is a change.
        ZVTrafficText a = ZVUtils::buildTrafficText(2048, false, 12);
        section.setTitle("T2", "Name", a, "Other", a);
        const int afterTraffic = section.rowLabelWrites();
        // text1 gets a fresh but equal value and is not rewritten. text2 differs only in its unit
        // font and is rewritten, which makes one write.
        a.unitFont.setPixelSize(20);
        section.setTitle("T2", "Name", ZVUtils::buildTrafficText(2048, false, 12), "Other", a);
        QCOMPARE(section.rowLabelWrites(), afterTraffic + 1);
    }

    // A value too long for the panel is cut at its tail 10 points before the panel's edge; its
    // name keeps its 70 points.
    void longValueTruncated()
    {
        ZVSectionView section;
        // 58 is the grid's cell height.
        section.resize(240, 58);
        const QString longHost = QStringLiteral("a-very-long-host-name-that-cannot-fit.example.com");
        section.setTitle("Other", "Host", longHost, "Start", "x");
        QVERIFY(section.section1Label()->width() >= 70);
        const QRect value = section.text1Label()->geometry();
        // kTextInset is added back so that the edges of the text, not of the field, are compared:
        // the text ends at 230 and starts 6 points after the name label.
        QCOMPARE(value.right() + 1 - ZVSelectableField::kTextInset, 240 - 10);
        QCOMPARE(value.left() + ZVSelectableField::kTextInset, section.section1Label()->geometry().right() + 1 + 6);
        // The drawn text ends in an ellipsis while text() still returns the whole host.
        QVERIFY(section.text1Label()->displayedText().endsWith(QChar(0x2026)));
        QCOMPARE(section.text1Label()->text(), longHost);
        QCOMPARE(section.text2Label()->displayedText(), QStringLiteral("x"));
    }
};

// The moc include that follows is needed because this Q_OBJECT class is declared in the .cpp file.
ZD_REGISTER_TEST(TstZVTunnelDetailGeneral)
#include "TstZVTunnelDetailGeneral.moc"
