#pragma once

#include "board/ZVTrafficSpeeds.h"

#include <QAbstractTableModel>
#include <QStringList>

// The traffic drawer's per-policy table: "Adapter", "RX", "TX", one row per policy, fastest
// receiving first. Speeds show as the traffic bar's speed text; the policy name is plain text.
class ZVTrafficPolicyModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, RxColumn = 1, TxColumn = 2, ColumnCount = 3 };

    explicit ZVTrafficPolicyModel(QObject* parent = nullptr);

    // Replaces the rows: rows added or dropped at the end, the rest changed in place.
    void setSpeeds(const ZVPolicySpeedTable& speeds);
    const ZVPolicySpeedTable& speeds() const { return m_speeds; }
    QStringList names() const { return m_names; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    ZVPolicySpeedTable m_speeds;
    QStringList m_names;
};
