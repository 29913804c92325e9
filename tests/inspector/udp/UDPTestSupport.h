#pragma once

// What the UDP flow list's tests share: flows built from engine JSON, and their ids.

#include "engine/model/ZVUDPTunnelInfo.h"
#include "platform/Queue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QTest>

#include <memory>

namespace udptest {

constexpr double kInitTime = 1700000000.0;

// A flow as the engine reports it; `extra` overrides or adds fields.
inline QJsonObject flowJson(qint64 id, const QJsonObject& extra = {})
{
    QJsonObject o{{"id", id},
                  {"status", 1},
                  {"direction", 0},
                  {"fromHost", "192.168.1.20"},
                  {"fromPort", 50000 + id},
                  {"host", "dns.example"},
                  {"port", 53},
                  {"processName", "curl"},
                  {"processIdentifier", 100},
                  {"policyName", "DIRECT"},
                  {"ruleInfo", "FINAL"},
                  {"t_time", double(id)}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

inline ZVUDPTunnelInfoPtr flow(qint64 id, const QJsonObject& extra = {})
{
    return ZVUDPTunnelInfo::initWithJSONObject(flowJson(id, extra), kInitTime);
}

// Flows of the given ids, each a new record.
inline QList<ZVUDPTunnelInfoPtr> flows(const QList<qint64>& ids)
{
    QList<ZVUDPTunnelInfoPtr> list;
    for (qint64 id : ids)
        list << flow(id);
    return list;
}

inline QList<qint64> idsOf(const QList<ZVUDPTunnelInfoPtr>& rows)
{
    QList<qint64> ids;
    for (const ZVUDPTunnelInfoPtr& row : rows)
        ids << row->id_();
    return ids;
}

// Whether the main queue ran everything it held when asked.
[[nodiscard]] inline bool mainQueueDrained()
{
    const auto reached = std::make_shared<bool>(false);
    zd::Queue::main()->async([reached] { *reached = true; });
    return QTest::qWaitFor([reached] { return *reached; }, 5000);
}

} // namespace udptest
