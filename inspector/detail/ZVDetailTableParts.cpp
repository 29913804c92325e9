/*
 * Builds the widgets the inspector's small tables share; each widget gets the caller's parent. A
 * caller such as the cookie view joins makeTable's and makeEmptyLabel's results with overlay,
 * which stacks the label over the table in one grid cell, and puts makeHeading's label above them.
 * Fonts are system fonts set to a pixel size, and texts come from the board's localization by key
 * with an English fallback.
 */
#include "inspector/detail/ZVDetailTableParts.h"

#include "engine/localization/ZVLocalization.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>

namespace ZVDetailTableParts {

QTableView* makeTable(QAbstractItemModel* model, const QList<Column>& columns, int rowHeight, int minimumWidth,
                      QWidget* parent)
{
    auto* table = new QTableView(parent);
    table->setModel(model);
    table->setAttribute(Qt::WA_MacShowFocusRect, false);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setWordWrap(false);
    // Cells are read-only, and SelectRows makes selection work on whole rows, which the copy
    // actions read through selectedRows.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setTextElideMode(Qt::ElideRight);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->verticalHeader()->hide();
    // Fixed mode with rowHeight as the default size gives every row the same height, and the user
    // cannot drag it.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
    table->verticalHeader()->setMinimumSectionSize(rowHeight);
    QHeaderView* header = table->horizontalHeader();
    header->setMinimumSectionSize(minimumWidth);
    header->setStretchLastSection(true);
    header->setHighlightSections(false);
    // Widths are applied by index. The last column's width is only a starting value, because
    // stretchLastSection makes it take the leftover width.
    for (int i = 0; i < columns.size(); ++i)
        header->resizeSection(i, columns.at(i).width);
    return table;
}

QLabel* makeHeading(const QString& text, int pixelSize, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = systemFont(pixelSize);
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* makeEmptyLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(systemFont(12));
    label->setAlignment(Qt::AlignCenter);
    label->setForegroundRole(QPalette::PlaceholderText);
    // Clicks pass through the label to the table beneath it in the overlay.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QWidget* overlay(QAbstractItemView* view, QLabel* emptyLabel, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(view, 0, 0);
    // Both widgets share cell (0,0). The label is added second, so it sits centred above the view.
    // Callers switch the empty state by setting the label's visibility.
    grid->addWidget(emptyLabel, 0, 0, Qt::AlignCenter);
    return holder;
}

QFont monospacedFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont systemFont(int pixelSize)
{
    // A default QFont uses the application's default family; only the pixel size is changed.
    QFont font;
    font.setPixelSize(pixelSize);
    return font;
}

QString text(const char* key, const char* english)
{
    return ZVLocalization::text(key, english);
}

} // namespace ZVDetailTableParts
