#pragma once

#include "engine/model/ZVTunnelInfo.h"

#include <QJsonDocument>
#include <QJsonObject>

// Small builders for the export tests' connection records.
namespace zd::test {

constexpr double kEngineStart = 1700000000.0;  // 2023-11-14T22:13:20Z

// A closed connection record: `extra` is laid over a plain HTTP record of id `id`.
inline ZVTunnelInfoPtr exportTunnel(qint64 id, const QJsonObject& extra, double initTime = kEngineStart) {
    QJsonObject object{{"id", id},     {"type", 1},        {"host", "example.com"}, {"port", 80},
                       {"t_start", 10.5}, {"t_end", 11.75}, {"closeReason", 2}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value());
    return ZVTunnelInfo::initWithJSONString(QJsonDocument(object).toJson(QJsonDocument::Compact), initTime);
}

// A record with the given request header block (and response block when not null).
inline ZVTunnelInfoPtr httpTunnel(qint64 id, const QString& request, const QString& response = QString(),
                                  const QJsonObject& extra = {}) {
    QJsonObject fields = extra;
    fields.insert("headerString", request);
    if (!response.isNull())
        fields.insert("responseHeader", response);
    return exportTunnel(id, fields);
}

} // namespace zd::test
