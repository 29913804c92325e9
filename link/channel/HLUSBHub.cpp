/*
 * Keeps at most one listening connection to the USB daemon and turns its Attached and Detached
 * broadcasts into a bounded list of attached devices and notifications. Opening blocks, so opens
 * run on a private serial work queue, while waiters are called on the listener's queue. Each new
 * or forgotten listener bumps a lifecycle generation, and every late callback checks that
 * generation and the current channel before touching state or calling anyone. The shared hub
 * restarts its listener after a delay whenever it fails to start or ends. connectToDevice opens a
 * separate channel per device, sends "Connect", and hands over the raw I/O channel on success.
 */
#include "HLUSBHub.h"

#include "HLPropertyList.h"

#include "platform/NotificationCenter.h"

#include <cerrno>
#include <chrono>

namespace {

const QString kMessageType = QStringLiteral("MessageType");
const QString kDeviceID = QStringLiteral("DeviceID");
const QString kAttached = QStringLiteral("Attached");
const QString kDetached = QStringLiteral("Detached");

} // namespace

// Created on first call, with the shared listener started right away.
std::shared_ptr<HLUSBHub> HLUSBHub::sharedHub()
{
    // Never destroyed: its listen may be under way on other threads when the process ends.
    static std::shared_ptr<HLUSBHub>* const hub = [] {
        auto* made = new std::shared_ptr<HLUSBHub>(create());
        (*made)->startSharedListener();
        return made;
    }();
    return *hub;
}

std::shared_ptr<HLUSBHub> HLUSBHub::create()
{
    return std::shared_ptr<HLUSBHub>(new HLUSBHub);
}

// One serial queue for all blocking opens, so callers never wait on the daemon and opens run one
// at a time.
HLUSBHub::HLUSBHub()
    : connectionWorkQueue_(zd::Queue::serial(QStringLiteral("com.hoplink.usbhub.connection")))
{
}

// Teardown forgets the listener the same way stopListening does, except it keeps the listener
// queue.
HLUSBHub::~HLUSBHub() { forgetListen(false); }

// Bumping the generation makes every callback of the old listener stale, so it stays silent.
// Restarts are disabled and waiters are dropped without being called. The channel is stopped after
// the lock is released.
void HLUSBHub::forgetListen(bool dropQueue)
{
    std::shared_ptr<HLUSBChannel> channel;
    std::vector<ErrorCallback> startWaiters;
    std::vector<ErrorCallback> endWaiters;
    {
        std::lock_guard lock(lock_);
        ++listenerLifecycleGeneration_;
        listenerRestartAllowed_ = false;
        sharedListenerRetryScheduled_ = false;
        channel = std::move(channel_);
        channel_.reset();
        startWaiters.swap(listenerStartWaiters_);
        endWaiters.swap(listenerEndWaiters_);
        attachedDevices_.clear();
        attachedDeviceSnapshotBytes_ = 0;
        listenerStarted_ = false;
        if (dropQueue)
            listenerQueue_.reset();
    }
    if (channel)
        channel->stop();
}

// Dropping the queue also sends later connectToDevice callbacks to the main queue.
void HLUSBHub::stopListening() { forgetListen(true); }

bool HLUSBHub::isListenerActive() const
{
    std::lock_guard lock(lock_);
    return channel_ != nullptr;
}

// Swaps the two bytes: 0x1234 (4660) becomes 0x3412 (13330).
quint16 HLUSBHub::portNumberForPort(quint16 port)
{
    return quint16(((port & 0xFF) << 8) | ((port >> 8) & 0xFF));
}

// Joins the running listener, or creates one under a new generation and opens it on the work
// queue. onStart waits for the listen reply; if the listener has already started, it runs on the
// caller's thread. When joining an existing listener, the queue argument is ignored.
void HLUSBHub::listenOnQueue(zd::QueuePtr queue, ErrorCallback onStart, ErrorCallback onEnd)
{
    bool isNew = false;
    quint64 generation = 0;
    std::shared_ptr<HLUSBChannel> channel;
    ErrorCallback startNow;
    {
        std::lock_guard lock(lock_);
        if (channel_) {
            generation = listenerLifecycleGeneration_;
        } else {
            isNew = true;
            generation = ++listenerLifecycleGeneration_;
            sharedListenerRetryScheduled_ = false;
            listenerRestartAllowed_ = true;
            channel_ = HLUSBChannel::create();
            listenerQueue_ = queue;
            listenerStarted_ = false;
            listenerStartWaiters_.clear();
            listenerEndWaiters_.clear();
            attachedDevices_.clear();
            attachedDeviceSnapshotBytes_ = 0;
            channel = channel_;
        }
        if (onStart) {
            if (listenerStarted_)
                startNow = std::move(onStart);
            else
                listenerStartWaiters_.push_back(std::move(onStart));
        }
        if (onEnd)
            listenerEndWaiters_.push_back(std::move(onEnd));
    }
    if (isNew) {
        std::weak_ptr<HLUSBHub> weakHub = weak_from_this();
        std::weak_ptr<HLUSBChannel> weakChannel = channel;
        connectionWorkQueue_->async([weakHub, weakChannel, queue, generation] {
            if (auto channel = weakChannel.lock())
                openListen(weakHub, channel, queue, generation);
        });
        return;
    }
    if (startNow) {
        bool call = false;
        {
            std::lock_guard lock(lock_);
            // Rechecked because the listener may have been forgotten since the lock was dropped.
            call = listenerStarted_ && listenerRestartAllowed_
                && listenerLifecycleGeneration_ == generation;
        }
        if (call)
            startNow(zd::Error());
    }
}

