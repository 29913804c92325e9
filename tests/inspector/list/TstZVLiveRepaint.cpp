#include "tests/inspector/InspectorTestSupport.h"
#include "TestMain.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTest>

using namespace inspectortest;

namespace {

// The parts of the table's viewport painted while it records.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* widget) : m_widget(widget) { widget->installEventFilter(this); }
    bool recording = false;
    QRegion painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (recording && watched == m_widget && event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }

private:
    QWidget* m_widget;
};

// Runs the pass a refill scheduled and the paints it asked for.
void settlePassAndPaint()
{
    drainMainQueue();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
}

enum class Change {
    TopLeaves,          // every row on screen shows the connection below it
    JoinBeyondView,     // new connections at the end, out of sight
    OneChangesOneJoins, // one connection on screen sends bytes, another joins out of sight
    BytesInPlace,       // one connection on screen sends bytes, no row moves
    OtherBytesOneJoins, // another connection on screen sends bytes, another joins out of sight
    ShrinksBelowView,   // the list becomes shorter than the viewport
    ShortListGrows,
    GrowsPastView,      // the list outgrows the viewport
    SelectedMoves,      // the first five change places, the chosen one among them
    ScrolledRowAboveLeaves,
    ScrolledToEndTailLeaves,
};

QList<ZVTunnelInfoPtr> changed(Change change, const QList<ZVTunnelInfoPtr>& rows)
{
    switch (change) {
    case Change::TopLeaves:
    case Change::ScrolledRowAboveLeaves:
        return copies(rows.mid(1));
    case Change::JoinBeyondView:
        return copies(rows) + tunnels(1000, 5);
    case Change::OneChangesOneJoins: {
        QList<ZVTunnelInfoPtr> next = copies(rows) + tunnels(1000, 1);
        next[3] = tunnel(next.at(3)->id_(), {{"tx", 987654}});
        return next;
    }
    case Change::BytesInPlace: {
        QList<ZVTunnelInfoPtr> next = copies(rows);
        next[5] = tunnel(next.at(5)->id_(), {{"tx", 123456}});
        return next;
    }
    case Change::OtherBytesOneJoins: {
        QList<ZVTunnelInfoPtr> next = copies(rows) + tunnels(2000, 1);
        next[5] = tunnel(next.at(5)->id_(), {{"tx", 123456}});
        return next;
    }
    case Change::ShrinksBelowView:
        return copies(rows.mid(0, 10));
    case Change::ShortListGrows:
        return copies(rows) + tunnels(1000, 10);
    case Change::GrowsPastView:
        return copies(rows) + tunnels(1000, 20);
    case Change::SelectedMoves: {
        QList<ZVTunnelInfoPtr> next = copies(rows);
        std::reverse(next.begin(), next.begin() + 5);
        return next;
    }
    case Change::ScrolledToEndTailLeaves:
        return copies(rows.mid(0, rows.size() - 30));
    }
    return {};
}

// The pixels of the viewport that differ between `before` and `after` and were not painted.
int unpaintedChanges(const QImage& before, const QImage& after, const QRegion& painted)
{
    int unpainted = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (after.pixel(x, y) != before.pixel(x, y) && !painted.contains(QPoint(x, y)))
                ++unpainted;
    return unpainted;
}

// Runs the update pass a refill scheduled, and no more: the layout Qt runs for it waits.
void runPassOnly(TestList* list, const QList<ZVTunnelInfoPtr>& rows)
{
    const int passes = list->passCount();
    list->refillRows(rows);
    QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
    QCOMPARE(list->passCount(), passes + 1);
}

} // namespace

Q_DECLARE_METATYPE(Change)

// A pass that moves the live list's rows repaints what changed on screen, and only that: after
// it, every pixel of the viewport is what a full repaint would draw.
class TstZVLiveRepaint : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SettingsSandbox> settings;

