#pragma once

#include "engine/model/ZVRecordField.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// One row of the process sidebar: a local client process, or a remote client host. A connection
// record makes one (ZVTunnelInfo::processInfo); the processer sets the local addresses, the name
// of address-only clients and the filter key before it files the row.
class ZVProcessInfo {
public:
    ZVProcessInfo() = default;
    ZVProcessInfo(const ZVProcessInfo&) = delete;
    ZVProcessInfo& operator=(const ZVProcessInfo&) = delete;

    // The board's local addresses; title() tests the client host against them.
    const QStringList& _localIPs() const { return m_localIPs; }
    void set_localIPs(const QStringList& addresses) { m_localIPs = addresses; }

    ZV_RECORD_FIELD(QString, processIconPath, setProcessIconPath)
    // "-1" marks the All Clients row.
    ZV_RECORD_FIELD(QString, bundleIdentifier, setBundleIdentifier)
    ZV_RECORD_FIELD(QString, processName, setProcessName)
    ZV_RECORD_FIELD(qint64, processId, setProcessId)
    ZV_RECORD_FIELD(QString, processPath, setProcessPath)
    ZV_RECORD_FIELD(QString, fromHost, setFromHost)
    ZV_RECORD_FIELD(qint64, fromPort, setFromPort)
    // The key the connection records of this row carry; "-1" for All Clients.
    ZV_RECORD_FIELD(QString, filterKey, setFilterKey)

public:
    // Null for the All Clients row, else the icon key of the client.
    std::optional<QString> iconKey() const;
    // A local client by its name (or address and port without one), a remote one by its host.
    QString title() const;
    // Takes every field of another row; the sidebar reuses its row objects this way.
    void takeValuesFrom(const ZVProcessInfo& other);

private:
    QStringList m_localIPs;
};

using ZVProcessInfoPtr = std::shared_ptr<ZVProcessInfo>;
