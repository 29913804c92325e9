#pragma once

#include <QFont>
#include <QList>
#include <QString>

class QAbstractItemModel;
class QAbstractItemView;
class QLabel;
class QTableView;
class QWidget;

// The parts the inspector's small tables share: the table itself, its heading, and the empty-state
// text centred over it.
namespace ZVDetailTableParts {

struct Column {
    int width;
};

// A table without focus frame or row numbers, alternating row colours, rows of a fixed height,
// the last column following the table's width, no column narrower than `minimumWidth`.
QTableView* makeTable(QAbstractItemModel* model, const QList<Column>& columns, int rowHeight, int minimumWidth,
                      QWidget* parent);
// A bold heading of the given pixel size.
QLabel* makeHeading(const QString& text, int pixelSize, QWidget* parent);
// "No …": 12 px, the secondary text colour, centred; lets clicks through to the table under it.
QLabel* makeEmptyLabel(const QString& text, QWidget* parent);
// The view with the empty label centred on it, in one widget.
QWidget* overlay(QAbstractItemView* view, QLabel* emptyLabel, QWidget* parent);
// The system's fixed-width font at a pixel size and weight.
QFont monospacedFont(int pixelSize, QFont::Weight weight);
// The system font at a pixel size.
QFont systemFont(int pixelSize);
// A board text by its key and English text.
QString text(const char* key, const char* english);

} // namespace ZVDetailTableParts
