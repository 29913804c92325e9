/*
 * Tests the split controller that stacks the connection list above the inspector pane: where the
 * divider sits when the inspector opens, when a user drag is written to settings, and how
 * collapsing interacts with the list's selection. Each test builds a fresh controller through
 * makeSplit, and cleanup destroys it, so every helper that reads the splitter must run after
 * makeSplit. The settings sandbox lasts for the whole case and is cleared before each test. The
 * pure height rule is checked first, then the same numbers on a shown widget.
 */
#include "tests/inspector/InspectorTestSupport.h"
#include "TestMain.h"

#include "board/ZVBaseToolViewController.h"
#include "inspector/list/ZVBaseTunnelListViewController.h"
#include "inspector/ZVBaseTunnelViewController.h"
#include "inspector/detail/ZVTunnelDetailViewController.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace inspectortest;

// The split of connection list and inspector: opening heights, the height the user drags to,
// and the inspector's open, refresh and collapse.
class TstZVTunnelSplit : public QObject {
    Q_OBJECT

private:
    // Created once for the case and cleared in init, so each test starts with no stored height;
    // several tests compare stored() against an invalid QVariant.
    std::unique_ptr<SettingsSandbox> settings;
    // Rebuilt by makeSplit in each test and destroyed in cleanup, so the helpers below dereference
    // it only after makeSplit.
    std::unique_ptr<ZVBaseTunnelViewController> split;

    void makeSplit(int height)
    {
        split = std::make_unique<ZVBaseTunnelViewController>();
        split->loadViewIfNeeded();
        split->resize(1000, height);
        split->show();
        // Waits until the window is exposed so that the splitter sizes and handle positions the
        // tests read reflect the 1000-wide layout.
        QVERIFY(QTest::qWaitForWindowExposed(split.get()));
    }
    // Index 1 is the inspector below the list; QList::value returns 0 rather than failing if the
    // splitter has fewer than two widgets.
    int detailHeight() const { return split->splitView()->sizes().value(1); }
    // An invalid QVariant means no height was ever written.
    QVariant stored() const { return QSettings().value(ZVBaseTunnelViewController::detailHeightKey()); }

    // A user drag of the divider, through the handle's own mouse handling.
    void dragDividerTo(int detail)
    {
        QSplitter* s = split->splitView();
        QSplitterHandle* handle = s->handle(1);
        // This is the handle's top edge, in splitter coordinates, that leaves exactly `detail`
        // pixels below it: for a splitter h high with handle width w, the lower pane gets h - w -
        // pos = detail.
        const int pos = s->height() - s->handleWidth() - detail;
        // The press lands at the handle's horizontal middle, on its top edge, in handle-local
        // coordinates.
        const QPoint start(handle->width() / 2, 0);
        const QPoint target = s->mapToGlobal(QPoint(handle->width() / 2, pos));
        QMouseEvent press(QEvent::MouseButtonPress, start, handle->mapToGlobal(start), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &press);
        // The move names no button of its own but reports the left button as held, as a real drag
        // does.
        QMouseEvent move(QEvent::MouseMove, handle->mapFromGlobal(target), target, Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        // Ends the drag on the same spot, completing the press, move and release sequence of a
        // user drag.
        QMouseEvent release(QEvent::MouseButtonRelease, handle->mapFromGlobal(target), target, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &release);
    }

private slots:
    void initTestCase() { settings = std::make_unique<SettingsSandbox>(); }
    void cleanupTestCase() { settings.reset(); }
    // Cleared before each test so that a height stored by one test cannot shift the divider in the
    // next.
    void init() { settings->clear(); }
    void cleanup() { split.reset(); }

    void preferredHeight_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<double>("stored");
        QTest::addColumn<int>("height");
        // 0.42 of 599 is 251.58, and the expected 252 shows that it rounds to the nearest pixel.
        QTest::newRow("600 split, nothing stored: 0.42 of 599") << 599 << 0.0 << 252;
        // A stored 700 would squeeze the list: 599 - 134 = 465, so the list keeps 134 and the
        // inspector gets the rest.
        QTest::newRow("stored 700 leaves the list its 134") << 599 << 700.0 << 465;
        // 0.42 of 299 is about 126, which is below the 220 floor, so the floor is returned.
        QTest::newRow("300 split: the 220 floor wins") << 299 << 0.0 << 220;
        QTest::newRow("stored below 0 counts as nothing") << 599 << -5.0 << 252;
        // A stored 100 is raised to the 220 floor rather than treated as unset.
        QTest::newRow("stored under the floor") << 599 << 100.0 << 220;
        QTest::newRow("stored that fits is used") << 599 << 300.0 << 300;
    }
    void preferredHeight()
    {
        QFETCH(int, available);
        QFETCH(double, stored);
        QFETCH(int, height);
        QCOMPARE(ZVBaseTunnelViewController::preferredDetailHeight(available, stored), height);
    }

