#include "inspector/list/ZVTunnelTableModel.h"

#include "engine/model/ZVRecordRelease.h"
#include "inspector/list/ZVTunnelCellViewModel.h"

#include <algorithm>
#include <map>

ZVTunnelTableModel::ZVTunnelTableModel(QObject* parent)
    : QAbstractTableModel(parent), m_icons(QSizeF(32, 32), [this](const QString& key) { iconArrived(key); })
{
}

void ZVTunnelTableModel::setShowsPeakSpeed(bool peak)
{
    if (m_peak == peak)
        return;
    m_peak = peak;
    emit headerDataChanged(Qt::Horizontal, int(ZVTunnelColumn::TxSpeed), int(ZVTunnelColumn::RxSpeed));
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, int(ZVTunnelColumn::TxSpeed)), index(int(m_rows.size()) - 1, int(ZVTunnelColumn::RxSpeed)),
                         {Qt::DisplayRole, SortRole});
}

int ZVTunnelTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ZVTunnelTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kZVTunnelColumnCount;
}

Qt::ItemFlags ZVTunnelTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant ZVTunnelTableModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || index.row() >= m_rows.size())
        return QVariant();
    const ZVTunnelInfo& t = *m_rows.at(index.row());
    const auto column = ZVTunnelColumn(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return ZVTunnelColumns::text(column, t, m_peak);
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        if (column == ZVTunnelColumn::Status)
            return ZVTunnelCellViewModel::statusOnly(int(t.status())).statusDescription;
        if (column == ZVTunnelColumn::Flags) {
            QStringList titles;
            for (const ZVTunnelFlag& flag : ZVTunnelCellViewModel::flagsOfTunnel(t))
                titles << flag.title;
            return titles.isEmpty() ? QVariant() : QVariant(titles.join(u'\n'));
        }
        return role == Qt::AccessibleTextRole ? QVariant(ZVTunnelColumns::text(column, t, m_peak)) : QVariant();
    case SortRole:
        return ZVTunnelColumns::sortValue(column, t, m_peak);
    case IdRole:
        return t.id_();
    default:
        return QVariant();
    }
}

QVariant ZVTunnelTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kZVTunnelColumnCount)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return ZVTunnelColumns::spec(ZVTunnelColumn(section), m_peak).title;
    case Qt::ToolTipRole: {
        const QString tip = ZVTunnelColumns::spec(ZVTunnelColumn(section), m_peak).toolTip;
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case Qt::InitialSortOrderRole:
        return int(Qt::AscendingOrder);
    default:
        return QVariant();
    }
}

int ZVTunnelTableModel::rowOfId(qint64 id) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i)->id_() == id)
            return int(i);
    return -1;
}

QList<ZVTunnelTableModel::RowKey> ZVTunnelTableModel::keysOf(const QList<ZVTunnelInfoPtr>& rows)
{
    QList<RowKey> keys;
    keys.reserve(rows.size());
    QHash<qint64, int> seen;
    seen.reserve(rows.size());
    for (const ZVTunnelInfoPtr& row : rows) {
        int& n = seen[row->id_()];
        keys.append({row->id_(), n++});
    }
    return keys;
}

ZVTunnelTableModel::PassStats ZVTunnelTableModel::applyRows(const QList<ZVTunnelInfoPtr>& rows, int firstVisible,
                                                            int lastVisible, bool clockMoved)
{
    PassStats stats;
    if (rows.size() == m_rows.size()) {
        stats.sameOrder = true;
        stats.sameContents = true;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows.at(i) == m_rows.at(i))
                continue;
            stats.sameContents = false;
            if (rows.at(i)->id_() != m_rows.at(i)->id_()) {
                stats.sameOrder = false;
                break;
            }
        }
    }
    if (stats.sameOrder && stats.sameContents) {
        // Unchanged records still show a running connection's clock.
        if (clockMoved)
            signalChangedCells(m_rows, firstVisible, lastVisible, true, stats);
        return stats;
    }
    // The replaced records may be held here last; they are let go of off the main thread.
    QList<ZVTunnelInfoPtr> before = m_rows;
    if (stats.sameOrder) {
        // Same ids in the same places, hence the same keys.
        m_rows = rows;
        signalChangedCells(before, firstVisible, lastVisible, clockMoved, stats);
    } else {
        restructure(rows, keysOf(rows), stats);
    }
    zd::model::releaseOffMain(std::move(before));
    return stats;
}

void ZVTunnelTableModel::signalChangedCells(const QList<ZVTunnelInfoPtr>& before, int first, int last,
                                            bool clockMoved, PassStats& stats)
{
    first = std::max(first, 0);
    last = std::min(last, int(m_rows.size()) - 1);
    // The column mask is worked out once per changed row; rows of one mask go together.
    std::map<quint64, QList<int>> rowsByMask;
    for (int i = first; i <= last; ++i) {
        // A record kept from the previous pass compares with itself: only a running clock shows.
        if (!clockMoved && before.at(i) == m_rows.at(i))
            continue;
        const quint64 mask = ZVTunnelColumns::changedColumnMask(*before.at(i), *m_rows.at(i), m_peak);
        if (mask)
            rowsByMask[mask].append(i);
    }
    for (const auto& [mask, rowList] : rowsByMask)
        emitCellRanges(rowList, ZVTunnelColumns::columnIndexesForMask(mask), stats);
}

