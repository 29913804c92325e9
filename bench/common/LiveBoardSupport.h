#pragma once

// A board fed by the simulated live engine, for the benchmarks of its connection table.

#include "engine/processer/ZVComMessage.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "tools/enginesim/live/LiveEngine.h"
#include "tools/enginesim/traffic/TrafficGenerator.h"

#include <QJsonObject>

#include <memory>

namespace zd::bench {

// `open` connections kept open, `churn` of them closing and as many opening each tick, no
// history, every reply whole.
inline zd::enginesim::LiveEngineConfig liveConfig(int open, int churn)
{
    zd::enginesim::LiveEngineConfig config;
    config.openTarget = open;
    config.churnPerTick = churn;
    config.initialHistory = 0;
    config.replyBudget = qint64(1) << 30;
    return config;
}

// The processer of `board`, told the engine's start and local addresses as on connecting.
inline std::shared_ptr<ZVDataProcesser> bindLiveBoard(const QString& board, double serviceStart)
{
    const auto p = ZVDataManager::bindProcesserId(board);
    p->processPacket(ZVComMessage::messageWithCommand(
        1, 1, 1, std::nullopt,
        QJsonObject{{"service_start_time", serviceStart},
                    {"local_address", zd::enginesim::TrafficGenerator::localAddresses()}}));
    return p;
}

// The engine's live connections, as the processer polls them.
inline void feedLiveConnections(ZVDataProcesser& p, zd::enginesim::LiveEngine& engine)
{
    const auto reply = engine.reply(7, {});
    p.processPacket(ZVComMessage::messageWithCommand(7, 1, 1, std::nullopt, reply->data));
}

} // namespace zd::bench
