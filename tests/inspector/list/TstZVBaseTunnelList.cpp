#include "tests/inspector/InspectorTestSupport.h"
#include "TestMain.h"

#include "inspector/list/ZVTunnelCellDelegate.h"
#include "platform/Clock.h"
#include "platform/Queue.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>

using namespace inspectortest;

namespace {

// Runs what is queued on the main queue so far, then the paints it caused.
void settle()
{
    drainMainQueue();
    QApplication::processEvents();
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

} // namespace

// The connection table as a widget with a stand-in for the screen that holds it: coalesced
// passes, what a pass repaints, the inspected connection, scrolling holds, sorting by header
// clicks, the column picker and the footer.
class TstZVBaseTunnelList : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SettingsSandbox> settings;
    std::unique_ptr<TestList> list;
    std::unique_ptr<StandInHost> host;
    std::unique_ptr<QAbstractItemModelTester> tester;

    // A shown list of 37 visible rows with the stand-in host.
    void makeList(TestList* made = nullptr)
    {
        list.reset(made ? made : new TestList);
        mountList(list.get(), QStringLiteral("TEST-NO-BOARD"), &host, &tester);
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    }

    void fill(const QList<ZVTunnelInfoPtr>& rows)
    {
        list->refillRows(rows);
        settle();
    }

private slots:
    void initTestCase() { settings = std::make_unique<SettingsSandbox>(); }
    void cleanupTestCase() { settings.reset(); }
    void init() { settings->clear(); }
    void cleanup()
    {
        tester.reset();
        list.reset();
        host.reset();
    }

    void tenRequestsGiveOnePass()
    {
        makeList();
        list->setMainArray(tunnels(1, 5));
        for (int i = 0; i < 10; ++i)
            list->reloadTableView();
        QCOMPARE(list->passCount(), 0); // queued, not run inline
        settle();
        QCOMPARE(list->passCount(), 1);
        QCOMPARE(list->tableModel()->rowCount(), 5);
    }

    void refillStaysPendingUntilThePass()
    {
        makeList();
        fill(tunnels(1, 5));
        list->setMainArray(tunnels(10, 3));
        list->reloadTableView();
        // Until the pass, every reader sees the rows on screen.
        QCOMPARE(idsOf(list->tableModel()->rows()), (QList<qint64>{1, 2, 3, 4, 5}));
        settle();
        QCOMPARE(idsOf(list->tableModel()->rows()), (QList<qint64>{10, 11, 12}));
    }

    void unchangedRecordsRepaintNoCellButTheFooterTime()
    {
        makeList();
        const auto rows = tunnels(1, 60);
        fill(rows);
        const QString footer = list->statusFooterLabel()->text();
        QVERIFY(footer.startsWith(QStringLiteral("60 items, last refresh: ")));
        // Wait for the clock's next second so that a new footer time can show.
        const QTime shown = QTime::currentTime();
        QTRY_VERIFY_WITH_TIMEOUT(QTime::currentTime().second() != shown.second(), 2000);
        const quint64 painted = list->cellDelegate()->paintedCells();
        fill(rows);
        QCOMPARE(list->passCount(), 2);
        QCOMPARE(list->cellDelegate()->paintedCells(), painted);
        QVERIFY(list->statusFooterLabel()->text() != footer);
        // New records with the same values of closed connections repaint nothing either.
        fill(copies(rows));
        QCOMPARE(list->cellDelegate()->paintedCells(), painted);
    }

    void changedCellsAloneAreRepainted()
    {
        makeList();
        QList<ZVTunnelInfoPtr> rows = tunnels(1, 100);
        fill(rows);
        const quint64 painted = list->cellDelegate()->paintedCells();
        QVERIFY(painted >= 37 * 13); // the first fill drew the screen
        QList<ZVTunnelInfoPtr> next = copies(rows);
        next[2] = tunnel(3, {{"tx", 5000}});
        next[9] = tunnel(10, {{"rx", 5000}, {"tx", 7}});
        next[80] = tunnel(81, {{"rx", 5000}}); // off screen
        fill(next);
        const quint64 repainted = list->cellDelegate()->paintedCells() - painted;
        QCOMPARE(list->lastPass().cellsSignalled, 3);
        // At most the changed cells and one more row.
        QVERIFY2(repainted >= 3 && repainted <= 3 + 14, qPrintable(QString::number(repainted)));
    }

