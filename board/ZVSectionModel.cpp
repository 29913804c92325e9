/*
 * Keeps three fixed groups of sidebar client rows as a two-level Qt item model and updates them in
 * place. setGroupRows reconciles a group with a new list by object identity in three ordered
 * passes: remove missing runs, reorder the survivors while remapping persistent indexes, then
 * insert the new runs. It then compares each kept row's shown values with the previous snapshot
 * and emits dataChanged only for runs that differ. Counts live in a separate table keyed by row
 * object and are compared the same way. Icons come from ZVIconCache, whose callback repaints each
 * row that uses the arrived key.
 */
#include "board/ZVSectionModel.h"

#include <QSet>

namespace {

// Child indexes carry their group + 1; group indexes carry 0.
constexpr quintptr kGroupId = 0;

// Identity is the object pointer, so two entries holding the same object collapse into one.
QSet<const ZVProcessInfo*> identities(const QList<ZVProcessInfoPtr>& rows)
{
    QSet<const ZVProcessInfo*> set;
    set.reserve(rows.size());
    for (const ZVProcessInfoPtr& row : rows)
        set.insert(row.get());
    return set;
}

} // namespace

// Icons are requested as kIconSize squares, and the cache's callback routes each arrival to
// iconArrived.
ZVSectionModel::ZVSectionModel(QObject* parent)
    : QAbstractItemModel(parent), m_icons(QSizeF(kIconSize, kIconSize), [this](const QString& key) { iconArrived(key); })
{
}

void ZVSectionModel::setGroupTitle(int group, const QString& title)
{
    // Out-of-range groups are ignored without a signal.
    if (group < 0 || group >= kGroupCount)
        return;
    m_groups[group].title = title;
    const QModelIndex index = groupIndex(group);
    emit dataChanged(index, index, {Qt::DisplayRole});
}

QList<ZVProcessInfoPtr> ZVSectionModel::groupRows(int group) const
{
    return group >= 0 && group < kGroupCount ? m_groups[group].rows : QList<ZVProcessInfoPtr>();
}

void ZVSectionModel::setGroupRows(int group, const QList<ZVProcessInfoPtr>& rows)
{
    if (group < 0 || group >= kGroupCount)
        return;
    // The order matters. Removal leaves survivors in their old order, and reordering makes them
    // follow the list's relative order. Insertion can then treat every mismatch as a run of new
    // rows.
    removeMissingRows(group, rows);
    reorderKeptRows(group, rows);
    insertNewRows(group, rows);
    // Kept rows may have taken new values (a title, a path); the others are left alone.
    QHash<const ZVProcessInfo*, Shown> now;
    now.reserve(m_groups[group].rows.size());
    for (const ZVProcessInfoPtr& row : std::as_const(m_groups[group].rows))
        now.insert(row.get(), shownOf(*row));
    // The new snapshot replaces the old one, so removed rows drop out of it.
    const QHash<const ZVProcessInfo*, Shown> before = std::exchange(m_groups[group].shown, std::move(now));
    emitChangedRuns(group, {Qt::DisplayRole, Qt::ToolTipRole, Qt::DecorationRole, ProcessPathRole},
                    [&](const ZVProcessInfo* row) {
                        // A row just inserted is drawn anew anyway.
                        const auto was = before.constFind(row);
                        // Compares a kept row's values after this update with the snapshot before
                        // it. For example, a kept row whose title went from "a" to "b" counts as
                        // changed.
                        return was != before.cend() && !(*was == m_groups[group].shown.value(row));
                    });
    // Requests icons for every row in the group, kept rows as well as new ones.
    requestIcons(group);
}

ZVSectionModel::Shown ZVSectionModel::shownOf(const ZVProcessInfo& row)
{
    return {row.title(), row.processPath(), row.iconKey()};
}

template <class Changed>
void ZVSectionModel::emitChangedRuns(int group, const QList<int>& roles, Changed changed)
{
    // Merges consecutive accepted rows into one dataChanged. For example, flags F, T, T, F, T over
    // rows 0 to 4 give signals for 1–2 and 4–4. Each row is tested once.
    const QList<ZVProcessInfoPtr>& rows = m_groups[group].rows;
    int i = 0;
    while (i < rows.size()) {
        if (!changed(rows.at(i).get())) {
            ++i;
            continue;
        }
        int end = i + 1;
        while (end < rows.size() && changed(rows.at(end).get()))
            ++end;
        emit dataChanged(indexOfRow(group, i), indexOfRow(group, end - 1), roles);
        i = end;
    }
}

