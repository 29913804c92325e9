#include "board/ZVSectionCounts.h"

#include "engine/util/ZVUtils.h"

namespace {

// Whether a client address is local. Records of one client come in runs, so the last answer
// is kept; other answers are cached for the rest of the count.
class LocalityCache {
public:
    explicit LocalityCache(const QStringList& addresses) : m_addresses(addresses) {}

    bool isLocal(const QString& fromHost)
    {
        if (m_addresses.isEmpty() || fromHost.isEmpty())
            return true;
        if (m_hasLast && fromHost == m_lastHost)
            return m_lastLocal;
        auto it = m_cache.constFind(fromHost);
        if (it == m_cache.constEnd())
            it = m_cache.insert(fromHost, ZVUtils::host(fromHost, m_addresses));
        m_hasLast = true;
        m_lastHost = fromHost;
        m_lastLocal = it.value();
        return m_lastLocal;
    }

private:
    const QStringList& m_addresses;
    QHash<QString, bool> m_cache;
    QString m_lastHost;
    bool m_lastLocal = true;
    bool m_hasLast = false;
};

} // namespace

ZVSectionCounts ZVSectionCounts::count(const std::optional<QList<ZVTunnelInfoPtr>>& tunnels,
                                       const QStringList& localAddresses)
{
    ZVSectionCounts counts;
    counts.counted = true;
    if (!tunnels)
        return counts;
    counts.all = tunnels->size();
    LocalityCache locality(localAddresses);
    for (const ZVTunnelInfoPtr& tunnel : *tunnels) {
        if (!tunnel) // a list of records never holds null; counted as all the same
            continue;
        const bool local = locality.isLocal(tunnel->fromHost());
        const QString& filterKey = tunnel->filterKey();
        QHash<QString, qint64>& table = local ? counts.local : counts.remote;
        if (!filterKey.isEmpty())
            ++table[filterKey];
        else if (local)
            ++table[ZVUtils::localClientKeyForBundleIdentifier(tunnel->bundleIdentifier(), tunnel->processName())];
        else
            ++table[tunnel->fromHost()];
    }
    return counts;
}

qint64 ZVSectionCounts::badgeCountForProcess(const ZVProcessInfo& row, const QStringList& localAddresses) const
{
    if (row.bundleIdentifier() == QStringLiteral("-1"))
        return all;
    if (!counted)
        return -1;
    const bool remote = !localAddresses.isEmpty() && !row.fromHost().isEmpty()
                        && !ZVUtils::host(row.fromHost(), localAddresses);
    QString key = row.filterKey();
    if (key.isEmpty())
        key = remote ? row.fromHost()
                     : ZVUtils::localClientKeyForBundleIdentifier(row.bundleIdentifier(), row.processName());
    const QHash<QString, qint64>& table = remote ? this->remote : local;
    return table.value(key, -1);
}
