/*
 * Drives the filter bar through its own controls: each test builds a bar, triggers menu items,
 * clicks toggles or edits the host field, then checks the filter it holds, the button titles and
 * how many reports came out. Reports listens on both report paths, the change block and the
 * notification posted with the bar's filter as its object, and logs them in arrival order. This
 * lets a test check that each change gives one block call followed by one post. The last test puts
 * the bar in a scroll area to check its width against the strip and the placement of its controls.
 */
#include "TestMain.h"

#include "board/ZVFilterBarView.h"
#include "platform/NotificationCenter.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Records each report in order: the block's copies and the notifications.
struct Reports {
    // Report sources in arrival order, "block" or "posted", so a test can check that each change
    // calls the block before the notification goes out.
    QStringList order;
    // Each filter the block received, as it stood at that call; copyIsIndependentOfTheBar relies
    // on these not following later picks.
    QList<ZVTunnelFilter> copies;
    zd::ObserverToken token;

    // Installs the block on the bar and observes kZQFilterChangedNotification with the bar's own
    // filter passed as the observed object.
    explicit Reports(ZVFilterBarView& bar)
    {
        bar.setFilterChangedBlock([this](const ZVTunnelFilter& f) {
            order << "block";
            copies << f;
        });
        token = zd::NotificationCenter::defaultCenter().addObserver(
            kZQFilterChangedNotification, &bar.filter(), [this](const zd::Notification&) { order << "posted"; });
    }
    // Counts block calls only; the notifications are seen through order.
    int count() const { return int(copies.size()); }
};

// Triggers the action directly, so no pop-up opens. The index counts every action: the hidden
// title, the reset item and the separator take 0 to 2, so options start at 3.
void choose(QToolButton* button, int menuIndex)
{
    button->menu()->actions().at(menuIndex)->trigger();
}

// Reads the mask that the given multi-choice button edits; any value other than Method, Status and
// Traffic reads the content types.
quint64 maskOf(const ZVTunnelFilter& f, int which)
{
    switch (which) {
    case ZVFilterBarView::Method: return f.methods();
    case ZVFilterBarView::Status: return f.statusCodes();
    case ZVFilterBarView::Traffic: return f.trafficStatuses();
    default: return f.contentTypes();
    }
}

} // namespace

// The filter bar: what each control sets in the filter, the pop-ups' titles, the host text, the
// reports, and its width in a narrow and a wide strip.
class TstZVFilterBarView : public QObject {
    Q_OBJECT

private slots:
    // The option at menu index i sets bit 1 << (i - 3). Picks 10, 3 and 6 set bits 7, 0 and 3,
    // giving 128 | 1 | 8 = 137. Traffic picks 3, 4, 3 set bit 0, then bit 1, then clear bit 0
    // again, leaving 2.
    void multiChoicePicks_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QList<int>>("menuChoices");
        QTest::addColumn<quint64>("mask");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("resetChecked");

