/*
 * Tracks frame sizes: a large frame restarts holding, and release is reported once, after enough
 * small frames and enough time since the last large one.
 */
#include "link/client/YKComHighWater.h"

#include "platform/Clock.h"

bool YKComHighWater::noteFrame(qsizetype length, Clock::time_point now)
{
    if (length > kSmallLength) {
        m_holding = true;
        m_smallFrames = 0;
        m_lastLarge = now;
        return false;
    }
    if (!m_holding)
        return false;
    ++m_smallFrames;
    if (m_smallFrames < kSettleFrames || now - m_lastLarge < zd::scaled(kSettleTime))
        return false;
    // Clearing the flag makes each run of large frames report its release only once.
    m_holding = false;
    return true;
}
