/*
 * Keeps the table's rows in step with each list passed to applyRows, using fine-grained signals so
 * views keep their scroll position and persistent indexes. If the ids are unchanged in place, only
 * records are swapped. Otherwise the list is de-duplicated and the runs of leaving and arriving
 * rows are counted. A pass then removes, rearranges and inserts run by run, or, above
 * kMostRunSignals runs, appends, rearranges and truncates once. Every pass ends by comparing old
 * and new records in the visible rows and signalling only the changed cells. Icon arrivals signal
 * client cells directly.
 */
#include "inspector/udp/ZVUDPTunListModel.h"

#include <QHash>

#include <algorithm>
#include <utility>
#include <vector>

ZVUDPTunListModel::ZVUDPTunListModel(QObject* parent)
    : QAbstractTableModel(parent), m_icons(QSizeF(32, 32), [this](const QString& key) { iconArrived(key); })
{
}

int ZVUDPTunListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ZVUDPTunListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kZVUDPTunColumnCount;
}

Qt::ItemFlags ZVUDPTunListModel::flags(const QModelIndex& index) const
{
    // Shown, never selected.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

QVariant ZVUDPTunListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const ZVUDPTunnelInfo& f = *m_rows.at(index.row());
    const auto column = ZVUDPTunColumn(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return ZVUDPTunColumns::text(column, f);
    case Qt::ToolTipRole:
        if (column == ZVUDPTunColumn::Client) {
            const QString tip = ZVUDPTunColumns::clientToolTip(f);
            // An empty tooltip becomes an invalid QVariant, so the view shows no tooltip at all.
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        return QVariant();
    case Qt::AccessibleTextRole:
        // The status picture reads as the status text.
        return column == ZVUDPTunColumn::Status ? f.localizedStatusString() : ZVUDPTunColumns::text(column, f);
    case IdRole:
        return f.id_();
    default:
        return QVariant();
    }
}

QVariant ZVUDPTunListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kZVUDPTunColumnCount)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return ZVUDPTunColumns::spec(ZVUDPTunColumn(section)).title;
    case Qt::AccessibleTextRole:
        // The picture column's header has no title, so its accessible name borrows the status text
        // column's title.
        return ZVUDPTunColumns::spec(section == int(ZVUDPTunColumn::Status) ? ZVUDPTunColumn::StatusString
                                                                             : ZVUDPTunColumn(section))
            .title;
    case Qt::InitialSortOrderRole:
        return int(Qt::AscendingOrder);
    default:
        return QVariant();
    }
}

int ZVUDPTunListModel::rowOfId(qint64 id) const
{
    // A linear scan; m_rows holds each id once, so the first match is the only one.
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i)->id_() == id)
            return int(i);
    return -1;
}

