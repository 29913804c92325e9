/*
 * Serves a decoded body's form entries to a Qt table view. setEntries replaces the whole list
 * inside a model reset, and data reads a row's entry and picks its field by column, giving every
 * cell a fixed size hint from the column-width table and the row height. Header titles are looked
 * up in localization once, and Content-Type stays untranslated.
 */
#include "inspector/body/ZVBodyFormModel.h"

#include "engine/localization/ZVLocalization.h"

ZVBodyFormModel::ZVBodyFormModel(QObject* parent) : QAbstractTableModel(parent)
{
    // Asked once: the titles are read by every header paint.
    m_titles = {ZVLocalization::stringForKey(QStringLiteral("board.name"), QStringLiteral("Name")),
                ZVLocalization::stringForKey(QStringLiteral("board.filename"), QStringLiteral("Filename")),
                QStringLiteral("Content-Type"),
                ZVLocalization::stringForKey(QStringLiteral("board.size"), QStringLiteral("Size")),
                ZVLocalization::stringForKey(QStringLiteral("board.value"), QStringLiteral("Value"))};
}

void ZVBodyFormModel::setEntries(const QList<ZVBodyViewText::FormEntry>& entries)
{
    beginResetModel();
    m_entries = entries;
    endResetModel();
}

int ZVBodyFormModel::columnWidth(int column)
{
    // Indexed by the Column enum, so the order must stay Name through Value; an out-of-range
    // column gives 0 instead of reading past the array.
    static constexpr int widths[ColumnCount] = {140, 120, 140, 70, 400};
    return column >= 0 && column < ColumnCount ? widths[column] : 0;
}

int ZVBodyFormModel::rowCount(const QModelIndex& parent) const
{
    // Flat table: only the invalid root index has rows.
    return parent.isValid() ? 0 : int(m_entries.size());
}

int ZVBodyFormModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ZVBodyFormModel::data(const QModelIndex& index, int role) const
{
    // A row past the entries gives an empty value rather than an out-of-range at().
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    if (role == Qt::SizeHintRole)
        return QSize(columnWidth(index.column()), kRowHeight);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const ZVBodyViewText::FormEntry& entry = m_entries.at(index.row());
    QString text;
    switch (index.column()) {
    case Name: text = entry.name; break;
    case Filename: text = entry.filename; break;
    case ContentType: text = entry.contentType; break;
    case Size: text = entry.size; break;
    case Value: text = entry.value; break;
    default: return {};
    }
    // Tooltips are rich text unless escaped; the value is whatever the connection sent.
    return role == Qt::ToolTipRole ? QVariant(text.left(2000).toHtmlEscaped()) : QVariant(text);
}

QVariant ZVBodyFormModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and every other role give nothing, so rows show no numbers.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    return m_titles.at(section);
}