    void selectionOpensAndUpdatesTheDetails()
    {
        makeList();
        fill(tunnels(1, 10));
        list->tableView()->selectRow(4);
        QCOMPARE(host->opened, (QList<qint64>{5}));
        QCOMPARE(list->detailTunnelInfoId(), 5);
        list->tableView()->selectRow(4);
        list->tableView()->clearSelection();
        QCOMPARE(list->detailTunnelInfoId(), -1);
        QCOMPARE(host->opened, (QList<qint64>{5}));
    }

    void inspectedConnectionLeavingCollapses()
    {
        makeList();
        fill(tunnels(1, 10));
        list->tableView()->selectRow(4);
        const int collapses = host->collapses;
        QList<ZVTunnelInfoPtr> filtered = tunnels(1, 10);
        filtered.removeAt(4); // filtered out
        fill(filtered);
        QCOMPARE(list->detailTunnelInfoId(), -1);
        QVERIFY(host->collapses > collapses);
        QVERIFY(!list->tableView()->selectionModel()->hasSelection());
    }

    void inspectedConnectionIsSelectedAgainWhenNothingIs()
    {
        makeList();
        fill(tunnels(1, 10));
        list->tableView()->selectRow(4);
        // The selection is lost without a word (as a view reset would): the next pass selects
        // the inspected connection again, wherever it now is.
        list->tableView()->selectionModel()->reset();
        fill(QList<ZVTunnelInfoPtr>{tunnel(99)} + tunnels(1, 10));
        QCOMPARE(list->detailTunnelInfoId(), 5);
        QCOMPARE(idsOf(list->selectedTunnelInfos()), (QList<qint64>{5}));
        QCOMPARE(host->updated.last(), 5);
    }

    void selectionFollowsIdsThroughChurnAndSort()
    {
        makeList();
        fill(tunnels(1, 200));
        selectIds(list.get(), {20, 150, 7});
        list->tableView()->setCurrentIndex(list->tableModel()->index(list->tableModel()->rowOfId(150), 0));
        selectIds(list.get(), {20, 150, 7});
        const QList<qint64> opened = host->opened;
        QSignalSpy resets(list->tableModel(), &QAbstractItemModel::modelReset);
        // Churn: some leave, new ones come first.
        QList<ZVTunnelInfoPtr> next = tunnels(300, 10) + tunnels(1, 200);
        next.removeAt(10 + 40);
        next.removeAt(10 + 100);
        fill(next);
        QCOMPARE(idSet(list->selectedTunnelInfos()), (QSet<qint64>{7, 20, 150}));
        list->sortByColumn(ZVTunnelColumn::Id, Qt::DescendingOrder);
        settle();
        QCOMPARE(list->tableModel()->recordAt(0)->id_(), 309);
        QCOMPARE(idSet(list->selectedTunnelInfos()), (QSet<qint64>{7, 20, 150}));
        QCOMPARE(list->tableModel()->recordAt(list->tableView()->currentIndex().row())->id_(), 150);
        // A selected connection that leaves drops out of the selection.
        QList<ZVTunnelInfoPtr> without20 = list->mainArray();
        without20.erase(std::remove_if(without20.begin(), without20.end(), [](const ZVTunnelInfoPtr& t) { return t->id_() == 20; }),
                        without20.end());
        fill(without20);
        QCOMPARE(idSet(list->selectedTunnelInfos()), (QSet<qint64>{7, 150}));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(host->opened, opened); // the inspected connection never changed under the user
    }

    void topConnectionStaysInViewThroughChurn()
    {
        makeList();
        fill(tunnels(1, 500));
        QScrollBar* bar = list->tableView()->verticalScrollBar();
        bar->setValue(100 * 24 + 5);
        const qint64 top = list->tableModel()->recordAt(list->visibleRows().first)->id_();
        fill(tunnels(900, 30) + tunnels(1, 500)); // 30 new rows above
        QCOMPARE(list->tableModel()->recordAt(list->visibleRows().first)->id_(), top);
        // At the very top the view stays at the top, so new rows show.
        bar->setValue(0);
        fill(tunnels(1000, 5) + tunnels(900, 30) + tunnels(1, 500));
        QCOMPARE(list->tableModel()->recordAt(list->visibleRows().first)->id_(), 1000);
    }