ZVUDPTunListModel::PassStats ZVUDPTunListModel::applyRows(const QList<ZVUDPTunnelInfoPtr>& rows, int firstVisible,
                                                          int lastVisible)
{
    PassStats stats;
    // The fast path needs the same length and, index by index, a non-null record with the same id;
    // a null anywhere sends the pass down the general path, which drops nulls.
    bool sameFlows = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameFlows && i < rows.size(); ++i)
        sameFlows = rows.at(i) && rows.at(i)->id_() == m_rows.at(i)->id_();
    if (sameFlows) {
        // The steady tick: the same flows in the same places, some with new records.
        const QList<ZVUDPTunnelInfoPtr> before = std::exchange(m_rows, rows);
        signalChangedCells(before, firstVisible, lastVisible, stats);
        return stats;
    }

    QList<ZVUDPTunnelInfoPtr> unique;
    unique.reserve(rows.size());
    QHash<qint64, int> newRowOfId;
    newRowOfId.reserve(rows.size());
    for (const ZVUDPTunnelInfoPtr& row : rows) {
        // The first occurrence wins: a null or a repeated id is skipped, and newRowOfId maps each
        // kept id to its row in unique.
        if (!row || newRowOfId.contains(row->id_()))
            continue;
        newRowOfId.insert(row->id_(), int(unique.size()));
        unique.append(row);
    }
    // Which new rows were there before; how many runs of neighbouring rows go and come.
    QList<bool> keptAt(unique.size(), false);
    int runs = 0;
    bool inRun = false;
    for (const ZVUDPTunnelInfoPtr& row : std::as_const(m_rows)) {
        const auto kept = newRowOfId.constFind(row->id_());
        if (kept != newRowOfId.cend())
            keptAt[kept.value()] = true;
        // A run starts at each leaver whose predecessor stayed. E.g. old ids 1,2,3,4 against new
        // ids 5,2,1,4 give one leaving run (3) here and one arriving run (5) below, so runs is 2.
        runs += kept == newRowOfId.cend() && !inRun;
        inRun = kept == newRowOfId.cend();
    }
    inRun = false;
    for (bool kept : std::as_const(keptAt)) {
        runs += !kept && !inRun;
        inRun = !kept;
    }
    // With at most kMostRunSignals runs there are at most that many removal and insertion signals,
    // plus possibly one layout change.
    if (runs <= kMostRunSignals) {
        removeLeavers(newRowOfId, stats);
        moveIntoOrder(newRowOfId, stats);
        insertNewcomers(unique, keptAt, stats);
    } else {
        restructureAtOnce(unique, newRowOfId, keptAt, stats);
    }
    // Either branch leaves m_rows in unique's order, but still holding the old record pointers of
    // the flows that stayed, which is what before must hold for the comparison.
    const QList<ZVUDPTunnelInfoPtr> before = std::exchange(m_rows, unique);
    signalChangedCells(before, firstVisible, lastVisible, stats);
    return stats;
}

void ZVUDPTunListModel::removeLeavers(const QHash<qint64, int>& newRowOfId, PassStats& stats)
{
    // From the bottom up, so the rows above a removed run keep their numbers.
    qsizetype i = m_rows.size() - 1;
    while (i >= 0) {
        if (newRowOfId.contains(m_rows.at(i)->id_())) {
            --i;
            continue;
        }
        const qsizetype last = i;
        while (i >= 0 && !newRowOfId.contains(m_rows.at(i)->id_()))
            --i;
        const qsizetype first = i + 1;
        beginRemoveRows(QModelIndex(), int(first), int(last));
        // Removes first..last in one call; e.g. leavers at rows 5 to 7 make one signal that
        // removes 3 rows.
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        stats.removed += int(last - first + 1);
        ++stats.removeSignals;
    }
}

void ZVUDPTunListModel::moveIntoOrder(const QHash<qint64, int>& newRowOfId, PassStats& stats)
{
    // The flows that stayed, by their new rows; most passes find them in order already.
    std::vector<std::pair<int, int>> byNewRow; // (new row, current row)
    byNewRow.reserve(size_t(m_rows.size()));
    bool inOrder = true;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        // Every remaining id is in newRowOfId here because removeLeavers ran first, so value never
        // falls back to its default.
        const int newRow = newRowOfId.value(m_rows.at(i)->id_());
        inOrder = inOrder && (byNewRow.empty() || byNewRow.back().first < newRow);
        byNewRow.emplace_back(newRow, int(i));
    }
    if (inOrder)
        return;
    std::sort(byNewRow.begin(), byNewRow.end());
    // target holds each row's rank among the staying flows, not its final row, because newcomers
    // are not in m_rows yet; e.g. staying ids 1,2,4 with new rows 2,1,3 give targets 1,0,2.
    QList<int> target(m_rows.size());
    for (size_t k = 0; k < byNewRow.size(); ++k)
        target[byNewRow[k].second] = int(k);
    arrange(target, stats);
}

void ZVUDPTunListModel::arrange(const QList<int>& target, PassStats& stats)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QList<ZVUDPTunnelInfoPtr> arranged(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        arranged[target.at(i)] = m_rows.at(i);
    // Every persistent index follows its flow.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from)
        to.append(createIndex(target.at(index.row()), index.column()));
    m_rows = std::move(arranged);
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    stats.moved = true;
}

