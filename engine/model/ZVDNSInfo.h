#pragma once

#include "engine/model/ZVModelTypes.h"
#include "engine/model/ZVRecordField.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>

// One entry of the engine's DNS list.
class ZVDNSInfo {
public:
    static std::shared_ptr<ZVDNSInfo> initWithDictionary(const QJsonObject& entry, ZVDNSType type);
    // Null when the text is not one JSON object.
    static std::shared_ptr<ZVDNSInfo> initWithJSONString(const QString& json, ZVDNSType type);

    ZVDNSInfo(const ZVDNSInfo&) = delete;
    ZVDNSInfo& operator=(const ZVDNSInfo&) = delete;

    ZV_RECORD_FIELD(ZVDNSType, type, setType)
    ZV_RECORD_FIELD(QString, domain, setDomain)
    ZV_RECORD_FIELD(QStringList, ips, setIps)
    // The servers answering for the entry; never null, possibly empty.
    ZV_RECORD_FIELD(QString, dns, setDns)
    ZV_RECORD_FIELD(QString, comment, setComment)
    // Seconds left for a dynamic entry; -1 when unknown and for the other kinds.
    ZV_RECORD_FIELD(qint64, ttl, setTtl)

public:
    QString ipsString() const;  // "--" without addresses
    QString localizedTypeString() const;
    QString typeString() const;

private:
    ZVDNSInfo() = default;
};

using ZVDNSInfoPtr = std::shared_ptr<ZVDNSInfo>;
