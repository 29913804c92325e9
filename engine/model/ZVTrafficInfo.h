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

private:
    ZVTrafficInfo() = default;
};

using ZVTrafficInfoPtr = std::shared_ptr<ZVTrafficInfo>;