        QTest::newRow("nothing picked") << int(ZVFilterBarView::Method) << QList<int>{} << quint64(0)
                                        << "Any Method" << true;
        QTest::newRow("one pick shows its own title") << int(ZVFilterBarView::Method) << QList<int>{4}
                                                      << quint64(2) << "POST" << false;
        QTest::newRow("three picks show the count")
            << int(ZVFilterBarView::Method) << QList<int>{10, 3, 6} << quint64(128 | 1 | 8) << "Method (3)" << false;
        QTest::newRow("two picks: lowest index does not matter for the count title")
            << int(ZVFilterBarView::Status) << QList<int>{7, 4} << quint64(16 | 2) << "Status (2)" << false;
        QTest::newRow("re-pick unpicks") << int(ZVFilterBarView::Traffic) << QList<int>{3, 4, 3} << quint64(2)
                                         << "Completed" << false;
        // Index 1 is the reset item: after 3 and 8 set bits 0 and 5, choosing 1 clears the mask to
        // 0 and the title goes back to its "Any" text.
        QTest::newRow("reset item empties") << int(ZVFilterBarView::ContentType) << QList<int>{3, 8, 1}
                                            << quint64(0) << "Any Type" << true;
        // Triggering the hidden title at index 0 clears the mask just as the reset item does.
        QTest::newRow("hidden title item empties too")
            << int(ZVFilterBarView::ContentType) << QList<int>{8, 0} << quint64(0) << "Any Type" << true;
        QTest::newRow("last option's bit") << int(ZVFilterBarView::ContentType) << QList<int>{8} << quint64(32)
                                           << "Binary" << false;
    }
    void multiChoicePicks()
    {
        QFETCH(int, which);
        QFETCH(QList<int>, menuChoices);
        QFETCH(quint64, mask);
        QFETCH(QString, title);
        QFETCH(bool, resetChecked);

        ZVFilterBarView bar;
        Reports reports(bar);
        QToolButton* button = bar.multiChoiceButton(ZVFilterBarView::MultiChoice(which));
        for (int choice : menuChoices)
            choose(button, choice);
        // Every trigger reports once, even one that unpicks or resets, so the report count equals
        // the number of picks.
        QCOMPARE(reports.count(), int(menuChoices.size()));
        QCOMPARE(maskOf(bar.filter(), which), mask);
        if (!menuChoices.isEmpty())
            QCOMPARE(maskOf(reports.copies.last(), which), mask);
        QCOMPARE(button->text(), title);
        const QList<QAction*> items = button->menu()->actions();
        // The hidden first item mirrors the button's title.
        QCOMPARE(items.at(0)->text(), title);
        QVERIFY(!items.at(0)->isVisible());
        QVERIFY(items.at(2)->isSeparator());
        QVERIFY(items.at(1)->text().startsWith("Reset to "));
        QCOMPARE(items.at(1)->isChecked(), resetChecked);
        // Each option is checked exactly when its bit is in the mask.
        for (int i = 3; i < items.size(); ++i)
            QCOMPARE(items.at(i)->isChecked(), bool(mask & (quint64(1) << (i - 3))));
    }

    void duration_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::newRow("any") << 0 << 0.0 << 0.0;
        QTest::newRow("< 100ms") << 1 << 0.0 << 0.1;
        QTest::newRow("100ms-1s") << 2 << 0.1 << 1.0;
        QTest::newRow("1s-5s") << 3 << 1.0 << 5.0;
        // A maximum of 0 appears where the range has no upper end, as in "> 5s" and "any".
        QTest::newRow("> 5s") << 4 << 5.0 << 0.0;
    }
    void duration()
    {
        QFETCH(int, index);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        ZVFilterBarView bar;
        Reports reports(bar);
        choose(bar.durationBtn(), 3); // a bound set before must not survive
        choose(bar.durationBtn(), index);
        // In the "1s-5s" row index 3 is chosen twice and still gives two reports, so a repeated
        // choice is reported too.
        QCOMPARE(reports.count(), 2);
        QCOMPARE(bar.filter().minDuration(), minimum);
        QCOMPARE(bar.filter().maxDuration(), maximum);
        QCOMPARE(bar.durationBtn()->text(), bar.durationBtn()->menu()->actions().at(index)->text());
    }

    void size_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<qint64>("minimum");
        QTest::addColumn<qint64>("maximum");
        QTest::newRow("any") << 0 << qint64(0) << qint64(0);
        // Bounds are in bytes with 1 KB = 1024: 100 KB is 102400 and 1 MB is 1048576.
        QTest::newRow("< 1 KB") << 1 << qint64(0) << qint64(1024);
        QTest::newRow("1-100 KB") << 2 << qint64(1024) << qint64(102400);
        QTest::newRow("100 KB-1 MB") << 3 << qint64(102400) << qint64(1048576);
        QTest::newRow("> 1 MB") << 4 << qint64(1048576) << qint64(0);
    }
    void size()
    {
        QFETCH(int, index);
        QFETCH(qint64, minimum);
        QFETCH(qint64, maximum);
        ZVFilterBarView bar;
        choose(bar.sizeBtn(), 2);
        choose(bar.sizeBtn(), index);
        QCOMPARE(bar.filter().minSize(), minimum);
        QCOMPARE(bar.filter().maxSize(), maximum);
        QCOMPARE(bar.sizeIndex(), index);
    }

    void togglesSetTheirFields()
    {
        ZVFilterBarView bar;
        Reports reports(bar);
        bar.mitmOnlyBtn()->click();
        QVERIFY(bar.filter().onlyMitMIntercepted());
        bar.modifiedOnlyBtn()->click();
        QVERIFY(bar.filter().onlyModified());
        // Three clicks give three reports. This second click turns the MitM field off again, and
        // no click touches onlyWithResponse.
        bar.mitmOnlyBtn()->click();
        QVERIFY(!bar.filter().onlyMitMIntercepted());
        QVERIFY(!bar.filter().onlyWithResponse());
        QCOMPARE(reports.count(), 3);
    }

    void hostFieldEditReportsOnceTrimmed()
    {
        ZVFilterBarView bar;
        Reports reports(bar);
        bar.hostSearchField()->setFocus();
        // Unlike setHostPattern, the field reports the typed space as well, even though its
        // trimmed text leaves the pattern empty as before; the final pattern is "a".
        QTest::keyClicks(bar.hostSearchField(), QStringLiteral(" a"));
        // One report per keystroke.
        QCOMPARE(reports.count(), 2);
        QCOMPARE(bar.filter().hostPattern(), QStringLiteral("a"));
        QCOMPARE(reports.order, (QStringList{"block", "posted", "block", "posted"}));
    }

    void blankHostTextClearsThePattern()
    {
        ZVFilterBarView bar;
        bar.setHostPattern(QStringLiteral("api"));
        QCOMPARE(bar.filter().hostPattern(), QStringLiteral("api"));
        // The handler is called directly after setText. A text of only blanks and a tab trims to
        // nothing, so the pattern is cleared and the filter is back to its default.
        bar.hostSearchField()->setText(QStringLiteral(" \t "));
        bar.hostSearchChanged();
        QVERIFY(bar.filter().hostPattern().isEmpty());
        QVERIFY(bar.filter().isDefault());
    }

    void setHostPattern_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("given");
        QTest::addColumn<int>("reports");
        QTest::addColumn<QString>("field");
        QTest::newRow("new text") << QString() << "api" << 1 << "api";
        QTest::newRow("trimmed first") << QString() << "\t api  " << 1 << "api";
        // setHostPattern reports only when the trimmed text differs from the current pattern: "
        // api " over "api", or blanks over an empty pattern, give no report.
        QTest::newRow("same text after trimming") << "api" << " api " << 0 << "api";
        QTest::newRow("blank while empty") << QString() << "   " << 0 << "";
        QTest::newRow("empty clears") << "api" << "" << 1 << "";
    }
    void setHostPattern()
    {
        QFETCH(QString, before);
        QFETCH(QString, given);
        QFETCH(int, reports);
        QFETCH(QString, field);
        ZVFilterBarView bar;
        if (!before.isEmpty())
            bar.setHostPattern(before);
        // Created after the earlier pattern is set, so only the call under test is counted.
        Reports seen(bar);
        bar.setHostPattern(given);
        QCOMPARE(seen.count(), reports);
        // Each report is one block call plus one notification, so there are two order entries per
        // report.
        QCOMPARE(seen.order.size(), reports * 2);
        QCOMPARE(bar.hostSearchField()->text(), field);
    }

    void clearFiltersResetsEverythingAndReportsOnce()
    {
        ZVFilterBarView bar;
        choose(bar.multiChoiceButton(ZVFilterBarView::Method), 3);
        choose(bar.multiChoiceButton(ZVFilterBarView::Status), 5);
        choose(bar.durationBtn(), 4);
        choose(bar.sizeBtn(), 1);
        bar.mitmOnlyBtn()->click();
        bar.modifiedOnlyBtn()->click();
        bar.setHostPattern(QStringLiteral("x"));
        QVERIFY(!bar.filter().isDefault());
        // Attached only now, so the setup's reports are not counted. Clearing many fields at once
        // still gives one block call and one post.
        Reports reports(bar);
        bar.clearButton()->click();
        QCOMPARE(reports.order, (QStringList{"block", "posted"}));
        QVERIFY(bar.filter().isDefault());
        QVERIFY(reports.copies.first().isDefault());
        QCOMPARE(bar.multiChoiceButton(ZVFilterBarView::Method)->text(), QStringLiteral("Any Method"));
        QCOMPARE(bar.multiChoiceButton(ZVFilterBarView::Status)->text(), QStringLiteral("Any Status"));
        QCOMPARE(bar.durationBtn()->text(), QStringLiteral("Any Duration"));
        QCOMPARE(bar.sizeBtn()->text(), QStringLiteral("Any Size"));
        QVERIFY(!bar.mitmOnlyBtn()->isChecked());
        QVERIFY(!bar.modifiedOnlyBtn()->isChecked());
        QVERIFY(bar.hostSearchField()->text().isEmpty());
    }

    void copyIsIndependentOfTheBar()
    {
        ZVFilterBarView bar;
        Reports reports(bar);
        choose(bar.multiChoiceButton(ZVFilterBarView::Method), 3);
        choose(bar.multiChoiceButton(ZVFilterBarView::Method), 4);
        // Choice 3 sets bit 0 and choice 4 sets bit 1: the first copy still reads 1 after the
        // bar's mask became 3.
        QCOMPARE(reports.copies.first().methods(), quint64(1));
        QCOMPARE(reports.copies.last().methods(), quint64(3));
    }

    void widthInAStrip_data()
    {
        QTest::addColumn<int>("stripWidth");
        QTest::addColumn<bool>("wide");
        QTest::newRow("narrow strip scrolls") << 500 << false;
        QTest::newRow("wide strip") << 1900 << true;
    }
    void widthInAStrip()
    {
        QFETCH(int, stripWidth);
        QFETCH(bool, wide);
        QScrollArea strip;
        strip.setFrameShape(QFrame::NoFrame);
        // With no frame and no vertical scroll bar, the viewport is as wide as the strip, 500 or
        // 1900 px.
        strip.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip.resize(stripWidth, 54);
        auto* bar = new ZVFilterBarView;
        bar->resize(960, 34);
        strip.setWidget(bar);
        strip.show();
        const int natural = bar->naturalContentWidth();
        // The lower bound sums to 1173 px. That is above the 500 px narrow strip and below the
        // 1900 px wide one, which is what makes one row scroll and the other not.
        QVERIFY(natural >= 10 + 100 + 100 + 110 + 96 + 112 + 100 + 92 + 84 + 220 + 94 + 45 + 10);
        // Layout settles after show, so the width is polled. A narrow strip keeps the bar at its
        // natural width and scrolls; a wide one stretches the bar to the viewport.
        QTRY_COMPARE(bar->width(), wide ? strip.viewport()->width() : natural);
        QCOMPARE(strip.horizontalScrollBar()->maximum() > 0, !wide);
        // The controls sit in order, 5 px apart, the host field 220 px wide, "Clear Filters" last.
        QCOMPARE(bar->multiChoiceButton(ZVFilterBarView::Method)->x(), 10);
        QCOMPARE(bar->hostSearchField()->width(), 220);
        // right() is the last pixel column, so right() + 1 is the field's edge, and 5 more is the
        // gap before the button.
        QCOMPARE(bar->clearButton()->x(), bar->hostSearchField()->geometry().right() + 1 + 5);
        QCOMPARE(bar->multiChoiceButton(ZVFilterBarView::Method)->height(), 22);
        // Buttons are 22 px high and centred vertically; in a 34 px bar that puts them at y = 6.
        QCOMPARE(bar->multiChoiceButton(ZVFilterBarView::Method)->y(), (bar->height() - 22) / 2);
        QVERIFY(bar->clearButton()->geometry().right() < natural);
    }
};

ZD_REGISTER_TEST(TstZVFilterBarView)
#include "TstZVFilterBarView.moc"
