/*
 * Keeps each row twice. One copy is as given, for text(), the accessible text and FullTextRole.
 * The other is cut to kCellCharacters with bidi controls removed, for display. setRows rebuilds
 * both inside one model reset. Fonts and tooltips are per-model options that data() checks. A
 * column with no font set reports none, so the view's own font applies. The column count comes
 * from the titles, and a row shorter than that yields empty cells through QStringList::value.
 */
#include "inspector/detail/ZVStringTableModel.h"

#include "board/ZVPlainToolTip.h"
#include "inspector/body/ZVCellText.h"
#include "inspector/list/ZVTableCellView.h"

namespace {

// Long enough for any ordinary header, short enough that a multi-kilobyte cookie does not fill
// the screen.
constexpr qsizetype kToolTipLimit = 1000;

} // namespace

QString zv_cappedPlainToolTip(const QString& text)
{
    // The text is cut to 1000 characters first and only then made plain, so the plain-text
    // wrapping is not what gets cut.
    return zv_plainToolTip(zv_cellText(text, kToolTipLimit));
}

ZVStringTableModel::ZVStringTableModel(const QStringList& titles, QObject* parent)
    : QAbstractTableModel(parent), m_titles(titles), m_fonts(titles.size()), m_hasFont(titles.size(), false)
{
}

void ZVStringTableModel::setRows(const QList<QStringList>& rows)
{
    beginResetModel();
    m_rows = rows;
    m_shownRows.clear();
    m_shownRows.reserve(rows.size());
    for (const QStringList& row : rows) {
        QStringList shown;
        shown.reserve(row.size());
        for (const QString& text : row)
            shown.append(ZVUtils::withoutBidiControls(zv_cellText(text, kCellCharacters)));
        m_shownRows.append(shown);
    }
    endResetModel();
}

QString ZVStringTableModel::text(int row, int column) const
{
    if (row < 0 || row >= m_rows.size())
        return QString();
    return m_rows.at(row).value(column);
}

void ZVStringTableModel::setColumnFont(int column, const QFont& font)
{
    if (column < 0 || column >= m_fonts.size())
        return;
    m_fonts[column] = font;
    m_hasFont[column] = true;
}

int ZVStringTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ZVStringTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_titles.size());
}

QVariant ZVStringTableModel::data(const QModelIndex& index, int role) const
{
    // After this check, index.column() is below the title count, so the m_hasFont.at call below
    // stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return m_shownRows.at(index.row()).value(index.column());
    case Qt::AccessibleTextRole:
    case FullTextRole:
        return text(index.row(), index.column());
    case Qt::ToolTipRole:
        if (!m_toolTips)
            return QVariant();
        return zv_cappedPlainToolTip(text(index.row(), index.column()));
    case Qt::FontRole:
        if (m_hasFont.at(index.column()))
            return m_fonts.at(index.column());
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant ZVStringTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display titles are given, so a vertical header gets nothing.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_titles.size())
        return QVariant();
    return m_titles.at(section);
}
