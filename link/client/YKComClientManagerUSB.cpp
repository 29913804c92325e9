// The iOS kind of the communication client: a frame channel to the engine's port on a device
// attached through the USB multiplexer, each engine packet carried as one frame of type 3004.
#include "link/client/YKComClientManager.h"

#include "link/channel/HLChannel.h"
#include "link/channel/HLPropertyList.h"
#include "link/channel/HLUSBHub.h"
#include "link/client/YKComUSBRoute.h"

#include <cerrno>
#include <limits>

namespace {

const QString kDeviceIDKey = QStringLiteral("DeviceID");

std::optional<qint64> deviceIDOf(const zd::Notification& note)
{
    const QVariant value = note.userInfo.value(kDeviceIDKey);
    if (!hlplist::isNumber(value))
        return std::nullopt;
    return value.toLongLong();
}

} // namespace

// The channel holds its delegate strongly; this one holds the client weakly, so a client that is
// let go while a channel still runs is not kept alive by it.
class YKComUSBChannelDelegate : public HLChannelDelegate {
public:
    explicit YKComUSBChannelDelegate(std::weak_ptr<YKComClientManager> client) : m_client(std::move(client)) {}

    void ioFrameChannelDidReceiveFrame(const std::shared_ptr<HLChannel>& channel, quint32 type, quint32,
                                       const std::shared_ptr<HLData>& payload) override
    {
        if (auto client = m_client.lock())
            client->usbFrameReceived(channel, type, payload);
    }

    bool ioFrameChannelShouldAcceptFrame(const std::shared_ptr<HLChannel>&, quint32 type, quint32,
                                         quint32 payloadSize) override
    {
        return type == YKComUSBRoute::kPacketFrameType && payloadSize >= YKComUSBRoute::kMinPayload &&
               payloadSize <= YKComUSBRoute::kMaxPayload;
    }

    void ioFrameChannelDidEnd(const std::shared_ptr<HLChannel>& channel, const zd::Error& error) override
    {
        if (auto client = m_client.lock())
            client->reportDisconnectOnceFromUSBChannel(error.localizedDescription, channel);
    }

private:
    std::weak_ptr<YKComClientManager> m_client;
};

YKComUSBTeardown::~YKComUSBTeardown()
{
    if (!channel)
        return;
    channel->setDelegate(nullptr);
    channel->close();
}

// ---- starting -----------------------------------------------------------------------------------

void YKComClientManager::startWithUSBPort(qint64 port, const QString& password, std::optional<qint64> deviceID)
{
    const std::weak_ptr<YKComClientManager> weak = weak_from_this();
    std::shared_ptr<HLUSBHub> newHub;
    bool needsObservers = false;
    {
        std::lock_guard lock(m_lock);
        if (!m_usb) {
            m_usb = std::make_shared<YKComUSBRoute>();
            m_usb->delegate = std::make_shared<YKComUSBChannelDelegate>(weak);
        }
        m_password = password;
        m_usb->port = port < std::numeric_limits<qint64>::max() ? port + 1 : port;
        m_usb->usbRetry = true;
        m_usb->selectedDeviceID = deviceID;
        if (!m_usb->usbHub)
            newHub = m_usb->usbHub = HLUSBHub::create();
        needsObservers = !m_usb->notConnectedQueue;
    }
    // A hub of the client's own, never the shared one, and never restarted.
    if (newHub)
        newHub->listenOnQueue(zd::Queue::main(), [](const zd::Error&) {}, [](const zd::Error&) {});
    if (needsObservers) {
        auto queue = zd::Queue::serial(QStringLiteral("ZQ.USB.notConnectedQueue"));
        const void* sender = usbHub().get();
        auto& center = zd::NotificationCenter::defaultCenter();
        zd::ObserverToken attach = center.addObserver(
            HLUSBDeviceDidAttachNotification, sender, [weak](const zd::Notification& note) {
                const std::optional<qint64> n = deviceIDOf(note);
                auto self = weak.lock();
                if (!self || !n)
                    return;
                zd::QueuePtr queue;
                {
                    std::lock_guard lock(self->m_lock);
                    if (self->m_usb->selectedDeviceID && *self->m_usb->selectedDeviceID != *n)
                        return;
                    queue = self->m_usb->notConnectedQueue;
                }
                if (queue)
                    queue->async([weak, n = *n] {
                        if (auto s = weak.lock())
                            s->handleUSBAttach(n);
                    });
            });
        zd::ObserverToken detach = center.addObserver(
            HLUSBDeviceDidDetachNotification, sender, [weak](const zd::Notification& note) {
                const std::optional<qint64> n = deviceIDOf(note);
                if (auto self = weak.lock(); self && n)
                    self->handleUSBDetach(*n);
            });
        std::lock_guard lock(m_lock);
        m_usb->notConnectedQueue = std::move(queue);
        m_usb->usbNC1 = std::move(attach);
        m_usb->usbNC2 = std::move(detach);
    }
    {
        std::lock_guard lock(m_lock);
        m_usb->connectingToDeviceID = deviceID;
    }
    enqueueConnectToUSBDevice();
}

