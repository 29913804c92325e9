/*
 * Turns the engine's traffic reply into a locally timestamped snapshot of totals and per-policy
 * counts. It also gives the rules for comparing two snapshots: followsWithoutBreak decides whether
 * a pair makes a speed, and totalGrowth gives the bytes between them.
 */
#include "engine/model/ZVTrafficInfo.h"

#include "engine/model/LenientJson.h"

#include "platform/Clock.h"

#include <QDateTime>

#include <algorithm>
#include <limits>

std::shared_ptr<ZVTrafficInfo> ZVTrafficInfo::initWithDictionary(const QJsonObject& data) {
    std::shared_ptr<ZVTrafficInfo> info(new ZVTrafficInfo);
    info->m_timestamp = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    info->m_rxTotal = zd::json::toInt64(data.value(QLatin1String("rx_total")));
    info->m_txTotal = zd::json::toInt64(data.value(QLatin1String("tx_total")));

    const QJsonObject received = data.value(QLatin1String("pr")).toObject();
    const QJsonObject sent = data.value(QLatin1String("pt")).toObject();
    // Policy names are the union of the keys of pr and pt, with pr's keys first. A name found in
    // only one side reads 0 on the other: pt {"A":5} without A in pr gives A with rx 0 and tx 5.
    QStringList names = received.keys();
    for (const QString& name : sent.keys()) {
        if (!received.contains(name))
            names.append(name);
    }
    info->m_policies.reserve(names.size());
    for (const QString& name : names) {
        info->m_policies.append({name, zd::json::toInt64(received.value(name)),
                                 zd::json::toInt64(sent.value(name))});
    }
    // A stable sort, so policies with equal rx keep that key order.
    std::stable_sort(info->m_policies.begin(), info->m_policies.end(),
                     [](const ZVTrafficPolicyInfo& a, const ZVTrafficPolicyInfo& b) {
                         return a.rx > b.rx;
                     });
    return info;
}

bool ZVTrafficInfo::followsWithoutBreak(const ZVTrafficInfo& previous, const ZVTrafficInfo& next) {
    // A clock set back also breaks the series: the gap is unknown.
    const double gap = next.timestamp() - previous.timestamp();
    // With a time scale of 1, snapshots 2.5 s apart still make a speed and 2.6 s apart do not.
    return gap >= 0 && gap <= kLongestSnapshotGap * zd::timeScale();
}

qint64 ZVTrafficInfo::totalGrowth(qint64 previous, qint64 current) {
    if (current <= previous)
        return 0;
    // Here current > previous, so the unsigned difference is exact. It exceeds qint64 only when
    // previous is negative.
    const quint64 growth = quint64(current) - quint64(previous);
    return growth > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                 : qint64(growth);
}
