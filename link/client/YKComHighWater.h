#pragma once

#include <QtGlobal>

#include <chrono>

// Whether the memory a thread or socket keeps for reading frames may hold on to the size of a
// large frame. Reading a frame of megabytes takes buffers and parsers of several times its size.
// Made afresh for every such frame they cost a page fault for each page they touch, so a live
// list of megabytes every second would spend much of its reading on faults; kept for good after
// one large body reply, they pin tens of megabytes. So that memory stays while large frames keep
// coming and goes once frames have stayed small, for a number of frames and a time both.
class YKComHighWater {
public:
    using Clock = std::chrono::steady_clock;

    // Memory for frames up to this size is always kept.
    static constexpr qsizetype kSmallLength = 1 << 20;
    static constexpr int kSettleFrames = 16;
    // Unscaled; see zd::setTimeScale.
    static constexpr std::chrono::seconds kSettleTime{10};

    // Notes a frame of `length` bytes read at `now`. True when memory kept for larger frames
    // should be given back before this frame is read: frames have stayed small long enough.
    bool noteFrame(qsizetype length, Clock::time_point now);
    bool noteFrame(qsizetype length) { return noteFrame(length, Clock::now()); }

    // The capacity to make for `length` bytes: a little over, so that a list that grows by a few
    // connections a tick does not make its memory anew each tick.
    static qsizetype capacityFor(qsizetype length) { return length + length / 8; }

private:
    bool m_holding = false;  // a large frame came since memory was last given back
    int m_smallFrames = 0;   // since the last large frame
    Clock::time_point m_lastLarge;
};
