#pragma once

#include "engine/model/ZVProcessInfo.h"
#include "engine/model/ZVTunnelInfo.h"

#include <QHash>
#include <QSet>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Whether client addresses are among the local addresses, remembered per address while the
// addresses stay the same, so that the once-a-second recount compares no address text.
class ZVLocalityCache {
public:
    // Forgets every answer when the addresses differ from the last ones.
    void setAddresses(const QStringList& addresses);
    // True for an empty address; else whether its canonical form is one of the addresses'.
    bool isLocal(const QString& fromHost);

private:
    QStringList m_addresses;
    QSet<QString> m_canonical;
    QHash<QString, bool> m_known;
    QString m_lastHost;
    bool m_lastLocal = true;
    bool m_hasLast = false;
    bool m_hasAddresses = false;
};

// How many of a screen's connections belong to each client of the process sidebar, split into
// local and remote clients. The counts cover the whole list: no filter changes them.
struct ZVSectionCounts {
    QHash<QString, qint64> local;
    QHash<QString, qint64> remote;
    // -1 when the processer gave no list.
    qint64 all = -1;
    // False before the first count: every row then shows no number.
    bool counted = false;

    // Counts the connections. A connection is local without a client address or when its client
    // address is one of the addresses; else remote (so, until the engine names its addresses,
    // every connection with a client address is remote, as the processer files it). Its key is its
    // filter key, else the local client key (local) or its client address (remote).
    static ZVSectionCounts count(const std::optional<QList<ZVTunnelInfoPtr>>& tunnels,
                                 const QStringList& localAddresses);
    // The same with answers kept from earlier counts (its addresses already set).
    static ZVSectionCounts count(const std::optional<QList<ZVTunnelInfoPtr>>& tunnels, ZVLocalityCache& locality);

    // The number shown beside a row, -1 for none: the all count for the All Clients row, else the
    // row's count in its own table.
    qint64 badgeCountForProcess(const ZVProcessInfo& row, const QStringList& localAddresses) const;
};
