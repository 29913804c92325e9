#pragma once

// What the benchmarks that feed a processer share: a processer ready for replies, and the
// process's CPU time.

#include "engine/processer/ZVComMessage.h"
#include "engine/processer/ZVDataProcesser.h"
#include "tools/enginesim/traffic/TrafficGenerator.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <sys/resource.h>

#include <memory>

namespace zdbench {

// A processer that knows the engine's start and local addresses, as after its information reply.
inline std::shared_ptr<ZVDataProcesser> preparedProcesser(double serviceStart) {
    auto p = ZVDataProcesser::create();
    p->processPacket(ZVComMessage::messageWithCommand(
        1, 1, 1, std::nullopt,
        QJsonObject{{"service_start_time", serviceStart},
                    {"local_address", zd::enginesim::TrafficGenerator::localAddresses()}}));
    QCoreApplication::processEvents();
    return p;
}

// CPU seconds, user and system, of the process (RUSAGE_SELF) or the calling thread.
inline double cpuSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace zdbench
