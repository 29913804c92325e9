#pragma once

#include "engine/model/ZVTrafficInfo.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// One routing policy's speeds, bytes per second, never negative.
struct ZVPolicySpeed {
    qint64 rx_speed = 0;
    qint64 tx_speed = 0;
    bool operator==(const ZVPolicySpeed&) const = default;
};

// Policy name -> its speeds.
using ZVPolicySpeedTable = QMap<QString, ZVPolicySpeed>;

// The traffic bar's number rules, free of any view.
namespace ZVTrafficSpeeds {

// "0.0 B/s", "512 B/s", "1.5 KB/s", "1.0 MB/s": B/s below 1024, KB/s below 1 MiB, else MB/s;
// one decimal below 100 of the unit. Values below 1 read 0.
QString speedText(double bytesPerSecond);

// Each visible policy's bytes since the previous snapshot. A policy the previous snapshot lacks,
// and every policy when there is no previous snapshot or it is too old to make a speed (a break
// in the updates), reads 0; a counter that fell reads 0.
ZVPolicySpeedTable policySpeeds(const ZVTrafficInfo& info, const ZVTrafficInfo* previous,
                                const QSet<QString>& hidden);

// The table's rows: by received speed, highest first; equal speeds by name.
QStringList orderedNames(const ZVPolicySpeedTable& speeds);

// The policy table's height for `rows` rows of 18 px under its header: 18 n + 38 within 64..140.
int policyTableHeight(qsizetype rows);

} // namespace ZVTrafficSpeeds
