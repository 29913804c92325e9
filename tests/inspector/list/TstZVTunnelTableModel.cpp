/*
 * Checks the update pass of the connection table model, applyRows, on a fresh model for each test.
 * A QAbstractItemModelTester watches the model throughout, so any signal that disagrees with the
 * row counts fails the test. Most tests fill the model once, attach a Signals counter and apply a
 * second list. They then check exactly what went out: inserts, removals and layout changes when
 * rows come, go or move, one dataChanged per changed visible cell, and nothing for unchanged data.
 * Further tests cover changedSince's repaint list, the peak-speed header mode, tooltips and client
 * icons arriving from the shared icon store.
 */
#include "tests/inspector/InspectorTestSupport.h"
#include "TestMain.h"
#include "tests/common/IconLoadWait.h"

#include "engine/util/ZVICONImageManager.h"
#include "inspector/list/ZVTunnelTableModel.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace inspectortest;

namespace {

// Every signal a pass may send, counted.
struct Signals {
    // The spies connect when this object is built, so they count only what a pass sends
    // afterwards; tests build it after the first fill to see the second pass alone.
    explicit Signals(ZVTunnelTableModel& m)
        : reset(&m, &QAbstractItemModel::modelReset), inserted(&m, &QAbstractItemModel::rowsInserted),
          removed(&m, &QAbstractItemModel::rowsRemoved), layout(&m, &QAbstractItemModel::layoutChanged),
          changed(&m, &QAbstractItemModel::dataChanged)
    {
    }
    // The sum over all five spies; zero means no view attached to the model would hear of the
    // pass.
    int total() const
    {
        return int(reset.size() + inserted.size() + removed.size() + layout.size() + changed.size());
    }
    // The (row, column) cells named by dataChanged.
    QSet<QPair<int, int>> cells() const
    {
        // Each dataChanged range is expanded from top-left to bottom-right, so a range (2,3)-(3,4)
        // gives four cells. Being a set, a cell named twice counts once, which is why tests also
        // compare changed.size() where the number of signals matters.
        QSet<QPair<int, int>> set;
        for (const QList<QVariant>& args : changed) {
            const auto tl = args.at(0).value<QModelIndex>();
            const auto br = args.at(1).value<QModelIndex>();
            for (int r = tl.row(); r <= br.row(); ++r)
                for (int c = tl.column(); c <= br.column(); ++c)
                    set.insert({r, c});
        }
        return set;
    }
    QSignalSpy reset, inserted, removed, layout, changed;
};

} // namespace

// Lets QList<ZVRowRepaint> serve as a QTest data column and be read back by QFETCH.
Q_DECLARE_METATYPE(ZVRowRepaint)

// The model's update pass: which signals each kind of refill sends, that no pass resets, and
// that persistent indexes (the selection) stay on their connections.
class TstZVTunnelTableModel : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ZVTunnelTableModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;