void ZVSectionModel::removeMissingRows(int group, const QList<ZVProcessInfoPtr>& rows)
{
    const QSet<const ZVProcessInfo*> wanted = identities(rows);
    QList<ZVProcessInfoPtr>& current = m_groups[group].rows;
    const QModelIndex parent = groupIndex(group);
    // Walks from the end, so removing a run does not shift the rows still to be visited.
    int last = int(current.size()) - 1;
    while (last >= 0) {
        if (wanted.contains(current.at(last).get())) {
            --last;
            continue;
        }
        int first = last;
        // Extends the run upward while earlier rows are also unwanted, so each contiguous block is
        // removed with one begin/end pair. For example, A, B, C, D with B and C missing removes
        // rows 1 to 2.
        while (first > 0 && !wanted.contains(current.at(first - 1).get()))
            --first;
        beginRemoveRows(parent, first, last);
        current.remove(first, last - first + 1);
        endRemoveRows();
        last = first - 1;
    }
}

void ZVSectionModel::reorderKeptRows(int group, const QList<ZVProcessInfoPtr>& rows)
{
    QList<ZVProcessInfoPtr>& current = m_groups[group].rows;
    const QSet<const ZVProcessInfo*> kept = identities(current);
    QList<ZVProcessInfoPtr> target;
    target.reserve(current.size());
    for (const ZVProcessInfoPtr& row : rows)
        if (kept.contains(row.get()))
            target.append(row);
    // Survivors already in order cause no layout signals.
    if (target == current)
        return;
    const QModelIndex parent = groupIndex(group);
    emit layoutAboutToBeChanged({QPersistentModelIndex(parent)});
    QHash<const ZVProcessInfo*, int> newRow;
    for (int i = 0; i < target.size(); ++i)
        newRow.insert(target.at(i).get(), i);
    QModelIndexList from;
    QModelIndexList to;
    const QModelIndexList persistent = persistentIndexList();
    for (const QModelIndex& index : persistent) {
        // Only persistent indexes of this group's children are remapped. Group indexes and other
        // groups keep their place.
        if (index.internalId() != quintptr(group + 1))
            continue;
        from << index;
        // The old row number is resolved through current before current is replaced, so each index
        // follows its object to the object's new position.
        to << createIndex(newRow.value(current.at(index.row()).get()), index.column(), index.internalId());
    }
    // The list is swapped between layoutAboutToBeChanged and layoutChanged, and the persistent
    // indexes are moved before the closing signal.
    current = target;
    changePersistentIndexList(from, to);
    emit layoutChanged({QPersistentModelIndex(parent)});
}

void ZVSectionModel::insertNewRows(int group, const QList<ZVProcessInfoPtr>& rows)
{
    QList<ZVProcessInfoPtr>& current = m_groups[group].rows;
    const QModelIndex parent = groupIndex(group);
    // What is left is in the list's order, so every gap is a run of new rows.
    int i = 0;
    while (i < rows.size()) {
        // A position where both lists hold the same object is a survivor.
        if (i < current.size() && current.at(i) == rows.at(i)) {
            ++i;
            continue;
        }
        // Rebuilt for each gap because current grows with every insertion.
        const QSet<const ZVProcessInfo*> present = identities(current);
        int end = i;
        // The run ends at the next survivor. For example, current A, C against rows A, B, X, C
        // inserts B and X at rows 1 to 2.
        while (end < rows.size() && !present.contains(rows.at(end).get()))
            ++end;
        beginInsertRows(parent, i, end - 1);
        for (int k = i; k < end; ++k)
            current.insert(k, rows.at(k));
        endInsertRows();
        i = end;
    }
}

void ZVSectionModel::setCounts(const QHash<const ZVProcessInfo*, qint64>& counts)
{
    QHash<const ZVProcessInfo*, qint64> before = std::exchange(m_counts, counts);
    // A row without a number shows none (-1), so a count that came or went differs too.
    for (int group = 0; group < kGroupCount; ++group)
        emitChangedRuns(group, {CountRole}, [&](const ZVProcessInfo* row) {
            // With -1 as the default, a row that gains or loses a count also counts as changed.
            return before.value(row, -1) != m_counts.value(row, -1);
        });
}