    void sortShowsTheRowsFromTheTop()
    {
        makeList();
        fill(tunnels(1, 500));
        QScrollBar* bar = list->tableView()->verticalScrollBar();
        bar->setValue(200 * 24);
        list->sortByColumn(ZVTunnelColumn::Id, Qt::DescendingOrder);
        settle();
        QCOMPARE(bar->value(), 0);
        QCOMPARE(list->tableModel()->recordAt(list->visibleRows().first)->id_(), 500);
        // The next live refill, in the same order, keeps the view where the user puts it.
        bar->setValue(100 * 24);
        const qint64 top = list->tableModel()->recordAt(list->visibleRows().first)->id_();
        fill(tunnels(1, 520));
        QCOMPARE(list->tableModel()->recordAt(list->visibleRows().first)->id_(), top);
    }

    void heldScrollBarHoldsPassesUntilReleased()
    {
        makeList();
        fill(tunnels(1, 300));
        QScrollBar* bar = list->tableView()->verticalScrollBar();
        bar->setSliderDown(true); // the user grabs the scroll bar
        const int passes = list->passCount();
        const quint64 painted = list->cellDelegate()->paintedCells();
        QList<ZVTunnelInfoPtr> next = copies(tunnels(1, 300), {{"tx", 42}});
        list->refillRows(next);
        settle();
        list->refillRows(tunnels(1, 250));
        settle();
        QCOMPARE(list->passCount(), passes);
        QVERIFY(list->isPassDeferred());
        QCOMPARE(list->tableModel()->rowCount(), 300);
        QCOMPARE(list->cellDelegate()->paintedCells(), painted);
        bar->setSliderDown(false); // released: one pass at once
        QCOMPARE(list->passCount(), passes + 1);
        QCOMPARE(list->tableModel()->rowCount(), 250);
        settle();
        QCOMPARE(list->passCount(), passes + 1);
    }