private slots:
    void init()
    {
        model = std::make_unique<ZVTunnelTableModel>();
        // QtTest reporting turns each failed model check into a failure of the running test
        // function.
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    void cleanup()
    {
        // The tester is reset first because it watches the model and must not outlive it.
        tester.reset();
        model.reset();
    }

    void firstFillInsertsWithoutReset()
    {
        Signals s(*model);
        // The last two arguments bound the rows treated as visible: 0 to 36 here, which is why row
        // 40 in onlyVisibleChangedCellsAreSignalled goes unsignalled.
        model->applyRows(tunnels(1, 5), 0, 36);
        QCOMPARE(s.reset.size(), 0);
        QCOMPARE(s.inserted.size(), 1);
        QCOMPARE(model->rowCount(), 5);
        QCOMPARE(idsOf(model->rows()), (QList<qint64>{1, 2, 3, 4, 5}));
        // The display role gives the id as text, while SortRole gives the qint64 itself, so that
        // sorting compares numbers rather than strings.
        QCOMPARE(model->index(2, int(ZVTunnelColumn::Id)).data().toString(), QStringLiteral("3"));
        QCOMPARE(model->index(2, int(ZVTunnelColumn::Id)).data(ZVTunnelTableModel::SortRole), QVariant(qint64(3)));
    }

    void sameRecordsSendNothing()
    {
        const auto rows = tunnels(1, 5);
        model->applyRows(rows, 0, 36);
        Signals s(*model);
        // Applying the very same record objects again reports both the same order and the same
        // contents.
        const auto stats = model->applyRows(rows, 0, 36);
        QVERIFY(stats.sameOrder && stats.sameContents);
        QCOMPARE(s.total(), 0);
    }

    void newRecordsOfUnchangedClosedConnectionsSendNothing()
    {
        const auto rows = tunnels(1, 5);
        model->applyRows(rows, 0, 36);
        Signals s(*model);
        // The copies are new objects holding equal values, so sameContents is false, yet no shown
        // value differs and no cell is signalled.
        const auto stats = model->applyRows(copies(rows), 0, 36);
        QVERIFY(stats.sameOrder && !stats.sameContents);
        QCOMPARE(s.total(), 0);
        QVERIFY(model->recordAt(0) != rows.at(0)); // yet the new records are shown
    }

    void onlyVisibleChangedCellsAreSignalled()
    {
        const auto rows = tunnels(1, 50);
        model->applyRows(rows, 0, 36);
        QList<ZVTunnelInfoPtr> next = copies(rows);
        // Expected cells: rows 3 and 4 change tx, row 5 changes tx and rx. Row 6 turning active
        // changes its status, status text and duration, which makes seven cells in all.
        next[3] = tunnel(4, {{"tx", 999}});
        next[4] = tunnel(5, {{"tx", 999}});
        next[5] = tunnel(6, {{"tx", 999}, {"rx", 1}});
        next[40] = tunnel(41, {{"tx", 999}});                 // below the visible rows
        next[6] = tunnel(7, {{"t_end", 0.0}, {"t_start", 10.0}}); // became active
        Signals s(*model);
        model->applyRows(next, 0, 36);
        const int tx = int(ZVTunnelColumn::Tx), rx = int(ZVTunnelColumn::Rx);
        const int status = int(ZVTunnelColumn::Status), text = int(ZVTunnelColumn::StatusString),
                  duration = int(ZVTunnelColumn::Duration);
        QCOMPARE(s.cells(), (QSet<QPair<int, int>>{{3, tx}, {4, tx}, {5, tx}, {5, rx}, {6, status}, {6, text},
                                                   {6, duration}}));
        QCOMPARE(s.reset.size() + s.layout.size() + s.inserted.size() + s.removed.size(), 0);
        // Each changed cell alone, so that the view repaints no neighbour with it.
        QCOMPARE(s.changed.size(), 7);
        QCOMPARE(model->recordAt(40)->tx(), 999); // off screen, drawn when scrolled to
    }

    void activeRowsRedrawTheirDuration()
    {
        QList<ZVTunnelInfoPtr> rows;
        for (int i = 1; i <= 4; ++i)
            rows << tunnel(i, {{"t_end", i % 2 ? 0.0 : 12.0}});
        model->applyRows(rows, 0, 36);
        Signals s(*model);
        model->applyRows(copies(rows), 0, 36);
        const int d = int(ZVTunnelColumn::Duration);
        QCOMPARE(s.cells(), (QSet<QPair<int, int>>{{0, d}, {2, d}}));
    }

    void keptActiveRecordsRedrawTheirDuration()
    {
        // The processer keeps the record of an unchanged connection: the same objects again.
        QList<ZVTunnelInfoPtr> rows;
        for (int i = 1; i <= 4; ++i)
            rows << tunnel(i, {{"t_end", i % 2 ? 0.0 : 12.0}});
        model->applyRows(rows, 0, 36);
        // The next list shares every record object with rows except at index 1. Both passes redraw
        // the durations of active rows 0 and 2. In the second pass, the new record at row 1 also
        // adds its tx cell, while its unchanged t_end sends no status change.
        QList<ZVTunnelInfoPtr> next = rows;
        next[1] = tunnel(2, {{"t_end", 12.0}, {"tx", 999}});
        for (const QList<ZVTunnelInfoPtr>& pass : {rows, next}) {
            Signals s(*model);
            model->applyRows(pass, 0, 36);
            const int d = int(ZVTunnelColumn::Duration);
            QSet<QPair<int, int>> expected{{0, d}, {2, d}};
            if (pass.at(1) != rows.at(1))
                expected.insert({1, int(ZVTunnelColumn::Tx)});
            QCOMPARE(s.cells(), expected);
        }
    }

    // What a view showing rows 1..4 must repaint after a pass that moved rows. Those rows held a
    // running connection whose record is kept, a closed one that sends bytes, a closed one
    // whose new record says the same, and one that leaves (row 4 is past the new end); row 0
    // shows another connection.
    void changedSinceNamesWhatTheViewMustRepaint_data()
    {
        QTest::addColumn<bool>("clockMoved");
        QTest::addColumn<QList<ZVRowRepaint>>("expected");
        const int d = int(ZVTunnelColumn::Duration);
        const int tx = int(ZVTunnelColumn::Tx);
        // With the clock moved, row 1's running connection repaints its duration; with it
        // standing, only row 2's sent bytes and the row past the end remain.
        QTest::newRow("the clock moved") << true
                                         << QList<ZVRowRepaint>{{1, {d}}, {2, {tx}}, {4, {}}};
        QTest::newRow("the clock stood") << false << QList<ZVRowRepaint>{{2, {tx}}, {4, {}}};
    }

    void changedSinceNamesWhatTheViewMustRepaint()
    {
        QFETCH(bool, clockMoved);
        QFETCH(QList<ZVRowRepaint>, expected);
        // Before the pass, rows 0 to 4 hold ids 9, 1, 2, 3 and 4. The next list has ids 8, 1 (the
        // same record), 2 (tx 999) and 3 (a copy), so row 3 needs nothing and row 4 no longer
        // exists. An empty column list means the whole row.
        const QList<ZVTunnelInfoPtr> before{tunnel(9), tunnel(1, {{"t_end", 0.0}}), tunnel(2), tunnel(3), tunnel(4)};
        model->applyRows(before, 0, 36);
        const QList<ZVTunnelInfoPtr> shown = before.mid(1);
        QList<ZVTunnelInfoPtr> next{tunnel(8), before.at(1), tunnel(2, {{"tx", 999}}), copies({before.at(3)}).at(0)};
        model->applyRows(next, 0, 36);
        QCOMPARE(model->changedSince(shown, 1, clockMoved), expected);
        // Rows showing other connections now repaint whole.
        QCOMPARE(model->changedSince({before.at(0)}, 0, clockMoved), (QList<ZVRowRepaint>{{0, {}}}));
    }

    void churnIsOneInsertOneMoveOneRemoval()
    {
        model->applyRows(tunnels(1, 10), 0, 36);
        // Column 2 is kept on purpose: after the pass, the index must keep its column and change
        // only its row.
        QPersistentModelIndex keep(model->index(6, 2));     // id 7
        QPersistentModelIndex gone(model->index(2, 0));     // id 3
        QList<ZVTunnelInfoPtr> next;
        // The next list brings three new ids (11, 12 and 13) and drops id 3. The rest are
        // reordered, yet the model sends one insert, one removal and one layout change for all of
        // it.
        for (qint64 id : {12, 7, 1, 11, 2, 4, 5, 13, 6, 8, 9, 10})
            next << tunnel(id);
        Signals s(*model);
        const auto stats = model->applyRows(next, 0, 36);
        QCOMPARE(s.reset.size(), 0);
        QCOMPARE(s.inserted.size(), 1);
        QCOMPARE(s.removed.size(), 1);
        QCOMPARE(s.layout.size(), 1);
        QCOMPARE(stats.inserted, 3);
        QCOMPARE(stats.removed, 1);
        QCOMPARE(idsOf(model->rows()), idsOf(next));
        QVERIFY(keep.isValid());
        // Id 7 now stands at index 1 of next, so the persistent index follows it from row 6 to row
        // 1.
        QCOMPARE(keep.row(), 1);
        QCOMPARE(keep.column(), 2);
        // Id 3 left, so its index is invalidated rather than moved onto another connection.
        QVERIFY(!gone.isValid());
        QCOMPARE(model->recordAt(1), next.at(1)); // the refill's records, not the old ones
    }

    void clearRemovesEveryRow()
    {
        model->applyRows(tunnels(1, 10), 0, 36);
        Signals s(*model);
        // An empty list with -1 bounds takes all ten rows away in a single rowsRemoved.
        model->applyRows({}, -1, -1);
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(s.reset.size(), 0);
        QCOMPARE(s.removed.size(), 1);
    }

    void repeatedIdsAreKeptApart()
    {
        // One snapshot of live connections may list an id twice.
        const auto a = tunnel(5, {{"tx", 1}});
        const auto b = tunnel(5, {{"tx", 2}});
        const auto c = tunnel(6);
        // Two records share id 5. The second one (tx 2) must be matched to the second id-5 record
        // of the next pass, not to the first.
        model->applyRows({a, b, c}, 0, 36);
        QPersistentModelIndex second(model->index(1, 0));
        model->applyRows({c, tunnel(5, {{"tx", 1}}), tunnel(5, {{"tx", 2}})}, 0, 36);
        QCOMPARE(second.row(), 2);
        QCOMPARE(model->recordAt(second.row())->tx(), 2);
        // The first of the two leaves: the one remaining is the first occurrence now.
        model->applyRows({c, tunnel(5, {{"tx", 2}})}, 0, 36);
        QCOMPARE(model->rowCount(), 2);
    }

    void peakModeChangesHeaderAndText()
    {
        // The current speed is 0 and the peak is 2048 bytes per second. Peak mode changes the
        // header once, and the same index then reads 2048/1024 as "2.0KB/s" without any new rows.
        model->applyRows({tunnel(1, {{"tx_speed", 0}, {"tx_max_speed", 2048}})}, 0, 36);
        const QModelIndex cell = model->index(0, int(ZVTunnelColumn::TxSpeed));
        QCOMPARE(cell.data().toString(), QStringLiteral("0B/s"));
        QSignalSpy header(model.get(), &QAbstractItemModel::headerDataChanged);
        model->setShowsPeakSpeed(true);
        QCOMPARE(header.size(), 1);
        QCOMPARE(model->headerData(int(ZVTunnelColumn::TxSpeed), Qt::Horizontal).toString(), QStringLiteral("Max Upload"));
        QCOMPARE(cell.data().toString(), QStringLiteral("2.0KB/s"));
    }

    void headerToolTipsAndFlagsToolTip()
    {
        // A record with both keys set gets one tooltip line per flag, while row 2 with neither
        // gets none. The Id column has no header tooltip, unlike RxSpeed.
        model->applyRows({tunnel(1, {{"bodyModified", true}, {"SSLHost", "x"}}), tunnel(2)}, 0, 36);
        QVERIFY(!model->headerData(int(ZVTunnelColumn::RxSpeed), Qt::Horizontal, Qt::ToolTipRole).toString().isEmpty());
        QVERIFY(model->headerData(int(ZVTunnelColumn::Id), Qt::Horizontal, Qt::ToolTipRole).isNull());
        QCOMPARE(model->index(0, int(ZVTunnelColumn::Flags)).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("M: MitM intercepted\nB: body modified"));
        QVERIFY(model->index(1, int(ZVTunnelColumn::Flags)).data(Qt::ToolTipRole).isNull());
    }

    void arrivingIconRepaintsTheRowsOfItsKey()
    {
        QTemporaryDir folder;
        QImage picture(64, 64, QImage::Format_ARGB32);
        picture.fill(QColor(200, 10, 10));
        const QString key = QStringLiteral("com.example.arriving");
        QVERIFY(picture.save(folder.filePath(key + ".png")));
        // Points the shared icon store at the temporary folder; the last line of the test clears
        // it again so that later tests do not read from it.
        ZVICONImageManager::sharedInstance().setIconFolderPath(folder.path(), true);
        model->applyRows({tunnel(1, {{"bundleIdentifier", key}}), tunnel(2, {{"bundleIdentifier", "com.example.other"}}),
                          tunnel(3, {{"bundleIdentifier", key}})},
                         0, 36);
        Signals s(*model);
        // The file is read off the main thread; until then the cell has no picture of its own.
        const QImage first = model->clientIcon(key);
        QTRY_VERIFY(!s.cells().isEmpty());
        const int client = int(ZVTunnelColumn::Client);
        QCOMPARE(s.cells(), (QSet<QPair<int, int>>{{0, client}, {2, client}}));
        const QImage arrived = model->clientIcon(key);
        QVERIFY(!arrived.isNull());
        QCOMPARE(arrived.pixelColor(arrived.width() / 2, arrived.height() / 2), QColor(200, 10, 10));
        // The first answer is either empty or a picture other than the one loaded from the file.
        QVERIFY(first.isNull() || first.cacheKey() != arrived.cacheKey());
        // Asking again finds the picture at hand: nothing more is signalled.
        model->clientIcon(key);
        // The counter still shows two signals after any further load answers have settled, so
        // asking again started nothing new.
        QVERIFY(zd::test::settleIconLoads(key, QSizeF(32, 32))); // a wrongful second load's answer
        QCOMPARE(s.changed.size(), 2);
        ZVICONImageManager::sharedInstance().setIconFolderPath(QString(), false);
    }

    void clientIconArrives()
    {
        // No picture file is prepared for this key, so the test asks only that some picture comes
        // back in the end.
        model->applyRows({tunnel(1, {{"bundleIdentifier", "com.example.app"}})}, 0, 36);
        model->clientIcon(QStringLiteral("com.example.app"));
        // The store answers at once or later; either way a picture is there in the end.
        QTRY_VERIFY(!model->clientIcon(QStringLiteral("com.example.app")).isNull());
    }
};

ZD_REGISTER_TEST(TstZVTunnelTableModel)
#include "TstZVTunnelTableModel.moc"
