#include "engine/model/ZVRecordRelease.h"

#include "platform/Queue.h"

namespace zd::model {

void releaseOffMain(QList<ZVTunnelInfoPtr> records) {
    // A few records free in no time; a queued task would cost more.
    if (records.size() < 256)
        return;
    zd::Queue::globalUtility()->async([records = std::move(records)]() mutable { records.clear(); });
}

} // namespace zd::model