std::shared_ptr<HLUSBHub> YKComClientManager::usbHub() const
{
    std::lock_guard lock(m_lock);
    return m_usb ? m_usb->usbHub : nullptr;
}

// ---- connect attempts ---------------------------------------------------------------------------

void YKComClientManager::enqueueConnectToUSBDevice()
{
    zd::QueuePtr queue;
    quint64 generation = 0;
    {
        std::lock_guard lock(m_lock);
        if (!m_usb || !m_usb->notConnectedQueue)
            return;
        queue = m_usb->notConnectedQueue;
        generation = ++m_usb->usbConnectGeneration;
    }
    // The first hop waits behind the attach handling queued before it.
    const std::weak_ptr<YKComClientManager> weak = weak_from_this();
    queue->async([weak, generation] {
        zd::Queue::main()->async([weak, generation] {
            if (auto self = weak.lock())
                self->connectToUSBDeviceWithGeneration(generation);
        });
    });
}

void YKComClientManager::connectToUSBDeviceWithGeneration(quint64 generation)
{
    quint64 attempt = 0;
    qint64 deviceID = 0;
    qint64 port = 0;
    std::shared_ptr<HLUSBHub> hub;
    std::shared_ptr<HLChannelDelegate> delegate;
    {
        std::lock_guard lock(m_lock);
        if (!m_usb || !m_usb->usbRetry || generation != m_usb->usbConnectGeneration || !m_usb->connectingToDeviceID)
            return;
        attempt = ++m_usb->usbConnectGeneration;
        deviceID = *m_usb->connectingToDeviceID;
        port = m_usb->port;
        hub = m_usb->usbHub;
        delegate = m_usb->delegate;
    }
    auto channel = HLChannel::channelWithDelegate(delegate);
    channel->setUserInfo(deviceID);
    // A port beyond 32 bits is refused by the hub like any other port above 65535, never cut short.
    const qint32 devicePort = (port >= std::numeric_limits<qint32>::min() && port <= std::numeric_limits<qint32>::max())
                                  ? qint32(port)
                                  : -1;
    const std::weak_ptr<YKComClientManager> weak = weak_from_this();
    channel->connectToPort(devicePort, hub, deviceID, [weak, attempt, deviceID, channel](const zd::Error& error) {
        if (auto self = weak.lock()) {
            self->onUSBConnectComplete(attempt, deviceID, channel, error);
            return;
        }
        channel->setDelegate(nullptr);
        channel->close();
    });
}

void YKComClientManager::onUSBConnectComplete(quint64 attempt, qint64 deviceID,
                                              const std::shared_ptr<HLChannel>& channel, const zd::Error& error)
{
    auto discard = [&channel] {
        channel->setDelegate(nullptr);
        channel->close();
    };
    std::shared_ptr<HLChannel> old;
    {
        std::unique_lock lock(m_lock);
        if (!m_usb || attempt != m_usb->usbConnectGeneration || !m_usb->connectingToDeviceID) {
            lock.unlock();
            discard();
            return;
        }
        const bool same = deviceID == *m_usb->connectingToDeviceID;
        if (!same) {
            lock.unlock();
            discard();
            return;
        }
        if (!error.isNull()) {
            lock.unlock();
            // A device not attached yet, or not accepting yet: try again in a second.
            const std::weak_ptr<YKComClientManager> weak = weak_from_this();
            zd::Queue::main()->after(std::chrono::seconds(1), [weak, attempt] {
                auto self = weak.lock();
                if (!self)
                    return;
                std::lock_guard lock(self->m_lock);
                if (self->m_usb && attempt == self->m_usb->usbConnectGeneration && self->m_usb->usbRetry &&
                    self->m_usb->notConnectedQueue)
                    self->enqueueConnectToUSBDevice();
            });
            return;
        }
        // A new connection is a new attempt: late events of the previous one find themselves stale.
        old = std::exchange(m_usb->connectedChannel, channel);
        m_usb->channelGeneration = m_generation.fetch_add(1) + 1;
        m_failureReported = false;
        m_state = StateNotEstablished;
    }
    if (old && old != channel) {
        old->setDelegate(nullptr);
        old->close();
    }
    // The engine's greeting arrives as the first frame.
}

// ---- attach and detach --------------------------------------------------------------------------

