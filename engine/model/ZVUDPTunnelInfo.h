#pragma once

#include "engine/model/ZVModelTypes.h"
#include "engine/model/ZVRecordField.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// One UDP flow of the engine's UDP list.
class ZVUDPTunnelInfo {
public:
    // A flow from the engine's JSON text, or null when the text is not one JSON object.
    static std::shared_ptr<ZVUDPTunnelInfo> initWithJSONString(const QString& json, double initTime);
    static std::shared_ptr<ZVUDPTunnelInfo> initWithJSONObject(const QJsonObject& object,
                                                                double initTime);

    ZVUDPTunnelInfo(const ZVUDPTunnelInfo&) = delete;
    ZVUDPTunnelInfo& operator=(const ZVUDPTunnelInfo&) = delete;

    ZV_RECORD_FIELD(qint64, id_, setId_)
    ZV_RECORD_FIELD(ZVUDPTunnelStatus, status, setStatus)
    ZV_RECORD_FIELD(qint64, direction, setDirection)  // 1: a received flow
    ZV_RECORD_FIELD(QString, fromHost, setFromHost)
    ZV_RECORD_FIELD(qint64, fromPort, setFromPort)
    ZV_RECORD_FIELD(QString, host, setHost)
    ZV_RECORD_FIELD(qint64, port, setPort)
    ZV_RECORD_FIELD(QString, processName, setProcessName)
    ZV_RECORD_FIELD(QString, processPath, setProcessPath)
    ZV_RECORD_FIELD(QString, bundleIdentifier, setBundleIdentifier)
    ZV_RECORD_FIELD(qint64, processIdentifier, setProcessIdentifier)
    ZV_RECORD_FIELD(QString, outboundMode, setOutboundMode)
    ZV_RECORD_FIELD(QString, ruleInfo, setRuleInfo)
    ZV_RECORD_FIELD(QString, policyName, setPolicyName)
    ZV_RECORD_FIELD(double, t_time, setT_time)
    ZV_RECORD_FIELD(double, t_rule_found, setT_rule_found)
    ZV_RECORD_FIELD(double, t_end, setT_end)
    ZV_RECORD_FIELD(QString, rawData, setRawData)

public:
    double initTime() const { return m_initTime; }

    // initTime + t_time to the nearest millisecond; invalid for times beyond any clock.
    QDateTime startTime() const;
    QString localizedStatusString() const;
    // Every text localizedStatusString() gives, for sizing the column that shows it.
    static QStringList allLocalizedStatusStrings();
    QString statusString() const;  // English; a received flow reads "Recved"
    QString fromString() const;
    QString clientString() const;
    QString serverString() const;
    std::optional<QString> iconKey() const;

private:
    ZVUDPTunnelInfo() = default;
    void readObject(const QJsonObject& object);

    double m_initTime = 0;
};

using ZVUDPTunnelInfoPtr = std::shared_ptr<ZVUDPTunnelInfo>;
