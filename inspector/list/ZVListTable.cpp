#include "inspector/list/ZVListTable.h"

#include "inspector/list/ZVTableCellView.h"

#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>

#include <algorithm>

namespace {

// What a header section needs to show its title uncut: the text between the style's margins.
int titleWidth(const QHeaderView* header, int section)
{
    const QString title = header->model()->headerData(section, Qt::Horizontal).toString();
    if (title.isEmpty())
        return 0;
    QStyleOptionHeader option;
    option.initFrom(header);
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, &option, header);
    // The view's header font, as the style draws section titles in it.
    return header->fontMetrics().horizontalAdvance(title) + 2 * margin + 2;
}

} // namespace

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
    rows->setMinimumSectionSize(rowHeight);
    rows->setDefaultSectionSize(rowHeight);

    QHeaderView* header = table->horizontalHeader();
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(20);
    for (int i = 0; i < columns.size(); ++i) {
        header->resizeSection(i, std::max(columns.at(i).width, titleWidth(header, i)));
        header->setSectionResizeMode(i, columns.at(i).resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
    }
}

void zv_fitListColumn(QTableView* table, int column, const QStringList& cellTexts)
{
    // Cells draw their text from the cell's left edge in the cells' own font; a few pixels keep
    // the cell painter's right grid line clear of the last letter.
    const QFontMetrics metrics(ZVTableCellView::textFont());
    int needed = 0;
    for (const QString& text : cellTexts)
        needed = std::max(needed, metrics.horizontalAdvance(text) + 6);
    QHeaderView* header = table->horizontalHeader();
    if (needed > header->sectionSize(column))
        header->resizeSection(column, needed);
}

void ZVLiveTableView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.parent() == parent && current.row() >= start && current.row() <= end)
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}