    void wheelStepHoldsPassesBriefly()
    {
        // The hold follows the time scale: stretched to 1.5 s, so that a loaded machine settling
        // the refill does not outlast it.
        zd::ScopedTimeScale stretched(10.0);
        makeList();
        fill(tunnels(1, 300));
        const int passes = list->passCount();
        QWidget* viewport = list->tableView()->viewport();
        const QPointF at(50, 50);
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QElapsedTimer clock;
        clock.start();
        QApplication::sendEvent(viewport, &wheel);
        list->refillRows(tunnels(1, 290));
        settle();
        QCOMPARE(list->passCount(), passes);
        QVERIFY(list->isPassDeferred());
        QTRY_COMPARE_WITH_TIMEOUT(list->passCount(), passes + 1, 15000);
        QVERIFY2(clock.elapsed() >= 1400, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(list->tableModel()->rowCount(), 290);
    }

    void headerClicksSort()
    {
        makeList();
        QList<ZVTunnelInfoPtr> rows{tunnel(3, {{"tx", 1}}), tunnel(1, {{"tx", 9}}), tunnel(2, {{"tx", 5}})};
        fill(rows);
        // Before the first click the rows keep the order they came in.
        QCOMPARE(idsOf(list->tableModel()->rows()), (QList<qint64>{3, 1, 2}));
        QHeaderView* header = list->tableView()->horizontalHeader();
        auto click = [&](ZVTunnelColumn c) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(int(c)) + 10, header->height() / 2));
            settle();
        };
        click(ZVTunnelColumn::Tx);
        QCOMPARE(list->sortColumn(), std::optional<ZVTunnelColumn>(ZVTunnelColumn::Tx));
        QCOMPARE(idsOf(list->tableModel()->rows()), (QList<qint64>{3, 2, 1}));
        click(ZVTunnelColumn::Tx);
        QCOMPARE(idsOf(list->tableModel()->rows()), (QList<qint64>{1, 2, 3}));
        // The status picture and the flags do not sort; the order and indicator stay.
        click(ZVTunnelColumn::Flags);
        click(ZVTunnelColumn::Status);
        QCOMPARE(list->sortColumn(), std::optional<ZVTunnelColumn>(ZVTunnelColumn::Tx));
        QCOMPARE(header->sortIndicatorSection(), int(ZVTunnelColumn::Tx));
        QCOMPARE(idsOf(list->tableModel()->rows()), (QList<qint64>{1, 2, 3}));
        // Later refills arrive sorted.
        fill({tunnel(7, {{"tx", 2}}), tunnel(8, {{"tx", 99}})});
        QCOMPARE(idsOf(list->tableModel()->rows()), (QList<qint64>{8, 7}));
    }

    void columnPickerSavesHiddenColumns()
    {
        const QString key = QStringLiteral("ZVHiddenTunnelColumns.inspectortest::TestList");
        QSettings().setValue(key, QStringList{"server_column"});
        makeList();
        QVERIFY(list->isColumnHidden(ZVTunnelColumn::Server));
        QVERIFY(!list->isColumnHidden(ZVTunnelColumn::Id));
        const QList<QAction*> actions = list->columnMenu()->actions();
        QCOMPARE(actions.size(), 13); // every titled column, the status picture not
        auto action = [&](const QString& id) {
            for (QAction* a : actions)
                if (a->data().toString() == id)
                    return a;
            return static_cast<QAction*>(nullptr);
        };
        QVERIFY(!action("server_column")->isChecked());
        action("id_column")->trigger();
        QVERIFY(list->isColumnHidden(ZVTunnelColumn::Id));
        QCOMPARE(QSettings().value(key).toStringList(), (QStringList{"id_column", "server_column"}));
        action("server_column")->trigger();
        QVERIFY(!list->isColumnHidden(ZVTunnelColumn::Server));
        QCOMPARE(QSettings().value(key).toStringList(), (QStringList{"id_column"}));
        // Down to the last titled column: it stays, ticked.
        for (QAction* a : actions)
            if (a->data().toString() != QLatin1String("flags_column") && a->isChecked())
                a->trigger();
        action("flags_column")->trigger();
        QVERIFY(!list->isColumnHidden(ZVTunnelColumn::Flags));
        QVERIFY(action("flags_column")->isChecked());
        QCOMPARE(QSettings().value(key).toStringList().size(), 12);
    }

    void badSavedColumnsHideNothing()
    {
        QSettings().setValue(QStringLiteral("ZVHiddenTunnelColumns.inspectortest::TestList"), 12);
        makeList();
        for (int i = 0; i < kZVTunnelColumnCount; ++i)
            QVERIFY(!list->isColumnHidden(ZVTunnelColumn(i)));
    }

    void peakModeHeaders()
    {
        auto* peak = new TestList;
        peak->peak = true;
        makeList(peak);
        QCOMPARE(list->tableModel()->headerData(int(ZVTunnelColumn::RxSpeed), Qt::Horizontal).toString(),
                 QStringLiteral("Max Download"));
    }

    void emptyListAndFooter()
    {
        auto* withNotice = new TestList;
        withNotice->notice = QStringLiteral("Truncated.");
        makeList(withNotice);
        fill({});
        QVERIFY(list->emptyLabel()->isVisible());
        QCOMPARE(list->emptyLabel()->text(), QStringLiteral("No connections"));
        QVERIFY(list->statusFooterLabel()->text().startsWith(QStringLiteral("0 items, last refresh: ")));
        QVERIFY(list->statusFooterLabel()->text().endsWith(QStringLiteral(" \u2014 Truncated.")));
        QVERIFY(list->loadMoreButton()->isHidden());
        fill(tunnels(1, 2));
        QVERIFY(!list->emptyLabel()->isVisible());
        // Paging supported but no processer with more history: no button.
        withNotice->paging = true;
        fill(tunnels(1, 3));
        QVERIFY(list->loadMoreButton()->isHidden());
    }
};

ZD_REGISTER_TEST(TstZVBaseTunnelList)
#include "TstZVBaseTunnelList.moc"
