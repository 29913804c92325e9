#pragma once

#include "platform/Error.h"
#include "platform/Queue.h"

#include <functional>
#include <memory>
#include <mutex>

class HLIOChannel;

namespace zd {
class Timer;
}

// Guards one write on a multiplexer connection with two deadlines: the whole write must end
// within the completion time-out, and the bytes still to be written must fall within every
// no-progress time-out. A passed deadline, an I/O error or a write that ends with bytes left
// closes the I/O channel at once (which ends the connection) and reports the failure. Reports
// exactly once, success included.
//
// The owner starts the operation, then issues the write and hands every call of its handler to
// handleWriteDone(). Deadline checks and write progress both run on `queue`.
//
// The frame layer uses the same watchdog for its frames, naming them in its texts.
//
// Times are seconds of the scaled clock (zd::timeScale), so tests may shrink them.
class HLUSBWriteOperation : public std::enable_shared_from_this<HLUSBWriteOperation> {
public:
    using Completion = std::function<void(const zd::Error& error)>;

    static std::shared_ptr<HLUSBWriteOperation> create(std::shared_ptr<HLIOChannel> channel,
                                                       zd::QueuePtr queue, quint64 expectedBytes,
                                                       double completionTimeout,
                                                       double noProgressTimeout,
                                                       Completion callback,
                                                       QString subject = QStringLiteral("usbmux"));
    ~HLUSBWriteOperation();
    HLUSBWriteOperation(const HLUSBWriteOperation&) = delete;
    HLUSBWriteOperation& operator=(const HLUSBWriteOperation&) = delete;

    void start();
    void handleWriteDone(bool done, size_t remaining, int error);
    void checkDeadline();
    void finishWithError(const zd::Error& error, bool closeChannel);

    // Seconds on the monotonic clock, divided by the time scale.
    static double monotonicNow();

private:
    HLUSBWriteOperation() = default;
    void scheduleNextDeadline(); // caller holds the lock

    mutable std::recursive_mutex lock_;
    std::shared_ptr<HLIOChannel> channel_;
    zd::QueuePtr queue_;
    std::shared_ptr<zd::Timer> timer_;
    Completion callback_;
    double completionTimeout_ = 0;
    double noProgressTimeout_ = 0;
    double startedAt_ = 0;
    double lastProgressAt_ = 0;
    quint64 lastRemaining_ = 0;
    bool completed_ = false;
    QString subject_; // what the failure texts call the write: "<subject> write ..."

};
