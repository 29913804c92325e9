#pragma once

#include "engine/model/ZVTunnelInfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// Small builders for connection records in the model's tests.
namespace zd::test {

// A record from an object, as the processer hands the engine's elements over.
inline ZVTunnelInfoPtr tunnelFrom(const QJsonObject& object, double initTime = 1000.0) {
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return ZVTunnelInfo::initWithJSONString(QString::fromUtf8(text), initTime);
}

// A record from JSON text that must parse.
inline ZVTunnelInfoPtr tunnelFromText(const QString& json, double initTime = 1000.0) {
    ZVTunnelInfoPtr info = ZVTunnelInfo::initWithJSONString(json, initTime);
    if (!info)
        qWarning("fixture did not parse: %s", qPrintable(json));
    return info;
}

} // namespace zd::test