void YKComClientManager::handleUSBAttach(qint64 deviceID)
{
    std::shared_ptr<HLChannel> channel;
    {
        std::lock_guard lock(m_lock);
        if (m_usb->connectingToDeviceID && *m_usb->connectingToDeviceID == deviceID)
            return; // the device being connected announced itself
        // An attempt still under way is abandoned here, not after the channel was read: its
        // completion can no longer slip a channel in that the stop below would find.
        ++m_usb->usbConnectGeneration;
        channel = m_usb->connectedChannel;
    }
    if (channel) {
        reportDisconnectOnceFromUSBChannel(QString(), channel);
        channel->setDelegate(nullptr);
        channel->close();
    }
    // The report took the channel, so this stop leaves the observers and this queue in place.
    stop();
    {
        std::lock_guard lock(m_lock);
        m_usb->connectingToDeviceID = deviceID;
        m_usb->usbRetry = true;
    }
    enqueueConnectToUSBDevice();
}

void YKComClientManager::handleUSBDetach(qint64 deviceID)
{
    std::shared_ptr<HLChannel> channel;
    {
        std::lock_guard lock(m_lock);
        if (!m_usb->connectingToDeviceID || *m_usb->connectingToDeviceID != deviceID)
            return;
        m_usb->connectingToDeviceID.reset();
        channel = m_usb->connectedChannel;
    }
    // The delegate stays, so the end is reported once it arrives.
    if (channel)
        channel->close();
}

// ---- frames -------------------------------------------------------------------------------------

void YKComClientManager::usbFrameReceived(const std::shared_ptr<HLChannel>& channel, quint32 type,
                                          const std::shared_ptr<HLData>& payload)
{
    quint64 generation = 0;
    {
        std::lock_guard lock(m_lock);
        if (!m_usb || channel != m_usb->connectedChannel)
            return;
        generation = m_usb->channelGeneration;
    }
    if (type != YKComUSBRoute::kPacketFrameType || !payload)
        return;
    if (payload->length() > YKComUSBRoute::kMaxPayload || payload->length() < YKComUSBRoute::kMinPayload) {
        channel->close();
        return;
    }
    handleFrame(generation, payload->dispatchData());
}

void YKComClientManager::sendUSBFrame(quint64 generation, const QByteArray& bytes, qint64 tag)
{
    std::shared_ptr<HLChannel> channel;
    {
        std::lock_guard lock(m_lock);
        if (!m_usb || !m_usb->connectedChannel || m_usb->channelGeneration != generation || !isCurrent(generation))
            return;
        channel = m_usb->connectedChannel;
    }
    const std::weak_ptr<YKComClientManager> weak = weak_from_this();
    channel->sendFrame(YKComUSBRoute::kPacketFrameType, quint32(tag), bytes, [weak, channel](const zd::Error& error) {
        if (error.isNull())
            return;
        if (auto self = weak.lock())
            self->onUSBWriteFailed(channel, error);
    });
    noteSend();
}

void YKComClientManager::onUSBWriteFailed(const std::shared_ptr<HLChannel>& channel, const zd::Error& error)
{
    // A write cut short by the channel's close or end, or refused by a channel that has already
    // closed: the end, which follows, is the report when anybody still hears it.
    if (error == HLChannel::cancelledWriteError() || error == zd::Error::posix(EPERM))
        return;
    // Any other failure ends this channel with one report; the observers stay, so the device's
    // next attach connects again.
    reportDisconnectOnceFromUSBChannel(error.localizedDescription, channel);
    channel->setDelegate(nullptr);
    channel->close();
}

// ---- reports and stop ---------------------------------------------------------------------------

void YKComClientManager::reportDisconnectOnceFromUSBChannel(const QString& message,
                                                            const std::shared_ptr<HLChannel>& channel)
{
    quint64 generation = 0;
    {
        std::lock_guard lock(m_lock);
        if (!m_usb || !channel || channel != m_usb->connectedChannel)
            return;
        m_usb->connectedChannel.reset();
        generation = m_generation.load();
    }
    reportDisconnectOnce(generation, message);
}

YKComUSBTeardown YKComClientManager::takeUSBForStop()
{
    YKComUSBTeardown teardown;
    if (!m_usb)
        return teardown;
    m_usb->usbRetry = false;
    ++m_usb->usbConnectGeneration;
    teardown.channel = std::exchange(m_usb->connectedChannel, nullptr);
    if (teardown.channel) {
        teardown.usbNC1 = std::move(m_usb->usbNC1);
        teardown.usbNC2 = std::move(m_usb->usbNC2);
        teardown.notConnectedQueue = std::move(m_usb->notConnectedQueue);
        m_usb->notConnectedQueue.reset();
    }
    return teardown;
}
