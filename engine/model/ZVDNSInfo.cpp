/*
 * Builds DNS list entries from the engine's JSON objects. Each key is read leniently through
 * zd::json, so a missing or mistyped value leaves an empty or null field instead of failing the
 * entry. initWithJSONString parses text into an object and hands it to initWithDictionary. The
 * text getters then format the stored addresses and kind for display.
 */
#include "engine/model/ZVDNSInfo.h"

#include "engine/model/LenientJson.h"
#include "engine/model/ZVRecordText.h"
#include "engine/util/ZVUtils.h"

#include <QJsonArray>

using zd::json::toText;

namespace {

// Array elements as texts; numbers and other scalars are written out, nested values dropped.
QStringList texts(const QJsonArray& array) {
    QStringList list;
    list.reserve(array.size());
    // Only scalars are kept: a number is written with up to 17 significant digits, so 3 reads as
    // "3". Objects, arrays and nulls add nothing, so the list can be shorter than the array.
    for (const QJsonValue& value : array) {
        if (value.isString())
            list.append(value.toString());
        else if (value.isDouble())
            list.append(QString::number(value.toDouble(), 'g', 17));
        else if (value.isBool())
            list.append(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    }
    return list;
}

// A non-empty servers array wins, joined with ", ". Otherwise the first non-empty text among dns,
// doh, doq and doh3, in that order. When none has one, the result is an empty but non-null text.
QString serversOf(const QJsonObject& entry) {
    const QJsonValue servers = entry.value(QLatin1String("servers"));
    if (servers.isArray() && !servers.toArray().isEmpty())
        return texts(servers.toArray()).join(QStringLiteral(", "));
    for (const char* key : {"dns", "doh", "doq", "doh3"}) {
        const QString value = toText(entry.value(QLatin1String(key)));
        if (!value.isEmpty())
            return value;
    }
    return QStringLiteral("");
}

} // namespace

std::shared_ptr<ZVDNSInfo> ZVDNSInfo::initWithDictionary(const QJsonObject& entry, ZVDNSType type) {
    std::shared_ptr<ZVDNSInfo> info(new ZVDNSInfo);
    info->m_type = type;
    info->m_domain = toText(entry.value(QLatin1String("domain")));
    info->m_ips = texts(entry.value(QLatin1String("ips")).toArray());
    info->m_dns = serversOf(entry);
    info->m_comment = toText(entry.value(QLatin1String("comment")));
    const QJsonValue ttl = entry.value(QLatin1String("ttl"));
    // Only a dynamic entry whose ttl key is present and not JSON null gets a number: 30 or "30"
    // read as 30, and an unreadable value reads as 0. Every other case stays -1.
    info->m_ttl = type == ZVDNSType::Dynamic && !ttl.isUndefined() && !ttl.isNull()
                      ? zd::json::toInt64(ttl) : -1;
    return info;
}

std::shared_ptr<ZVDNSInfo> ZVDNSInfo::initWithJSONString(const QString& json, ZVDNSType type) {
    const auto object = zd::json::parseObject(json);
    // No entry is built when the text fails to parse or its top level is not an object.
    if (!object)
        return nullptr;
    return initWithDictionary(*object, type);
}

QString ZVDNSInfo::ipsString() const {
    if (m_ips.isEmpty())
        return QStringLiteral("--");
    QStringList shown;
    shown.reserve(m_ips.size());
    for (const QString& ip : m_ips)
        shown.append(ZVUtils::ipFormat(ip));
    return shown.join(QStringLiteral(", "));
}

QString ZVDNSInfo::localizedTypeString() const {
    const auto text = zd::model::localizedText;
    switch (m_type) {
    case ZVDNSType::Config: return text("board.config", "Config");
    case ZVDNSType::System: return text("board.system", "System");
    case ZVDNSType::Dynamic: return text("board.dynamic", "Dynamic");
    }
    // Reached only for a value outside the three enumerators, which a ZVDNSType made from an
    // engine number can hold.
    return text("board.unknown", "Unknown");
}

QString ZVDNSInfo::typeString() const {
    switch (m_type) {
    case ZVDNSType::Config: return QStringLiteral("Config");
    case ZVDNSType::System: return QStringLiteral("System");
    case ZVDNSType::Dynamic: return QStringLiteral("Dynamic");
    }
    return QStringLiteral("Unknown");
}
