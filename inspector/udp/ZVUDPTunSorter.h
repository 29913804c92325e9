#pragma once

#include "inspector/udp/ZVUDPTunColumns.h"

#include <QList>

// Sorts the UDP list's rows pass after pass for the same sort, without sorting every flow again:
// a pass usually brings a few new flows and a few changed ones among thousands that keep their
// keys and their order. The result is always what a stable sort of the rows gives.
//
// The flows the last result held that are still there with the same key, and whose order among
// themselves the new rows keep, stay in that result's order; the other rows are sorted on their
// own and merged in. Anything else (another sort, flows reordered, an id given twice) sorts
// everything.
class ZVUDPTunSorter {
public:
    // `rows` (newest first) stably sorted by the column; unsorted for a column that does not sort.
    QList<ZVUDPTunnelInfoPtr> sorted(const QList<ZVUDPTunnelInfoPtr>& rows, ZVUDPTunColumn column, Qt::SortOrder order);

    // Whether the last call merged into the previous result rather than sorting everything.
    bool lastMerged() const { return m_lastMerged; }

private:
    QList<ZVUDPTunnelInfoPtr> sortAll(const QList<ZVUDPTunnelInfoPtr>& rows);
    void remember(const QList<ZVUDPTunnelInfoPtr>& rows, const QList<ZVUDPTunnelInfoPtr>& result);

    ZVUDPTunColumn m_column = ZVUDPTunColumn::Status;
    Qt::SortOrder m_order = Qt::AscendingOrder;
    QList<qint64> m_lastRowIds;               // the last rows' flow ids, in their order
    QList<ZVUDPTunnelInfoPtr> m_lastResult;
    bool m_lastMerged = false;
};
