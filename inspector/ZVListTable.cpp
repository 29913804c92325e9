/*
 * Gives a QTableView the shared list-table form: fixed hidden row headers, no grid or editing,
 * pixel scrolling, and a sortable fixed-order header.
 */
#include "inspector/ZVListTable.h"

#include <QHeaderView>
#include <QTableView>

void zv_setUpListTable(QTableView* table, int rowHeight, const QList<ZVListColumnWidth>& columns)
{
    table->setAttribute(Qt::WA_MacShowFocusRect, false);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setWordWrap(false);
    QHeaderView* rows = table->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // Minimum and default are both the row height, so fixed rows can neither shrink nor differ
    // from one another.
    rows->setMinimumSectionSize(rowHeight);
    rows->setDefaultSectionSize(rowHeight);

    QHeaderView* header = table->horizontalHeader();
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // Section -1 marks no column, so the table starts unsorted although sorting on a click is
    // enabled.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(20);
    // Column i takes entry i of the list; columns past the end keep the header's defaults.
    for (int i = 0; i < columns.size(); ++i) {
        header->resizeSection(i, columns.at(i).width);
        header->setSectionResizeMode(i, columns.at(i).resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
    }
}
