#pragma once

#include "engine/model/ZVRecordField.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

// Bytes through one routing policy, running totals as the engine counts them.
struct ZVTrafficPolicyInfo {
    QString name;
    qint64 rx = 0;
    qint64 tx = 0;
};

// The engine's traffic totals at one moment.
class ZVTrafficInfo {
public:
    // From the data of the engine's traffic reply; stamped with this computer's clock.
    static std::shared_ptr<ZVTrafficInfo> initWithDictionary(const QJsonObject& data);

    ZVTrafficInfo(const ZVTrafficInfo&) = delete;
    ZVTrafficInfo& operator=(const ZVTrafficInfo&) = delete;

    ZV_RECORD_FIELD(qint64, rxTotal, setRxTotal)
    ZV_RECORD_FIELD(qint64, txTotal, setTxTotal)
    // Sorted by rx, largest first.
    ZV_RECORD_FIELD(QList<ZVTrafficPolicyInfo>, policies, setPolicies)
    // Seconds since 1970 when the record was built.
    ZV_RECORD_FIELD(double, timestamp, setTimestamp)

public:
    // Snapshots further apart than this (scaled by zd::timeScale) do not make a speed: the
    // difference of their totals is the traffic of the whole break (a reconnect, paused polling).
    static constexpr double kLongestSnapshotGap = 2.5;
    // Whether `next` follows `previous` closely enough that their difference reads as a speed.
    static bool followsWithoutBreak(const ZVTrafficInfo& previous, const ZVTrafficInfo& next);
    // Bytes a total grew by; 0 when it did not grow (the engine restarted its counters). Worked
    // out without overflow: an engine may send any two totals.
    static qint64 totalGrowth(qint64 previous, qint64 current);

private:
    ZVTrafficInfo() = default;
};

using ZVTrafficInfoPtr = std::shared_ptr<ZVTrafficInfo>;
