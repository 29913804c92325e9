/*
 * Runs the two-deadline watchdog for one write. create() stores the settings, start() stamps both
 * clocks and arms one timer on the operation's queue, handleWriteDone() records progress, and
 * checkDeadline() fires when the nearer deadline is due. Every outcome ends in finishWithError(),
 * and the completed_ flag lets its effects happen only once. The timer's handler holds a strong
 * reference to the operation, so the operation lives until it finishes; finishing takes the timer
 * away and breaks that cycle.
 */
#include "HLUSBWriteOperation.h"

#include "HLIOChannel.h"

#include "platform/Clock.h"
#include "platform/Timer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

std::shared_ptr<HLUSBWriteOperation> HLUSBWriteOperation::create(
    std::shared_ptr<HLIOChannel> channel, zd::QueuePtr queue, quint64 expectedBytes,
    double completionTimeout, double noProgressTimeout, Completion callback, QString subject)
{
    std::shared_ptr<HLUSBWriteOperation> op(new HLUSBWriteOperation);
    op->channel_ = std::move(channel);
    op->queue_ = std::move(queue);
    op->completionTimeout_ = completionTimeout;
    op->noProgressTimeout_ = noProgressTimeout;
    // lastRemaining_ starts at the full size, so the first report with fewer bytes left counts as
    // progress.
    op->lastRemaining_ = expectedBytes;
    op->callback_ = std::move(callback);
    op->subject_ = std::move(subject);
    return op;
}

HLUSBWriteOperation::~HLUSBWriteOperation()
{
    if (timer_)
        timer_->cancel();
}

double HLUSBWriteOperation::monotonicNow()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count() / zd::timeScale();
}

void HLUSBWriteOperation::start()
{
    bool noTimer = false;
    std::shared_ptr<zd::Timer> timer;
    {
        std::lock_guard lock(lock_);
        if (completed_)
            return;
        // Both clocks start here, not in create(), so time spent between create() and start() is
        // not charged to either deadline.
        startedAt_ = lastProgressAt_ = monotonicNow();
        if (queue_) {
            // The timer holds the operation until it finishes; finishing drops the timer.
            auto self = shared_from_this();
            timer_ = zd::Timer::create(queue_, [self] { self->checkDeadline(); });
        }
        // With no queue, or when no timer could be made, the write fails at once with ENOMEM and
        // its channel is closed.
        noTimer = !timer_;
        if (!noTimer) {
            scheduleNextDeadline();
            timer = timer_;
        }
    }
    if (noTimer) {
        finishWithError(zd::Error::posix(ENOMEM), true);
        return;
    }
    timer->resume();
}

void HLUSBWriteOperation::scheduleNextDeadline()
{
    if (!timer_ || completed_)
        return;
    const double now = monotonicNow();
    // The timer is aimed at the nearer deadline: with a completion time-out of 30, a no-progress
    // time-out of 10, a start 4 s ago and progress 2 s ago, min(26, 8) gives 8 s. A deadline
    // already passed clamps to 0.
    double delay = std::min(completionTimeout_ - (now - startedAt_),
                            noProgressTimeout_ - (now - lastProgressAt_));
    delay = std::max(delay, 0.0);
    timer_->setSchedule(zd::secondsToDuration(delay), zd::Duration(0), std::chrono::milliseconds(50));
}

void HLUSBWriteOperation::checkDeadline()
{
    bool completionPassed = false;
    {
        std::lock_guard lock(lock_);
        if (completed_)
            return;
        const double now = monotonicNow();
        // When both deadlines have passed, the completion text wins; a tick that comes early, or
        // after progress moved the deadline, re-aims the timer instead of failing.
        completionPassed = completionTimeout_ <= now - startedAt_;
        const bool progressPassed = noProgressTimeout_ <= now - lastProgressAt_;
        if (!completionPassed && !progressPassed) {
            scheduleNextDeadline();
            return;
        }
    }
    finishWithError(
        zd::Error::posix(ETIMEDOUT,
                         completionPassed
                             ? QStringLiteral("%1 write did not complete before the deadline").arg(subject_)
                             : QStringLiteral("%1 write made no progress before the deadline").arg(subject_)),
        true);
}

void HLUSBWriteOperation::handleWriteDone(bool done, size_t remaining, int error)
{
    zd::Error outcome;
    bool finish = false;
    {
        std::lock_guard lock(lock_);
        if (completed_)
            return;
        // Only a strictly smaller count is progress; a report with the same or more bytes left
        // refreshes neither the clock nor the timer.
        if (remaining < lastRemaining_) {
            lastRemaining_ = remaining;
            lastProgressAt_ = monotonicNow();
            scheduleNextDeadline();
        }
        if (done) {
            finish = true;
            // A finished write succeeds only with no error and nothing left; success passes a null
            // error and leaves the channel open.
            if (error != 0)
                outcome = zd::Error::posix(error);
            else if (remaining > 0)
                outcome = zd::Error::posix(
                    EIO, QStringLiteral("%1 write completed with unwritten data").arg(subject_));
        }
    }
    if (finish)
        finishWithError(outcome, !outcome.isNull());
}

void HLUSBWriteOperation::finishWithError(const zd::Error& error, bool closeChannel)
{
    std::shared_ptr<zd::Timer> timer;
    Completion callback;
    std::shared_ptr<HLIOChannel> channel;
    zd::QueuePtr queue;
    {
        std::lock_guard lock(lock_);
        if (completed_)
            return;
        // Timer and callback are taken under the lock and used after it, so the callback may call
        // back into this operation and runs with completed_ already set.
        completed_ = true;
        timer = std::move(timer_);
        timer_.reset();
        callback = std::move(callback_);
        callback_ = nullptr;
        channel = channel_;
        queue = queue_;
    }
    if (timer) {
        timer->cancel();
        // The timer's handler may be the caller: let the timer go only after it has returned.
        if (queue)
            queue->async([timer] {});
    }
    if (closeChannel && channel)
        channel->close(true);
    if (callback)
        callback(error);
}
