/*
 * Builds one UDP flow record from the engine's JSON, given either as text or as an already parsed
 * object. Both entry points set the creation time and the raw JSON, then fill every field through
 * readObject with the lenient readers, so a missing or mistyped member gives that reader's default
 * rather than failing. The remaining methods derive display texts from the stored fields: status
 * in English or localized, client, source and server addresses, and an icon key.
 */
#include "engine/model/ZVUDPTunnelInfo.h"

#include "engine/model/LenientJson.h"
#include "engine/model/ZVRecordText.h"
#include "engine/util/ZVUtils.h"

#include <QJsonDocument>

using zd::json::toDouble;
using zd::json::toInt64;
using zd::json::toText;

std::shared_ptr<ZVUDPTunnelInfo> ZVUDPTunnelInfo::initWithJSONString(const QString& json,
                                                                     double initTime) {
    // A text that is not one JSON object gives null rather than an empty flow.
    const auto object = zd::json::parseObject(json);
    if (!object)
        return nullptr;
    // The constructor is private, so std::make_shared cannot reach it and the record is allocated
    // directly.
    std::shared_ptr<ZVUDPTunnelInfo> info(new ZVUDPTunnelInfo);
    info->m_initTime = initTime;
    // The raw data keeps the engine's text exactly as given.
    info->m_rawData = json;
    info->readObject(*object);
    return info;
}

std::shared_ptr<ZVUDPTunnelInfo> ZVUDPTunnelInfo::initWithJSONObject(const QJsonObject& object,
                                                                     double initTime) {
    std::shared_ptr<ZVUDPTunnelInfo> info(new ZVUDPTunnelInfo);
    info->m_initTime = initTime;
    // No text exists on this path, so the raw data is the object written back as compact JSON; it
    // may differ in layout from what the engine sent.
    info->m_rawData = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    info->readObject(object);
    return info;
}

void ZVUDPTunnelInfo::readObject(const QJsonObject& o) {
    m_id_ = toInt64(o.value(QLatin1String("id")));
    // A status outside the three named ones is kept as is and reads as Unknown in both status
    // texts.
    m_status = ZVUDPTunnelStatus(quint64(toInt64(o.value(QLatin1String("status")))));
    m_direction = toInt64(o.value(QLatin1String("direction")));
    m_fromHost = toText(o.value(QLatin1String("fromHost")));
    m_fromPort = toInt64(o.value(QLatin1String("fromPort")));
    m_host = toText(o.value(QLatin1String("host")));
    m_port = toInt64(o.value(QLatin1String("port")));
    m_processName = toText(o.value(QLatin1String("processName")));
    m_processPath = toText(o.value(QLatin1String("processPath")));
    m_bundleIdentifier = toText(o.value(QLatin1String("bundleIdentifier")));
    const QJsonValue pid = o.value(QLatin1String("processIdentifier"));
    // Only a JSON number counts here; any other type, including a numeric string, gives 0, unlike
    // the other integers read through toInt64.
    m_processIdentifier = pid.isDouble() ? toInt64(pid) : 0;
    m_outboundMode = toText(o.value(QLatin1String("outboundMode")));
    m_ruleInfo = toText(o.value(QLatin1String("ruleInfo")));
    m_policyName = toText(o.value(QLatin1String("policyName")));
    m_t_time = toDouble(o.value(QLatin1String("t_time")));
    m_t_rule_found = toDouble(o.value(QLatin1String("t_rule_found")));
    m_t_end = toDouble(o.value(QLatin1String("t_end")));
}

QDateTime ZVUDPTunnelInfo::startTime() const {
    // The engine's relative t_time is placed on the clock through the record's initTime.
    return zd::model::engineDate(m_initTime, m_t_time);
}

namespace {

// A received flow (direction 1) reads so whatever its status.
QString localizedStatusText(qint64 direction, ZVUDPTunnelStatus status) {
    // Each text is looked up by its key, with the English fallback given beside it.
    const auto text = zd::model::localizedText;
    // Direction is tested before status, so a received flow with status Fail still reads Received.
    if (direction == 1)
        return text("board.received", "Received");
    switch (status) {
    case ZVUDPTunnelStatus::Active: return text("board.active", "Active");
    case ZVUDPTunnelStatus::Sent: return text("board.sent", "Sent");
    case ZVUDPTunnelStatus::Fail: return text("board.fail", "Fail");
    }
    // Reached by any status value the switch does not name.
    return text("board.unknown", "Unknown");
}

} // namespace

QString ZVUDPTunnelInfo::localizedStatusString() const {
    return localizedStatusText(m_direction, m_status);
}

QStringList ZVUDPTunnelInfo::allLocalizedStatusStrings() {
    // Five texts: Received, then Active, Sent and Fail for a sent flow, then Unknown through a
    // status value that matches no case.
    return {localizedStatusText(1, ZVUDPTunnelStatus::Active), localizedStatusText(0, ZVUDPTunnelStatus::Active),
            localizedStatusText(0, ZVUDPTunnelStatus::Sent), localizedStatusText(0, ZVUDPTunnelStatus::Fail),
            localizedStatusText(0, ZVUDPTunnelStatus(-1))};
}

QString ZVUDPTunnelInfo::statusString() const {
    if (m_direction == 1)
        return QStringLiteral("Recved");
    switch (m_status) {
    case ZVUDPTunnelStatus::Active: return QStringLiteral("Active");
    case ZVUDPTunnelStatus::Sent: return QStringLiteral("Sent");
    case ZVUDPTunnelStatus::Fail: return QStringLiteral("Fail");
    }
    return QStringLiteral("Unknown");
}

QString ZVUDPTunnelInfo::fromString() const {
    return zd::model::hostPortText(m_fromHost, m_fromPort);
}

QString ZVUDPTunnelInfo::clientString() const {
    // Without a process name the client is shown as its source host and port.
    return m_processName.isEmpty() ? fromString() : m_processName;
}

QString ZVUDPTunnelInfo::serverString() const {
    // A flow with no host shows "--" instead of a host-port text built from an empty host.
    if (m_host.isEmpty())
        return QStringLiteral("--");
    return zd::model::hostPortText(m_host, m_port);
}

std::optional<QString> ZVUDPTunnelInfo::iconKey() const {
    return ZVUtils::processIconKeyForBundleIdentifier(m_bundleIdentifier, m_processName);
}
