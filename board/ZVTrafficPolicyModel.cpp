/*
 * Backs the drawer's per-policy table. setSpeeds reorders the policy names with
 * ZVTrafficSpeeds::orderedNames and keeps the speed map. data then formats each cell from those
 * two members by row and column. The row count is the name list's length, and the map is only
 * looked up by name.
 */
#include "board/ZVTrafficPolicyModel.h"

#include "engine/localization/ZVLocalization.h"

#include <QFont>

ZVTrafficPolicyModel::ZVTrafficPolicyModel(QObject* parent) : QAbstractTableModel(parent) {}

void ZVTrafficPolicyModel::setSpeeds(const ZVPolicySpeedTable& speeds)
{
    const QStringList names = ZVTrafficSpeeds::orderedNames(speeds);
    const int before = int(m_names.size());
    const int after = int(names.size());
    // The rows that stay keep their content through the insertion or removal at the end; the
    // new order and speeds follow as one change of every row.
    if (after < before) {
        // Example: going from 5 rows to 3 removes rows 3..4 first, so views drop the tail before
        // the new names take over the rows that remain.
        beginRemoveRows({}, after, before - 1);
        m_names.resize(after);
        endRemoveRows();
    } else if (after > before) {
        // Only the appended names go in inside the insert bracket, so rowCount matches the
        // announced range when endInsertRows runs. The full reordered list is assigned right
        // after.
        beginInsertRows({}, before, after - 1);
        m_names += names.mid(before);
        endInsertRows();
    }
    m_names = names;
    m_speeds = speeds;
    // With no rows left there is no valid index to name, so no dataChanged is sent; the removal
    // has already told the views.
    if (after > 0)
        emit dataChanged(index(0, 0), index(after - 1, ColumnCount - 1), {Qt::DisplayRole});
}

int ZVTrafficPolicyModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_names.size());
}

int ZVTrafficPolicyModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ZVTrafficPolicyModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QString& name = m_names.at(index.row());
    switch (role) {
    case Qt::DisplayRole: {
        if (index.column() == NameColumn)
            return name;
        // A name missing from the map reads a default zero speed, which speedText shows as 0.
        const ZVPolicySpeed speed = m_speeds.value(name);
        return ZVTrafficSpeeds::speedText(double(index.column() == RxColumn ? speed.rx_speed : speed.tx_speed));
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter
                                   | (index.column() == NameColumn ? Qt::AlignLeft : Qt::AlignRight));
    case Qt::FontRole: {
        QFont font;
        font.setPixelSize(10);
        return font;
    }
    default:
        return {};
    }
}

QVariant ZVTrafficPolicyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers return nothing, so the rows carry no section numbers.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn: return ZVLocalization::stringForKey(QStringLiteral("board.adapter"), QStringLiteral("Adapter"));
    case RxColumn: return ZVLocalization::stringForKey(QStringLiteral("board.rx"), QStringLiteral("RX"));
    case TxColumn: return ZVLocalization::stringForKey(QStringLiteral("board.tx"), QStringLiteral("TX"));
    default: return {};
    }
}