// On the connection queue. Holds the hub only while it looks at it: the open blocks, and the end
// of the hub must not wait for the daemon.
void HLUSBHub::openListen(const std::weak_ptr<HLUSBHub>& weakHub,
                          const std::shared_ptr<HLUSBChannel>& channel, const zd::QueuePtr& queue,
                          quint64 generation)
{
    std::weak_ptr<HLUSBChannel> weakChannel = channel;
    // A callback belongs to this listener only while the generation is unchanged and the hub still
    // holds this very channel.
    auto isCurrent = [generation](HLUSBHub& hub, const std::shared_ptr<HLUSBChannel>& c) {
        std::lock_guard lock(hub.lock_);
        return hub.listenerLifecycleGeneration_ == generation && hub.channel_ == c;
    };

    // Runs when the I/O channel ends. It takes the waiters, clears the channel, then reports
    // unless the listener was stopped or replaced. Start waiters still queued never heard of a
    // start: a clean end before the listen reply gives them ECANCELED, while end waiters get the
    // raw error, here none.
    auto onEnd = [weakHub, weakChannel, generation, isCurrent](const zd::Error& error) {
        auto hub = weakHub.lock();
        auto channel = weakChannel.lock();
        if (!hub || !channel)
            return;
        std::vector<ErrorCallback> startWaiters;
        std::vector<ErrorCallback> endWaiters;
        {
            std::lock_guard lock(hub->lock_);
            if (!isCurrent(*hub, channel))
                return;
            startWaiters.swap(hub->listenerStartWaiters_);
            endWaiters.swap(hub->listenerEndWaiters_);
        }
        hub->clearChannelIfCurrent(channel);
        {
            std::lock_guard lock(hub->lock_);
            if (!hub->listenerRestartAllowed_ || hub->listenerLifecycleGeneration_ != generation)
                return;
        }
        const zd::Error startError = error.isNull() ? zd::Error::posix(ECANCELED) : error;
        for (auto& waiter : startWaiters)
            waiter(startError);
        for (auto& waiter : endWaiters)
            waiter(error);
    };

    zd::Error openError;
    const bool opened = channel->openOnQueue(queue, &openError, onEnd);
    auto hub = weakHub.lock();
    // A failed open reaches start waiters on the listener's queue. End waiters are dropped, since
    // the channel never ran.
    if (!opened) {
        if (!hub)
            return;
        std::vector<ErrorCallback> startWaiters;
        {
            std::lock_guard lock(hub->lock_);
            if (!isCurrent(*hub, channel))
                return;
            startWaiters.swap(hub->listenerStartWaiters_);
            hub->listenerEndWaiters_.clear();
        }
        hub->clearChannelIfCurrent(channel);
        queue->async([weakHub, generation, startWaiters = std::move(startWaiters), openError] {
            auto hub = weakHub.lock();
            if (!hub)
                return;
            {
                std::lock_guard lock(hub->lock_);
                if (hub->listenerLifecycleGeneration_ != generation || !hub->listenerRestartAllowed_)
                    return;
            }
            for (auto& waiter : startWaiters)
                waiter(openError);
        });
        return;
    }
    // Opened, but the hub is gone or holds another channel now, so nobody owns this one.
    if (!hub || !isCurrent(*hub, channel)) {
        channel->stop();
        return;
    }
    // The hub is released before listening so the listen does not keep it alive.
    hub.reset();

    auto broadcast = [weakHub, weakChannel](const QVariantMap& packet) {
        auto channel = weakChannel.lock();
        auto hub = weakHub.lock();
        if (channel && hub)
            hub->handleBroadcastPacket(packet, channel);
    };
    // Handles the listen reply. A success on the current channel marks the listener started, and a
    // success on a stale one becomes ECANCELED. Any failure clears and stops the channel.
    auto completion = [weakHub, weakChannel, generation, isCurrent](const zd::Error& replyError) {
        auto hub = weakHub.lock();
        auto channel = weakChannel.lock();
        if (!hub) {
            if (channel)
                channel->stop();
            return;
        }
        zd::Error outcome = replyError;
        std::vector<ErrorCallback> startWaiters;
        {
            std::lock_guard lock(hub->lock_);
            const bool current = channel && isCurrent(*hub, channel);
            if (outcome.isNull() && !current)
                outcome = zd::Error::posix(ECANCELED);
            if (current && outcome.isNull())
                hub->listenerStarted_ = true;
            // Only waiters of this generation are taken, never those of a newer listener.
            if (hub->listenerLifecycleGeneration_ == generation)
                startWaiters.swap(hub->listenerStartWaiters_);
        }
        if (!outcome.isNull() && channel) {
            hub->clearChannelIfCurrent(channel);
            channel->stop();
        }
        {
            std::lock_guard lock(hub->lock_);
            if (!hub->listenerRestartAllowed_ || hub->listenerLifecycleGeneration_ != generation)
                return;
        }
        for (auto& waiter : startWaiters)
            waiter(outcome);
    };
    channel->listen(std::move(broadcast), std::move(completion));
}

