#pragma once

#include <QList>
#include <QStringList>
#include <QTableView>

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

// A live list's table view that keeps the user's place when the current row leaves the list.
// Qt moves the current row to a neighbour of the rows that leave and scrolls to it; a pass
// removes rows at the list's end (the oldest dropped at the cap, a connection the engine let
// go, a Clean), so the view would jump to that end and the next click or key would act on a
// row the user never chose. Here the list simply has no current row then.
class ZVLiveTableView : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;

protected:
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
};