void ZVSectionModel::requestIcons(int group)
{
    // Asked as rows come, not only when drawn: the icon file is read off the main thread.
    for (const ZVProcessInfoPtr& row : std::as_const(m_groups[group].rows)) {
        const std::optional<QString> key = row->iconKey();
        // A missing or empty key means no icon to fetch; such rows report SymbolRole true.
        if (key && !key->isEmpty())
            m_icons.icon(*key);
    }
}

void ZVSectionModel::iconArrived(const QString& key)
{
    for (int group = 0; group < kGroupCount; ++group) {
        const QList<ZVProcessInfoPtr>& rows = m_groups[group].rows;
        for (int i = 0; i < rows.size(); ++i) {
            // Every row with this key, in any group, gets its own dataChanged.
            if (rows.at(i)->iconKey() == key) {
                const QModelIndex index = indexOfRow(group, i);
                emit dataChanged(index, index, {Qt::DecorationRole});
            }
        }
    }
}

ZVProcessInfoPtr ZVSectionModel::rowAt(const QModelIndex& index) const
{
    // Rejects invalid indexes, indexes of other models and group indexes.
    if (!index.isValid() || index.model() != this || index.internalId() == kGroupId)
        return nullptr;
    const int group = int(index.internalId()) - 1;
    // Guards against stale indexes that point past a group that has since shrunk.
    if (group < 0 || group >= kGroupCount || index.row() >= m_groups[group].rows.size())
        return nullptr;
    return m_groups[group].rows.at(index.row());
}

QModelIndex ZVSectionModel::indexOfRow(int group, int row) const
{
    if (group < 0 || group >= kGroupCount || row < 0 || row >= m_groups[group].rows.size())
        return {};
    // The internal id holds group + 1, so it never equals kGroupId, which is 0.
    return createIndex(row, 0, quintptr(group + 1));
}

QModelIndex ZVSectionModel::groupIndex(int group) const
{
    if (group < 0 || group >= kGroupCount)
        return {};
    return createIndex(group, 0, kGroupId);
}

QModelIndex ZVSectionModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    // The top level has exactly kGroupCount rows, one per group.
    if (!parent.isValid())
        return row < kGroupCount ? groupIndex(row) : QModelIndex();
    // Only group rows have children, so a child given as parent yields none.
    if (parent.internalId() != kGroupId)
        return {};
    return indexOfRow(parent.row(), row);
}

QModelIndex ZVSectionModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == kGroupId)
        return {};
    return groupIndex(int(child.internalId()) - 1);
}

int ZVSectionModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return kGroupCount;
    if (parent.column() != 0 || parent.internalId() != kGroupId)
        return 0;
    // A group index's row number is its group number.
    return int(m_groups[parent.row()].rows.size());
}

int ZVSectionModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant ZVSectionModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // Group rows answer only their title and GroupRole.
    if (index.internalId() == kGroupId) {
        if (role == Qt::DisplayRole)
            return m_groups[index.row()].title;
        if (role == GroupRole)
            return true;
        return {};
    }
    const ZVProcessInfoPtr row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return row->title();
    case Qt::ToolTipRole:
        // A path the engine sent, as it is; the delegate shows it as plain text.
        return row->processPath().isEmpty() ? QVariant() : QVariant(row->processPath());
    case Qt::DecorationRole: {
        const std::optional<QString> key = row->iconKey();
        if (!key || key->isEmpty())
            return {};
        const QImage image = m_icons.icon(*key);
        // Gives no decoration until the cache holds the image; iconArrived then asks for a
        // repaint.
        return image.isNull() ? QVariant() : QVariant(image);
    }
    case SymbolRole: {
        const std::optional<QString> key = row->iconKey();
        return !key || key->isEmpty();
    }
    case CountRole:
        // -1 for a row without a count.
        return m_counts.value(row.get(), -1);
    case GroupRole:
        return false;
    case ProcessPathRole:
        return row->processPath();
    case FilterKeyRole:
        return row->filterKey();
    default:
        return {};
    }
}

Qt::ItemFlags ZVSectionModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Group titles are enabled but not selectable, so a click on one selects nothing.
    if (index.internalId() == kGroupId)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
