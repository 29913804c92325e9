#pragma once

#include "inspector/list/ZVRowRepaint.h"

#include <QHeaderView>
#include <QList>
#include <QScrollBar>
#include <QStringList>
#include <QTableView>

#include <optional>

// A column's set width and whether the user may change it.
struct ZVListColumnWidth {
    int width = 0;
    bool resizable = true;
};

// The common form of the board's live list tables, once their model is set: rows of one fixed
// height (the cell painter draws the vertical grid lines, so the table draws no grid), no
// editing, per-pixel scrolling, no focus ring, alternating row colours; a header whose sections
// sort on a click but cannot be moved, showing no sort at first; the columns at their widths.
// A column never starts narrower than its (localized) title.
void zv_setUpListTable(QTableView* table, int rowHeight, const QList<ZVListColumnWidth>& columns);

// Widens a column, never narrows it, so each of `cellTexts` (the column's localized values, such
// as every status a status column can show) fits a cell of it uncut.
void zv_fitListColumn(QTableView* table, int column, const QStringList& cellTexts);

// A scroll bar that repaints on a range change only when what it shows changes. A live list's
// row count moves on every update, and with a long list the handle stays where it was.
class ZVLiveScrollBar : public QScrollBar {
    Q_OBJECT
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Look {
        QRect handle;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look&) const = default;
    };
    Look look() const;

    std::optional<Look> m_painted;
};

// A header that repaints after a layout of the model's rows only when its sections changed: a
// live list's rows move on every update, and Qt repaints the column header each time.
class ZVLiveHeaderView : public QHeaderView {
    Q_OBJECT
public:
    using QHeaderView::QHeaderView;
    void doItemsLayout() override;
    void reset() override;

private:
    QList<int> sectionsShown() const;
};

// A live list's table view that keeps the user's place when the current row leaves the list.
// Qt moves the current row to a neighbour of the rows that leave and scrolls to it; a pass
// removes rows at the list's end (the oldest dropped at the cap, a connection the engine let
// go, a Clean), so the view would jump to that end and the next click or key would act on a
// row the user never chose. Here the list simply has no current row then.
//
// Its scroll bars and column header are repainted only when they show something new: Qt lays them out again on
// every geometry update and after every range change, raising both bars' containers, which
// repaints both bars on every update of the list.
class ZVLiveTableView : public QTableView {
    Q_OBJECT
public:
    explicit ZVLiveTableView(QWidget* parent = nullptr);

    // After an update pass that moved rows: the layout Qt runs for it, a turn of the event loop
    // later, repaints only `rows` (a row past the list's new end stands for the space below its
    // last row) rather than the whole viewport, which Qt repaints after every such layout even
    // when no row on screen changed. The passes before that layout add up; cells the model
    // signals meanwhile are added too, as Qt leaves them to the layout. When the view's place
    // has moved by the time of the layout, the whole viewport is repainted.
    void repaintAtLayout(const QList<ZVRowRepaint>& rows);
    // After a pass whose changes are not told: the next layout repaints the whole viewport.
    void repaintWholeAtLayout();
    void doItemsLayout() override;

protected:
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void updateGeometries() override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    struct PendingRepaint {
        QPoint place;
        QList<ZVRowRepaint> rows;
        bool whole = false;
    };
    QPoint place() const { return {horizontalOffset(), verticalOffset()}; }
    void repaintRows(const QList<ZVRowRepaint>& rows);

    std::optional<PendingRepaint> m_pendingRepaint;
};
