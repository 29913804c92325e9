/*
 * Keeps the attached-device list fresh: refreshes run on a serial queue, and their results are
 * delivered on the main queue. startWithHandler stops any earlier run and bumps the generation in
 * the shared State. It then hooks the hub's attach and detach notifications and a repeating timer
 * to refresh, queues the bridge server start, and refreshes once. Each refresh marks one queued
 * job per generation. That job reads the hub table and the Android list, merges them with
 * devicesFrom, and posts the result to deliver. Both the job and deliver drop work whose
 * generation is no longer current.
 */
#include "link/devices/ZQDeviceDiscovery.h"

#include "link/channel/HLUSBHub.h"

#include "platform/NotificationCenter.h"
#include "platform/Timer.h"

#include <QVariantMap>

#include <mutex>

namespace {

// An invalid variant gives an empty string, so the name fallback moves on to the next property.
QString textOf(const QVariant& value)
{
    return value.isValid() ? value.toString() : QString();
}

} // namespace

struct ZQDeviceDiscovery::State {
    mutable std::mutex lock;
    bool stopped = true;
    // Raised by every start and never lowered; queued work carries the value it was made under.
    quint64 generation = 0;
    // The generation of the refresh that waits on the queue, 0 when none waits. A trigger while
    // one waits adds nothing: the waiting one has yet to read the devices.
    quint64 waitingGeneration = 0;

    bool isCurrent(quint64 g) const
    {
        std::lock_guard guard(lock);
        // Both tests are needed: stop() leaves the generation unchanged, and a restart leaves
        // stopped false.
        return !stopped && generation == g;
    }
};

struct ZQDeviceDiscovery::Private {
    std::shared_ptr<HLUSBHub> hub;
    zd::ObserverToken attachObserver;
    zd::ObserverToken detachObserver;
    std::shared_ptr<zd::Timer> timer;
};

std::shared_ptr<ZQDeviceDiscovery> ZQDeviceDiscovery::sharedDiscovery()
{
    // Never destroyed: at exit its queue, timer and observers would outlive the notification
    // centre and the application object they belong to.
    static std::shared_ptr<ZQDeviceDiscovery>* const shared =
        new std::shared_ptr<ZQDeviceDiscovery>(create(defaultSources()));
    return *shared;
}

std::shared_ptr<ZQDeviceDiscovery> ZQDeviceDiscovery::create(Sources sources)
{
    // A plain new is used because the constructor is private. Shared ownership is required for
    // weak_from_this in the start and refresh code.
    return std::shared_ptr<ZQDeviceDiscovery>(new ZQDeviceDiscovery(std::move(sources)));
}

ZQDeviceDiscovery::Sources ZQDeviceDiscovery::defaultSources()
{
    return Sources{[] { return HLUSBHub::sharedHub(); }, [] { return ZQADBHelper::listDevices(); },
                   [] { ZQADBHelper::ensureServerRunning(); }};
}

ZQDeviceDiscovery::ZQDeviceDiscovery(Sources sources)
    : m_sources(std::move(sources)), m_state(std::make_shared<State>()), d(std::make_unique<Private>())
{
}

ZQDeviceDiscovery::~ZQDeviceDiscovery()
{
    stop();
}

void ZQDeviceDiscovery::startWithHandler(Handler handler)
{
    // Stopping first drops the old observers, timer and handler. The generation bump below then
    // invalidates jobs already queued.
    stop();
    m_handler = std::move(handler);
    quint64 generation;
    {
        std::lock_guard guard(m_state->lock);
        m_state->stopped = false;
        generation = ++m_state->generation;
    }
    // The queue is made on the first start and kept across restarts. Before then refresh returns
    // at once.
    if (!m_adbQueue)
        m_adbQueue = zd::Queue::serial(QStringLiteral("ZQ.DeviceDiscovery.adb"));

    const std::weak_ptr<ZQDeviceDiscovery> weak = weak_from_this();
    // The observers hold only a weak pointer, so they never keep the discovery alive.
    const auto refreshWeak = [weak](const zd::Notification&) {
        if (const auto self = weak.lock())
            self->refresh();
    };
    // A missing hub source, or a null hub, leaves only the timer and explicit refresh calls as
    // triggers.
    d->hub = m_sources.hub ? m_sources.hub() : nullptr;
    if (d->hub) {
        auto& center = zd::NotificationCenter::defaultCenter();
        d->attachObserver = center.addObserver(HLUSBDeviceDidAttachNotification, d->hub.get(), refreshWeak);
        d->detachObserver = center.addObserver(HLUSBDeviceDidDetachNotification, d->hub.get(), refreshWeak);
    }

    const auto interval = zd::secondsToDuration(kRefreshInterval);
    d->timer = zd::Timer::create(zd::Queue::main(), [weak] {
        if (const auto self = weak.lock())
            self->refresh();
    });
    d->timer->setSchedule(interval, interval, std::chrono::milliseconds(100));
    d->timer->resume();

    // The queue is serial, so the first list is read only once the server start is over.
    if (m_sources.startAndroidServer) {
        // The job captures State and the generation, so a stop or restart before it runs skips the
        // server start.
        m_adbQueue->async([state = m_state, start = m_sources.startAndroidServer, generation] {
            if (state->isCurrent(generation))
                start();
        });
    }
    refresh();
}