    // The same rule on a real split: the divider lands where it says, and nothing is stored.
    void opensAtPreferredHeight_data()
    {
        QTest::addColumn<int>("splitHeight");
        QTest::addColumn<QVariant>("storedBefore");
        QTest::addColumn<int>("height");
        QTest::newRow("600, nothing stored") << 600 << QVariant() << 252;
        QTest::newRow("600, stored 700") << 600 << QVariant(700.0) << 465;
        // A stored 0 falls back to the 0.42 share, like nothing stored, and gives 252 as in the
        // first row.
        QTest::newRow("600, stored 0") << 600 << QVariant(0.0) << 252;
    }
    void opensAtPreferredHeight()
    {
        QFETCH(int, splitHeight);
        QFETCH(QVariant, storedBefore);
        QFETCH(int, height);
        // Only valid values are written, so the "nothing stored" row leaves the key absent, and
        // the last check confirms it is still absent.
        if (storedBefore.isValid())
            QSettings().setValue(ZVBaseTunnelViewController::detailHeightKey(), storedBefore);
        makeSplit(splitHeight);
        // A freshly built split starts collapsed with its close button hidden; opening shows both.
        QVERIFY(split->isDetailCollapsed());
        QVERIFY(split->toolViewController()->collapseButton()->isHidden());
        split->openDetailFor(tunnel(1));
        QVERIFY(!split->isDetailCollapsed());
        QCOMPARE(detailHeight(), height);
        QVERIFY(!split->toolViewController()->collapseButton()->isHidden());
        // Opening applies the preferred height without writing it back, so the stored value, or
        // its absence, is unchanged.
        QCOMPARE(stored(), storedBefore);
    }

    void dragStoresFrom220_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QVariant>("storedAfter");
        // 219 is one below the floor: the divider still goes there, but nothing is written, so
        // only heights from 220 up become the remembered height.
        QTest::newRow("219 stores nothing") << 219 << QVariant();
        QTest::newRow("220 is stored") << 220 << QVariant(220.0);
        QTest::newRow("300 is stored") << 300 << QVariant(300.0);
    }
    void dragStoresFrom220()
    {
        QFETCH(int, target);
        QFETCH(QVariant, storedAfter);
        // The split is 700 tall so that a 300 drag fits and still leaves room for the list.
        makeSplit(700);
        split->openDetailFor(tunnel(1));
        // The pane's own minimum would stop the drag at 220; lowered so the rule itself is seen.
        split->detailViewController()->setMinimumHeight(100);
        dragDividerTo(target);
        // The divider reaches the exact target, so any difference in stored() comes from the store
        // rule and not from a clamped drag.
        QCOMPARE(detailHeight(), target);
        QCOMPARE(stored(), storedAfter);
    }

    void resizeKeepsHeightAndStoresNothing()
    {
        makeSplit(600);
        split->openDetailFor(tunnel(1));
        QCOMPARE(detailHeight(), 252);
        // Growing by 300 pixels leaves the inspector at 252, so the extra space goes to the list,
        // and the resize writes nothing to settings.
        split->resize(1000, 900);
        // The check is retried until the splitter reports the new height, because the resize
        // reaches it through the event loop.
        QTRY_COMPARE(split->splitView()->height(), 900);
        QCOMPARE(detailHeight(), 252);
        QVERIFY(!stored().isValid());
    }

    // Another connection while open: the divider stays and the inspector starts at General; the
    // same connection again keeps the tab.
    void openAndUpdateWhileOpen()
    {
        makeSplit(600);
        split->openDetailFor(tunnel(1));
        // The 400 is written after the first open, so it would show only if opening another
        // connection reapplied the stored height; the expected 252 shows that it does not.
        QSettings().setValue(ZVBaseTunnelViewController::detailHeightKey(), 400.0);
        ZVTunnelDetailViewController* detail = split->detailViewController();
        // Tab 3 is selected to show that a different connection resets the tab to 0.
        detail->setCurrentTabIndex(3);
        split->openDetailFor(tunnel(2));
        QCOMPARE(detailHeight(), 252);
        QCOMPARE(detail->tunnelInfo()->id_(), 2);
        QCOMPARE(detail->currentTabIndex(), 0);
        detail->setCurrentTabIndex(2);
        // Same id 2 with a changed tx: this is an update, not a new connection, so the tab stays
        // on 2 while the data refreshes.
        split->updateDetailFor(tunnel(2, {{"tx", 999}}));
        QCOMPARE(detail->currentTabIndex(), 2);
        QCOMPARE(detail->tunnelInfo()->tx(), 999);
    }

    // Through the table: a selection opens the inspector; "Close Details" collapses it and clears
    // the selection; a collapse while collapsed still clears it and hides the button.
    void collapseClearsSelection()
    {
        makeSplit(600);
        ZVBaseTunnelListViewController* list = split->listViewController();
        // Retried until the model has all five rows, allowing them to arrive after refillRows
        // returns.
        list->refillRows(tunnels(1, 5));
        QTRY_COMPARE(list->tableModel()->rowCount(), 5);
        // A plain selection opens the inspector on that row's connection, whose id the check below
        // expects to be 3.
        list->tableView()->selectRow(2);
        QVERIFY(!split->isDetailCollapsed());
        QCOMPARE(split->detailViewController()->tunnelInfo()->id_(), 3);
        QToolButton* close = split->toolViewController()->collapseButton();
        QVERIFY(close->isVisible());
        // Clicking the real button covers the path a user takes, rather than calling
        // collapseDetail() directly.
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(split->isDetailCollapsed());
        QVERIFY(close->isHidden());
        QVERIFY(!list->tableView()->selectionModel()->hasSelection());

        // An update while collapsed reopens the inspector, as the next check requires.
        split->updateDetailFor(tunnel(4));
        QVERIFY(!split->isDetailCollapsed());
        list->tableView()->selectionModel()->select(list->tableModel()->index(0, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Collapsing twice must be harmless: the inspector stays collapsed, the button stays
        // hidden and the selection made just before ends up cleared.
        split->collapseDetail();
        split->collapseDetail();
        QVERIFY(split->isDetailCollapsed());
        QVERIFY(close->isHidden());
        QVERIFY(!list->tableView()->selectionModel()->hasSelection());
    }
};

ZD_REGISTER_TEST(TstZVTunnelSplit)
#include "TstZVTunnelSplit.moc"