void ZVTunnelTableModel::emitCellRanges(const QList<int>& rowList, const QList<int>& columns, PassStats& stats)
{
    // One signal per cell, not per range: a table view repaints a changed range one pixel into
    // the next row and column, which would paint every changed cell's neighbour too. Only
    // visible cells are signalled, so this is a few dozen signals at most.
    static const QList<int> roles{Qt::DisplayRole, Qt::ToolTipRole, Qt::AccessibleTextRole, SortRole};
    for (int row : rowList) {
        for (int column : columns) {
            ++stats.cellsSignalled;
            const QModelIndex cell = index(row, column);
            emit dataChanged(cell, cell, roles);
        }
    }
}

void ZVTunnelTableModel::restructure(const QList<ZVTunnelInfoPtr>& rows, const QList<RowKey>& keys,
                                     PassStats& stats)
{
    QHash<RowKey, int> newRowOfKey;
    newRowOfKey.reserve(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i)
        newRowOfKey.insert(keys.at(i), int(i));

    // Where each row shown now goes: one lookup per row, which also tells the new rows that were
    // shown before from those that come.
    const int kept = int(rows.size());
    QList<int> target;
    target.reserve(m_keys.size() + keys.size());
    QList<bool> shownBefore(keys.size(), false);
    int tail = kept;
    for (const RowKey& key : std::as_const(m_keys)) {
        const auto it = newRowOfKey.constFind(key);
        if (it != newRowOfKey.cend()) {
            target.append(it.value());
            shownBefore[it.value()] = true;
        } else {
            target.append(tail++); // the rows that left wait at the end
        }
    }

    // 1. New connections join at the end, in one insertion.
    QList<int> added;
    for (qsizetype i = 0; i < keys.size(); ++i)
        if (!shownBefore.at(i))
            added.append(int(i));
    if (!added.isEmpty()) {
        const int start = int(m_rows.size());
        beginInsertRows(QModelIndex(), start, start + int(added.size()) - 1);
        for (int i : std::as_const(added)) {
            m_rows.append(rows.at(i));
            m_keys.append(keys.at(i));
            target.append(i);
        }
        endInsertRows();
        stats.inserted = int(added.size());
    }

    // 2. One move into the new order. Every persistent index follows its connection, so the
    // selection and the current row stay on it.
    const int removed = tail - kept;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QList<ZVTunnelInfoPtr> arranged(m_rows.size());
    QList<RowKey> arrangedKeys(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const int to = target.at(i);
        arranged[to] = to < kept ? rows.at(to) : m_rows.at(i);
        arrangedKeys[to] = m_keys.at(i);
    }
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from)
        to.append(createIndex(target.at(index.row()), index.column()));
    m_rows = std::move(arranged);
    m_keys = std::move(arrangedKeys);
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    stats.moved = true;

    // 3. The rows that left go in one removal.
    if (removed > 0) {
        beginRemoveRows(QModelIndex(), kept, kept + removed - 1);
        m_rows.resize(kept);
        m_keys.resize(kept);
        endRemoveRows();
        stats.removed = removed;
    }
}

QList<ZVRowRepaint> ZVTunnelTableModel::changedSince(const QList<ZVTunnelInfoPtr>& shown, int first,
                                                    bool clockMoved) const
{
    QList<ZVRowRepaint> changed;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const int row = first + int(i);
        const ZVTunnelInfoPtr& before = shown.at(i);
        const ZVTunnelInfoPtr now = m_rows.value(row);
        if (!before && !now)
            continue;
        if (!before || !now || before->id_() != now->id_()) {
            changed.append(ZVRowRepaint{row, {}});
            continue;
        }
        // A record kept from the previous pass compares with itself: only a running clock shows.
        if (!clockMoved && before == now)
            continue;
        if (const quint64 mask = ZVTunnelColumns::changedColumnMask(*before, *now, m_peak))
            changed.append(ZVRowRepaint{row, ZVTunnelColumns::columnIndexesForMask(mask)});
    }
    return changed;
}

QImage ZVTunnelTableModel::clientIcon(const QString& key) const
{
    return m_icons.icon(key);
}

void ZVTunnelTableModel::iconArrived(const QString& key)
{
    const int column = int(ZVTunnelColumn::Client);
    QList<int> rowList;
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i)->iconKey().value_or(QString()) == key)
            rowList.append(int(i));
    PassStats ignored;
    emitCellRanges(rowList, {column}, ignored);
}
