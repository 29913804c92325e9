/*
 * Produces the same order a stable sort of the rows by one column would give, but reuses the
 * previous pass's result when the column and order are unchanged. sorted() chooses between a full
 * sort and a merge. Both paths end in remember(), which stores the input ids and the output so the
 * next call can compare against them. lastMerged() reports which path the last call took.
 */
#include "inspector/udp/ZVUDPTunSorter.h"

#include <QHash>

#include <vector>

QList<ZVUDPTunnelInfoPtr> ZVUDPTunSorter::sorted(const QList<ZVUDPTunnelInfoPtr>& rows, ZVUDPTunColumn column,
                                                 Qt::SortOrder order)
{
    m_lastMerged = false;
    // A column that does not sort forgets the last pass, so the next sortable call sorts
    // everything.
    if (!ZVUDPTunColumns::isSortable(int(column))) {
        m_lastRowIds.clear();
        m_lastResult.clear();
        return rows;
    }
    const bool sameSort = column == m_column && order == m_order && !m_lastRowIds.isEmpty();
    m_column = column;
    m_order = order;
    if (!sameSort)
        return sortAll(rows);

    QHash<qint64, int> rowOfId;
    rowOfId.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        rowOfId.insert(rows.at(i)->id_(), int(i));
    // Two rows sharing an id leave the map smaller than the row list, and row positions would then
    // be ambiguous, so everything is sorted.
    if (rowOfId.size() != rows.size())
        return sortAll(rows);
    // The flows that stay must keep their order among themselves.
    int previous = -1;
    for (qint64 id : std::as_const(m_lastRowIds)) {
        const int row = rowOfId.value(id, -1);
        if (row < 0)
            continue;
        // Example: last ids [7,5,3] and new rows [9,3,5]. 7 is gone and skipped, 5 is at row 2,
        // then 3 is at row 1, which is below 2, so all rows are sorted.
        if (row < previous)
            return sortAll(rows);
        previous = row;
    }

    // The last result's flows that keep their keys stay in its order; the rest are sorted apart.
    std::vector<char> kept(size_t(rows.size()), 0);
    QList<ZVUDPTunnelInfoPtr> staying;
    staying.reserve(rows.size());
    for (const ZVUDPTunnelInfoPtr& before : std::as_const(m_lastResult)) {
        const int row = rowOfId.value(before->id_(), -1);
        // Compares the old object with the new one for the same id; a flow whose key changed joins
        // the others and is placed again.
        if (row < 0 || ZVUDPTunColumns::compareFlows(*before, *rows.at(row), column) != 0)
            continue;
        kept[size_t(row)] = 1;
        staying.append(rows.at(row));
    }
    QList<ZVUDPTunnelInfoPtr> others;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (!kept[size_t(i)])
            others.append(rows.at(i));
    ZVUDPTunColumns::sortRows(others, column, order);

    // Merged as the stable sort orders them: by key, equal keys by their place in `rows`.
    const bool descending = order == Qt::DescendingOrder;
    const auto precedes = [&](const ZVUDPTunnelInfoPtr& a, const ZVUDPTunnelInfoPtr& b) {
        const int c = ZVUDPTunColumns::compareFlows(*a, *b, column);
        if (c != 0)
            return descending ? c > 0 : c < 0;
        // Ties fall to the position in rows, which is the order a stable sort keeps.
        return rowOfId.value(a->id_()) < rowOfId.value(b->id_());
    };
    QList<ZVUDPTunnelInfoPtr> result;
    result.reserve(rows.size());
    qsizetype s = 0;
    qsizetype o = 0;
    while (s < staying.size() || o < others.size()) {
        const bool takeOther = s == staying.size() || (o < others.size() && precedes(others.at(o), staying.at(s)));
        result.append(takeOther ? others.at(o++) : staying.at(s++));
    }
    remember(rows, result);
    m_lastMerged = true;
    return result;
}

QList<ZVUDPTunnelInfoPtr> ZVUDPTunSorter::sortAll(const QList<ZVUDPTunnelInfoPtr>& rows)
{
    QList<ZVUDPTunnelInfoPtr> result = rows;
    ZVUDPTunColumns::sortRows(result, m_column, m_order);
    remember(rows, result);
    return result;
}

void ZVUDPTunSorter::remember(const QList<ZVUDPTunnelInfoPtr>& rows, const QList<ZVUDPTunnelInfoPtr>& result)
{
    m_lastRowIds.clear();
    m_lastRowIds.reserve(rows.size());
    for (const ZVUDPTunnelInfoPtr& row : rows)
        m_lastRowIds.append(row->id_());
    m_lastResult = result;
}
