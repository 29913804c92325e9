/*
 * Pure functions behind the traffic panel's numbers: speed text, per-policy speeds from two
 * snapshots, the row order and the table height.
 */
#include "board/ZVTrafficSpeeds.h"

#include "engine/localization/ZVFormat.h"

#include <QHash>

#include <algorithm>

namespace ZVTrafficSpeeds {

QString speedText(double v)
{
    // The negated test also catches NaN, so NaN and anything under 1 become 0.
    if (!(v >= 1))
        v = 0;
    double x = v;
    const char* unit = "B/s";
    if (v >= 1048576.0) {
        x = v / 1048576.0;
        unit = "MB/s";
    } else if (v >= 1024.0) {
        x = v / 1024.0;
        unit = "KB/s";
    }
    // Example: 1536 bytes/s gives 1.5 KB/s. 150000 bytes/s is 146.48 KB/s, which is at least 100,
    // so it prints as 146 KB/s.
    return x >= 100 ? ZVFormat::c("%.0f %s", x, unit) : ZVFormat::c("%.1f %s", x, unit);
}

ZVPolicySpeedTable policySpeeds(const ZVTrafficInfo& info, const ZVTrafficInfo* previous,
                                const QSet<QString>& hidden)
{
    // When the snapshots are not comparable the lookup map stays empty, so every policy falls
    // through with its default zero speed.
    const bool comparable = previous && ZVTrafficInfo::followsWithoutBreak(*previous, info);
    QHash<QString, const ZVTrafficPolicyInfo*> before;
    if (comparable)
        for (const ZVTrafficPolicyInfo& p : previous->policies())
            before.insert(p.name, &p);
    ZVPolicySpeedTable table;
    for (const ZVTrafficPolicyInfo& p : info.policies()) {
        if (hidden.contains(p.name))
            continue;
        ZVPolicySpeed speed;
        if (const ZVTrafficPolicyInfo* old = before.value(p.name)) {
            speed.rx_speed = ZVTrafficInfo::totalGrowth(old->rx, p.rx);
            speed.tx_speed = ZVTrafficInfo::totalGrowth(old->tx, p.tx);
        }
        table.insert(p.name, speed);
    }
    return table;
}

QStringList orderedNames(const ZVPolicySpeedTable& speeds)
{
    QStringList names = speeds.keys(); // by name already
    // The stable sort keeps the map's name order among equal speeds.
    std::stable_sort(names.begin(), names.end(), [&speeds](const QString& a, const QString& b) {
        return speeds.value(a).rx_speed > speeds.value(b).rx_speed;
    });
    return names;
}

int policyTableHeight(qsizetype rows)
{
    // Example: 3 rows gives 92 px, 0 rows clamps up to 64, and 6 rows (146) clamps down to 140.
    // The 64-bit sum keeps a huge row count from overflowing before the clamp.
    const qint64 h = 18 * qint64(rows) + 38;
    return int(std::clamp<qint64>(h, 64, 140));
}

} // namespace ZVTrafficSpeeds
