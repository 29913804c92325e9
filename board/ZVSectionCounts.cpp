/*
 * Counts a screen's connections per sidebar client, split into local and remote, and gives the
 * badge number for a row. ZVLocalityCache remembers each address's locality for the current
 * address set and keeps the last answer as a shortcut, so repeated recounts redo little work.
 * count walks the list once. Records with a filter key go into a per-key tally, which is merged
 * into the local and remote tables at the end.
 */
#include "board/ZVSectionCounts.h"

#include "engine/util/ZVUtils.h"

void ZVLocalityCache::setAddresses(const QStringList& addresses)
{
    // Unchanged addresses keep every remembered answer. The first call always rebuilds, even for
    // an empty list, because m_hasAddresses starts false.
    if (m_hasAddresses && addresses == m_addresses)
        return;
    m_hasAddresses = true;
    m_addresses = addresses;
    m_canonical.clear();
    for (const QString& address : addresses)
        m_canonical.insert(ZVUtils::canonicalHost(address));
    // Answers depend on the address set, so they are dropped together with the one-entry shortcut.
    m_known.clear();
    m_hasLast = false;
}

bool ZVLocalityCache::isLocal(const QString& fromHost)
{
    if (fromHost.isEmpty())
        return true;
    // Consecutive lookups often repeat a host, so this skips both the hash lookup and
    // canonicalization.
    if (m_hasLast && fromHost == m_lastHost)
        return m_lastLocal;
    auto it = m_known.constFind(fromHost);
    if (it == m_known.constEnd()) {
        // Clients are few; a flood of one-off addresses must not grow the cache without end.
        if (m_known.size() >= 4096)
            m_known.clear();
        // With no canonical addresses, every non-empty host is remote.
        it = m_known.insert(fromHost, !m_canonical.isEmpty() && m_canonical.contains(ZVUtils::canonicalHost(fromHost)));
    }
    m_hasLast = true;
    m_lastHost = fromHost;
    m_lastLocal = it.value();
    return m_lastLocal;
}

ZVSectionCounts ZVSectionCounts::count(const std::optional<QList<ZVTunnelInfoPtr>>& tunnels,
                                       const QStringList& localAddresses)
{
    ZVLocalityCache locality;
    locality.setAddresses(localAddresses);
    return count(tunnels, locality);
}

ZVSectionCounts ZVSectionCounts::count(const std::optional<QList<ZVTunnelInfoPtr>>& tunnels,
                                       ZVLocalityCache& locality)
{
    ZVSectionCounts counts;
    counts.counted = true;
    // Without a list, counted is still true, but all stays -1 and both tables stay empty, so every
    // badge reads -1.
    if (!tunnels)
        return counts;
    counts.all = tunnels->size();

    // One hash lookup per record: by its filter key, whose client address rarely changes, so the
    // locality of the address seen last under the key is reused while the address is the same.
    struct Tally {
        qint64 local = 0;
        qint64 remote = 0;
        QString host;
        bool hostKnown = false;
        bool hostLocal = false;
    };
    QHash<QString, Tally> byKey;
    for (const ZVTunnelInfoPtr& tunnel : *tunnels) {
        if (!tunnel) // a list of records never holds null; counted as all the same
            continue;
        const QString& filterKey = tunnel->filterKey();
        const QString& host = tunnel->fromHost();
        if (filterKey.isEmpty()) {
            if (locality.isLocal(host))
                ++counts.local[ZVUtils::localClientKeyForBundleIdentifier(tunnel->bundleIdentifier(),
                                                                         tunnel->processName())];
            else
                ++counts.remote[host];
            continue;
        }
        Tally& tally = byKey[filterKey];
        // Locality is recomputed only when the host under this key differs from the last one seen.
        // For example, key K with hosts a, a, b calls isLocal for a and then for b.
        if (!tally.hostKnown || host != tally.host) {
            tally.host = host;
            tally.hostKnown = true;
            tally.hostLocal = locality.isLocal(host);
        }
        ++(tally.hostLocal ? tally.local : tally.remote);
    }
    // A key whose records split between local and remote appears in both tables. Zero counts are
    // never inserted, so a missing key reads as -1 in badges.
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) {
        if (it->local > 0)
            counts.local[it.key()] += it->local;
        if (it->remote > 0)
            counts.remote[it.key()] += it->remote;
    }
    return counts;
}

qint64 ZVSectionCounts::badgeCountForProcess(const ZVProcessInfo& row, const QStringList& localAddresses) const
{
    // The All Clients row gets the total even before any count, in which case it is -1.
    if (row.bundleIdentifier() == QStringLiteral("-1"))
        return all;
    if (!counted)
        return -1;
    // Locality here comes from ZVUtils::host with the given addresses, not from the cache. An
    // empty host is local, as it is in count.
    const bool remote = !row.fromHost().isEmpty() && !ZVUtils::host(row.fromHost(), localAddresses);
    QString key = row.filterKey();
    // Rebuilds the same fallback key that count uses for records without a filter key.
    if (key.isEmpty())
        key = remote ? row.fromHost()
                     : ZVUtils::localClientKeyForBundleIdentifier(row.bundleIdentifier(), row.processName());
    const QHash<QString, qint64>& table = remote ? this->remote : local;
    return table.value(key, -1);
}
