/*
 * Derives a sidebar row's icon key and title from its stored fields, and copies every field of one
 * row into another.
 */
#include "engine/model/ZVProcessInfo.h"

#include "engine/model/ZVRecordText.h"
#include "engine/util/ZVUtils.h"

std::optional<QString> ZVProcessInfo::iconKey() const {
    if (m_bundleIdentifier == QLatin1String("-1"))
        return std::nullopt;
    return ZVUtils::processIconKeyForBundleIdentifier(m_bundleIdentifier, m_processName);
}

QString ZVProcessInfo::title() const {
    const bool local = ZVUtils::host(m_fromHost, m_localIPs);
    // The host is used as the title only when it is non-empty and ZVUtils::host gives false for it
    // against the local addresses. Otherwise the process name is used, then host:port.
    if (!local && !m_fromHost.isEmpty())
        return m_fromHost;
    if (!m_processName.isEmpty())
        return m_processName;
    return zd::model::hostPortText(m_fromHost, m_fromPort);
}

void ZVProcessInfo::takeValuesFrom(const ZVProcessInfo& other) {
    m_localIPs = other.m_localIPs;
    m_processIconPath = other.m_processIconPath;
    m_bundleIdentifier = other.m_bundleIdentifier;
    m_processName = other.m_processName;
    m_processId = other.m_processId;
    m_processPath = other.m_processPath;
    m_fromHost = other.m_fromHost;
    m_fromPort = other.m_fromPort;
    m_filterKey = other.m_filterKey;
}