void ZQDeviceDiscovery::stop()
{
    {
        std::lock_guard guard(m_state->lock);
        m_state->stopped = true;
    }
    d->attachObserver.reset();
    d->detachObserver.reset();
    if (d->timer) {
        d->timer->cancel();
        d->timer.reset();
    }
    d->hub.reset();
    m_handler = nullptr;
}

void ZQDeviceDiscovery::refresh()
{
    if (!m_adbQueue)
        return;
    quint64 generation;
    {
        std::lock_guard guard(m_state->lock);
        // Coalescing in generation 3: the first trigger sets waiting to 3 and queues a job; a
        // second trigger sees 3 and returns. Once the job begins and clears the mark, one more
        // trigger may queue.
        if (m_state->stopped || m_state->waitingGeneration == m_state->generation)
            return;
        generation = m_state->waitingGeneration = m_state->generation;
    }
    const std::weak_ptr<ZQDeviceDiscovery> weak = weak_from_this();
    // The hub and the list function are captured by value, so the job does not read the
    // discovery's members off the main thread.
    m_adbQueue->async([weak, state = m_state, hub = d->hub, listAndroid = m_sources.listAndroidDevices,
                       generation] {
        {
            std::lock_guard guard(state->lock);
            // The mark is cleared only when it still names this job's generation, so a newer
            // start's waiting mark survives.
            if (state->waitingGeneration == generation)
                state->waitingGeneration = 0;
        }
        // Stale work ends here, before it asks the hub or runs the tool.
        if (!state->isCurrent(generation))
            return;
        const QVariantList attached = hub ? hub->attachedDevices() : QVariantList();
        // May block this queue for the tool's whole time-out; triggers meanwhile add one refresh.
        const QList<ZQADBDevice> android = listAndroid ? listAndroid() : QList<ZQADBDevice>();
        const ZQDeviceList devices = devicesFrom(attached, android);
        // deliver checks the generation again, since a stop or restart may come while the tool
        // runs.
        zd::Queue::main()->async([weak, generation, devices] {
            if (const auto self = weak.lock())
                self->deliver(generation, devices);
        });
    });
}

void ZQDeviceDiscovery::deliver(quint64 generation, const ZQDeviceList& devices)
{
    if (!m_state->isCurrent(generation))
        return;
    // Stored before the call, so currentDevices() read inside the handler already returns the new
    // list.
    m_currentDevices = devices;
    // A copy: the handler may stop or restart discovery, which replaces m_handler.
    const Handler handler = m_handler;
    if (handler)
        handler(m_currentDevices);
}

quint64 ZQDeviceDiscovery::currentGeneration() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->generation;
}

bool ZQDeviceDiscovery::isRunning() const
{
    std::lock_guard guard(m_state->lock);
    return !m_state->stopped;
}

ZQDeviceList ZQDeviceDiscovery::devicesFrom(const QVariantList& attachedDevices,
                                            const QList<ZQADBDevice>& androidDevices)
{
    ZQDeviceList devices;
    for (const QVariant& record : attachedDevices) {
        const QVariantMap entry = record.toMap();
        bool numeric = false;
        // A record that is not a map gives an empty map, so the number fails to convert and the
        // record is skipped. Example: a DeviceID of 12 gives the identifier "12".
        const qint64 deviceID = entry.value(QStringLiteral("DeviceID")).toLongLong(&numeric);
        // Without a device number there is nothing a USB connection could be made to.
        if (!numeric)
            continue;
        const QVariantMap properties = entry.value(QStringLiteral("Properties")).toMap();
        QString name = textOf(properties.value(QStringLiteral("DeviceName")));
        if (name.isEmpty())
            name = textOf(properties.value(QStringLiteral("ProductType")));
        if (name.isEmpty())
            name = QStringLiteral("iOS Device");
        devices.append(ZQDeviceInfo(ZQDeviceInfo::KindIOS, QString::number(deviceID), name,
                                    QVariant::fromValue(deviceID)));
    }
    // Android devices are appended as listed, with no filtering or removal of duplicates.
    for (const ZQADBDevice& android : androidDevices) {
        devices.append(ZQDeviceInfo(ZQDeviceInfo::KindAndroid, android.serial,
                                    android.model.isEmpty() ? QStringLiteral("Android Device")
                                                            : android.model,
                                    android.serial));
    }
    return devices;
}