void ZVUDPTunListModel::restructureAtOnce(const QList<ZVUDPTunnelInfoPtr>& rows, const QHash<qint64, int>& newRowOfId,
                                          const QList<bool>& keptAt, PassStats& stats)
{
    // New flows join at the end in one insertion.
    const int newcomers = int(keptAt.count(false));
    if (newcomers > 0) {
        const int start = int(m_rows.size());
        // The newcomers are appended in their new relative order, at rows
        // start..start+newcomers-1.
        beginInsertRows(QModelIndex(), start, start + newcomers - 1);
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (!keptAt.at(i))
                m_rows.append(rows.at(i));
        endInsertRows();
        stats.inserted += newcomers;
        ++stats.insertSignals;
    }
    // One move puts every flow in its place; those that left wait at the end.
    const int shown = int(rows.size());
    QList<int> target(m_rows.size());
    int tail = shown;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const auto row = newRowOfId.constFind(m_rows.at(i)->id_());
        // Kept and new flows go straight to their final rows, and each leaver gets the next row
        // from shown upwards; e.g. with shown 4, two leavers get rows 4 and 5.
        target[i] = row != newRowOfId.cend() ? row.value() : tail++;
    }
    arrange(target, stats);
    // The flows that left go in one removal.
    if (tail > shown) {
        beginRemoveRows(QModelIndex(), shown, tail - 1);
        // After arrange, all leavers sit at shown..tail-1, so truncating to shown removes exactly
        // them.
        m_rows.resize(shown);
        endRemoveRows();
        stats.removed += tail - shown;
        ++stats.removeSignals;
    }
}

void ZVUDPTunListModel::insertNewcomers(const QList<ZVUDPTunnelInfoPtr>& rows, const QList<bool>& keptAt,
                                        PassStats& stats)
{
    // From the top down: the rows above each run are then already the new rows.
    qsizetype i = 0;
    while (i < rows.size()) {
        if (keptAt.at(i)) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < rows.size() && !keptAt.at(end))
            ++end;
        beginInsertRows(QModelIndex(), int(i), int(end - 1));
        m_rows.insert(i, end - i, ZVUDPTunnelInfoPtr());
        std::copy(rows.cbegin() + i, rows.cbegin() + end, m_rows.begin() + i);
        endInsertRows();
        stats.inserted += int(end - i);
        ++stats.insertSignals;
        // Once the runs above are inserted, m_rows matches rows up to end, so the next run's index
        // i is already its final row.
        i = end;
    }
}

void ZVUDPTunListModel::signalChangedCells(const QList<ZVUDPTunnelInfoPtr>& before, int first, int last,
                                           PassStats& stats)
{
    first = std::max(first, 0);
    // Clamped to the new row count: a first of -1 from an empty view becomes 0, and a last of -1
    // ends the loop at once.
    last = std::min(last, int(m_rows.size()) - 1);
    for (int row = first; row <= last; ++row) {
        // The same pointer means the same record, so there is nothing to signal; newcomers always
        // match here because they were copied in from the new list.
        if (before.at(row) == m_rows.at(row))
            continue;
        const quint64 mask = ZVUDPTunColumns::changedColumnMask(*before.at(row), *m_rows.at(row));
        for (int column = 0; column < kZVUDPTunColumnCount; ++column)
            if (mask & (quint64(1) << column))
                signalCell(row, column, &stats);
    }
}

void ZVUDPTunListModel::signalCell(int row, int column, PassStats* stats)
{
    // One signal per cell, not per range: a table view repaints a changed range one pixel into
    // the next row and column. Only visible cells are signalled, so these are few.
    static const QList<int> roles{Qt::DisplayRole, Qt::ToolTipRole, Qt::AccessibleTextRole};
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell, roles);
    if (stats)
        ++stats->cellsSignalled;
}

void ZVUDPTunListModel::iconArrived(const QString& key)
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i)->iconKey().value_or(QString()) == key)
            signalCell(int(i), int(ZVUDPTunColumn::Client), nullptr);
}
