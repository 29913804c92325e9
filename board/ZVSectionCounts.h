#pragma once

#include "engine/model/ZVProcessInfo.h"
#include "engine/model/ZVTunnelInfo.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// How many of a screen's connections belong to each client of the process sidebar, split into
// local and remote clients. The counts cover the whole list: no filter changes them.
struct ZVSectionCounts {
    QHash<QString, qint64> local;
    QHash<QString, qint64> remote;
    // -1 when the processer gave no list.
    qint64 all = -1;
    // False before the first count: every row then shows no number.
    bool counted = false;

    // Counts the connections. A connection is local without an address list, without a client
    // address, or when its client address is one of the addresses; else remote. Its key is its
    // filter key, else the local client key (local) or its client address (remote).
    static ZVSectionCounts count(const std::optional<QList<ZVTunnelInfoPtr>>& tunnels,
                                 const QStringList& localAddresses);

    // The number shown beside a row, -1 for none: the all count for the All Clients row, else the
    // row's count in its own table.
    qint64 badgeCountForProcess(const ZVProcessInfo& row, const QStringList& localAddresses) const;
};
