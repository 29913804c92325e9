#pragma once

#include <QList>

class QTableView;

// A column's set width and whether the user may change it.
struct ZVListColumnWidth {
    int width = 0;
    bool resizable = true;
};

// The common form of the board's live list tables, once their model is set: rows of one fixed
// height (the cell painter draws the vertical grid lines, so the table draws no grid), no
// editing, per-pixel scrolling, no focus ring, alternating row colours; a header whose sections
// sort on a click but cannot be moved, showing no sort at first; the columns at their widths.
void zv_setUpListTable(QTableView* table, int rowHeight, const QList<ZVListColumnWidth>& columns);