private slots:
    void initTestCase() { settings = std::make_unique<SettingsSandbox>(); }
    void cleanupTestCase() { settings.reset(); }

    void movedRowsRepaintWhatChanged_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("scrolledToRow"); // -1: the end
        QTest::addColumn<Change>("change");
        QTest::addColumn<int>("quietRow"); // a row on screen that must not be painted, or -1
        QTest::newRow("the top row leaves") << 200 << 0 << Change::TopLeaves << -1;
        QTest::newRow("rows join out of sight") << 200 << 0 << Change::JoinBeyondView << 0;
        QTest::newRow("one row's bytes, a row out of sight")
            << 200 << 0 << Change::OneChangesOneJoins << 0;
        QTest::newRow("a short list shrinks") << 30 << 0 << Change::ShrinksBelowView << 0;
        QTest::newRow("shrinks below the viewport, losing the scroll bar")
            << 200 << 0 << Change::ShrinksBelowView << -1;
        QTest::newRow("a short list grows") << 10 << 0 << Change::ShortListGrows << 0;
        QTest::newRow("grows past the viewport, gaining the scroll bar")
            << 30 << 0 << Change::GrowsPastView << -1;
        QTest::newRow("the chosen row moves") << 200 << 0 << Change::SelectedMoves << 5;
        QTest::newRow("scrolled, a row above leaves") << 200 << 50 << Change::ScrolledRowAboveLeaves << -1;
        QTest::newRow("scrolled to the end, the tail leaves")
            << 200 << -1 << Change::ScrolledToEndTailLeaves << -1;
    }

    void movedRowsRepaintWhatChanged()
    {
        QFETCH(int, rows);
        QFETCH(int, scrolledToRow);
        QFETCH(Change, change);
        QFETCH(int, quietRow);
        MountedList mounted;
        TestList* list = mounted.list.get();
        QVERIFY(QTest::qWaitForWindowExposed(list));
        const QList<ZVTunnelInfoPtr> first = tunnels(1, rows);
        list->refillRows(first);
        settlePassAndPaint();
        QTableView* table = list->tableView();
        QScrollBar* bar = table->verticalScrollBar();
        bar->setValue(scrolledToRow < 0 ? bar->maximum() : scrolledToRow * table->verticalHeader()->defaultSectionSize());
        if (change == Change::SelectedMoves)
            selectIds(list, {2});
        settlePassAndPaint();

        QWidget* port = table->viewport();
        PaintRecorder recorder(port);
        const QImage before = port->grab().toImage();
        const int top = table->rowAt(0);
        recorder.recording = true;
        list->refillRows(changed(change, first));
        settlePassAndPaint();
        recorder.recording = false;
        QVERIFY(list->lastPass().moved);
        const QImage after = port->grab().toImage();
        // The scroll bar is there exactly when the rows outgrow the viewport.
        QCOMPARE(bar->isVisible(), bar->maximum() > bar->minimum());
        QCOMPARE(bar->isVisible(), table->rowViewportPosition(table->model()->rowCount() - 1) + table->rowHeight(0) > port->height()
                                       || bar->value() > 0);

        if (after.size() != before.size()) {
            // The scroll bar came or went: a new size paints the whole viewport.
            QCOMPARE(recorder.painted, QRegion(port->rect()));
            return;
        }
        QCOMPARE(unpaintedChanges(before, after, recorder.painted), 0);
        if (quietRow >= 0) {
            const int y = table->rowViewportPosition(top + quietRow);
            QVERIFY(y >= 0);
            QVERIFY2(!recorder.painted.intersects(QRect(0, y, port->width(), table->rowHeight(top + quietRow))),
                     "an unchanged row was painted again");
        }
    }

    // Passes that come before the layout of the first has run are all repainted by it.
    void passesBeforeTheLayoutAddUp_data()
    {
        QTest::addColumn<Change>("first");
        QTest::addColumn<bool>("scrollBetween");
        QTest::addColumn<Change>("second");
        QTest::newRow("bytes and a join, then bytes in place")
            << Change::OneChangesOneJoins << false << Change::BytesInPlace;
        QTest::newRow("bytes and a join, then rows move") << Change::OneChangesOneJoins << false << Change::TopLeaves;
        QTest::newRow("bytes and a join, twice") << Change::OneChangesOneJoins << false << Change::OtherBytesOneJoins;
        QTest::newRow("bytes and a join, the user scrolls, rows move")
            << Change::OneChangesOneJoins << true << Change::TopLeaves;
    }

    void passesBeforeTheLayoutAddUp()
    {
        QFETCH(Change, first);
        QFETCH(bool, scrollBetween);
        QFETCH(Change, second);
        MountedList mounted;
        TestList* list = mounted.list.get();
        QVERIFY(QTest::qWaitForWindowExposed(list));
        const QList<ZVTunnelInfoPtr> rows = tunnels(1, 200);
        list->refillRows(rows);
        settlePassAndPaint();
        QWidget* port = list->tableView()->viewport();
        PaintRecorder recorder(port);
        const QImage before = port->grab().toImage();

        recorder.recording = true;
        const QList<ZVTunnelInfoPtr> next = changed(first, rows);
        runPassOnly(list, next);
        if (scrollBetween)
            list->tableView()->verticalScrollBar()->setValue(48);
        runPassOnly(list, changed(second, next));
        settlePassAndPaint();
        recorder.recording = false;
        QVERIFY(!recorder.painted.isEmpty());
        QCOMPARE(unpaintedChanges(before, port->grab().toImage(), recorder.painted), 0);
    }

    // A long list's rows come, go and move on every update; neither scroll bar nor the column
    // header shows anything new, so none of them is painted.
    void rowChangesPaintNoScrollBarOrHeader()
    {
        MountedList mounted;
        TestList* list = mounted.list.get();
        list->resize(300, list->height()); // narrow enough for a horizontal scroll bar too
        QVERIFY(QTest::qWaitForWindowExposed(list));
        list->refillRows(tunnels(1, 3000));
        settlePassAndPaint();
        QTableView* table = list->tableView();
        QVERIFY(table->verticalScrollBar()->isVisible());
        QVERIFY(table->horizontalScrollBar()->isVisible());
        PaintRecorder vertical(table->verticalScrollBar());
        PaintRecorder horizontal(table->horizontalScrollBar());
        PaintRecorder header(table->horizontalHeader()->viewport());
        vertical.recording = horizontal.recording = header.recording = true;
        const int range = table->verticalScrollBar()->maximum();
        list->refillRows(tunnels(3, 2998) + tunnels(5000, 5));
        settlePassAndPaint();
        list->refillRows(tunnels(3, 2990));
        settlePassAndPaint();
        QVERIFY(table->verticalScrollBar()->maximum() < range);
        QVERIFY(vertical.painted.isEmpty());
        QVERIFY(horizontal.painted.isEmpty());
        QVERIFY(header.painted.isEmpty());
        QVERIFY(list->lastPass().moved);

        // A column made wider is painted.
        table->horizontalHeader()->resizeSection(1, table->horizontalHeader()->sectionSize(1) + 30);
        settlePassAndPaint();
        QVERIFY(!header.painted.isEmpty());

        // Scrolling moves the handle, which is painted.
        table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
        settlePassAndPaint();
        QVERIFY(!vertical.painted.isEmpty());
    }
};

ZD_REGISTER_TEST(TstZVLiveRepaint)
#include "TstZVLiveRepaint.moc"