// Resets listener state only if this channel is still the hub's. The generation stays, so late
// callbacks of this listener still match it but find no channel.
void HLUSBHub::clearChannelIfCurrent(const std::shared_ptr<HLUSBChannel>& channel)
{
    std::lock_guard lock(lock_);
    if (!channel || channel_ != channel)
        return;
    channel_.reset();
    listenerQueue_.reset();
    listenerStartWaiters_.clear();
    listenerEndWaiters_.clear();
    attachedDevices_.clear();
    attachedDeviceSnapshotBytes_ = 0;
    listenerStarted_ = false;
}

// Start failures and every end schedule a restart; a successful start needs nothing.
void HLUSBHub::startSharedListener()
{
    std::lock_guard lock(lock_);
    if (!listenerRestartAllowed_ || channel_)
        return;
    std::weak_ptr<HLUSBHub> weak = weak_from_this();
    listenOnQueue(
        zd::Queue::main(),
        [weak](const zd::Error& error) {
            if (error.isNull())
                return;
            if (auto hub = weak.lock())
                hub->scheduleSharedListenerRestart();
        },
        [weak](const zd::Error&) {
            if (auto hub = weak.lock())
                hub->scheduleSharedListenerRestart();
        });
}

void HLUSBHub::scheduleSharedListenerRestart()
{
    quint64 generation = 0;
    {
        std::lock_guard lock(lock_);
        // At most one restart is pending. The generation check when the timer fires lets
        // forgetListen cancel it.
        if (!listenerRestartAllowed_ || sharedListenerRetryScheduled_)
            return;
        sharedListenerRetryScheduled_ = true;
        generation = listenerLifecycleGeneration_;
    }
    std::weak_ptr<HLUSBHub> weak = weak_from_this();
    zd::Queue::main()->after(zd::secondsToDuration(kSharedRestartDelay), [weak, generation] {
        auto hub = weak.lock();
        if (!hub)
            return;
        std::lock_guard lock(hub->lock_);
        if (!hub->listenerRestartAllowed_ || hub->listenerLifecycleGeneration_ != generation)
            return;
        // Cleared before restarting so a later failure can schedule again.
        hub->sharedListenerRetryScheduled_ = false;
        hub->startSharedListener();
    });
}

// A null onStart does nothing, and a bad port fails at once with EINVAL. Otherwise a fresh channel
// is opened, "Connect" is sent, and on success onStart receives the raw I/O channel.
void HLUSBHub::connectToDevice(qint64 deviceID, qint32 port, StartCallback onStart,
                               ErrorCallback onEnd)
{
    if (!onStart)
        return;
    if (port < 1 || port > 65535) {
        onStart(zd::Error::posix(EINVAL), nullptr);
        return;
    }
    auto channel = HLUSBChannel::create();
    zd::QueuePtr callbackQueue;
    zd::QueuePtr work;
    {
        std::lock_guard lock(lock_);
        // The callback queue is fixed at call time: the listener's queue, or main when none
        // exists.
        callbackQueue = listenerQueue_ ? listenerQueue_ : zd::Queue::main();
        work = connectionWorkQueue_;
    }
    const QVariantMap payload{{kDeviceID, deviceID},
                              {QStringLiteral("PortNumber"), portNumberForPort(quint16(port))}};
    // The work holds the queue it runs on, so a hub that goes meanwhile does not cut it short.
    work->async([work, channel, callbackQueue, payload, onStart, onEnd] {
        zd::Error openError;
        if (!channel->openOnQueue(callbackQueue, &openError, onEnd)) {
            callbackQueue->async([onStart, openError] { onStart(openError, nullptr); });
            return;
        }
        // The request holds the channel until its reply, failure or time-out.
        auto onReply = [channel, onStart](const zd::Error& error,
                                          const std::optional<QVariantMap>& reply) {
            zd::Error outcome = error;
            // A transport error stays; otherwise the reply's "Number" decides.
            HLUSBChannel::errorFromPlistResponse(reply ? QVariant(*reply) : QVariant(), &outcome);
            if (!outcome.isNull()) {
                onStart(outcome, nullptr);
                channel->stop();
                return;
            }
            onStart(zd::Error(), channel->dispatchChannel());
        };
        channel->sendRequest(
            HLUSBChannel::packetDictionary(QStringLiteral("Connect"), payload),
            [callbackQueue, onReply](const zd::Error& error, const std::optional<QVariantMap>& reply) {
                // Runs inline when already on the callback queue, otherwise hops there.
                if (callbackQueue->isCurrent())
                    onReply(error, reply);
                else
                    callbackQueue->async([onReply, error, reply] { onReply(error, reply); });
            });
    });
}

// Returns stored packets oldest first.
QVariantList HLUSBHub::attachedDevices() const
{
    std::lock_guard lock(lock_);
    QVariantList devices;
    devices.reserve(qsizetype(attachedDevices_.size()));
    for (const Entry& entry : attachedDevices_)
        devices.append(entry.packet);
    return devices;
}

// Callers hold lock_. Every entry whose id compares equal as a number is removed, whatever its
// numeric type.
void HLUSBHub::removeDevice(const QVariant& deviceID)
{
    for (auto it = attachedDevices_.begin(); it != attachedDevices_.end();) {
        if (hlplist::sameNumber(it->deviceID, deviceID)) {
            attachedDeviceSnapshotBytes_ -= std::min(attachedDeviceSnapshotBytes_, it->bytes);
            it = attachedDevices_.erase(it);
        } else {
            ++it;
        }
    }
}

// Accepts only Attached and Detached broadcasts with a numeric DeviceID and a string MessageType,
// and only from the current channel. Attached packets are sized by their binary plist encoding;
// empty, unencodable or oversized ones are ignored. A Detached notification carries only the type
// and id.
void HLUSBHub::handleBroadcastPacket(const QVariant& packet,
                                     const std::shared_ptr<HLUSBChannel>& from)
{
    if (packet.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = packet.toMap();
    const QVariant deviceID = map.value(kDeviceID);
    const QVariant type = map.value(kMessageType);
    if (!hlplist::isNumber(deviceID) || type.typeId() != QMetaType::QString)
        return;
    const bool attached = type.toString() == kAttached;
    if (!attached && type.toString() != kDetached)
        return;

    QVariantMap userInfo;
    quint64 size = 0;
    if (attached) {
        const auto binary = hlplist::toBinary(map);
        if (!binary || binary->isEmpty() || quint64(binary->size()) > kMaxEntryBytes)
            return;
        size = quint64(binary->size());
        userInfo = map;
    } else {
        userInfo = QVariantMap{{kMessageType, kDetached}, {kDeviceID, deviceID}};
    }
    {
        std::lock_guard lock(lock_);
        if (!from || channel_ != from)
            return;
        // An earlier entry for the same device is removed first, so a re-attach moves it to the
        // end.
        removeDevice(deviceID);
        if (attached) {
            // The oldest entries are evicted until one more fits under both the count and byte
            // caps.
            while (!attachedDevices_.empty()
                   && (qsizetype(attachedDevices_.size()) >= kMaxAttachedDevices
                       || attachedDeviceSnapshotBytes_ + size > kMaxAttachedBytes)) {
                attachedDeviceSnapshotBytes_ -=
                    std::min(attachedDeviceSnapshotBytes_, attachedDevices_.front().bytes);
                attachedDevices_.erase(attachedDevices_.begin());
            }
            attachedDevices_.push_back(Entry{map, deviceID, size});
            attachedDeviceSnapshotBytes_ += size;
        }
    }
    // Posted outside the lock, on whichever thread delivered the broadcast.
    zd::NotificationCenter::defaultCenter().post(
        attached ? HLUSBDeviceDidAttachNotification : HLUSBDeviceDidDetachNotification, this,
        userInfo);
}
