#include "link/devices/ZQDeviceDiscovery.h"

#include "link/channel/HLUSBHub.h"

struct ZQDeviceDiscovery::Private {};

std::shared_ptr<ZQDeviceDiscovery> ZQDeviceDiscovery::sharedDiscovery()
{
    static const std::shared_ptr<ZQDeviceDiscovery> shared = create(defaultSources());
    return shared;
}

std::shared_ptr<ZQDeviceDiscovery> ZQDeviceDiscovery::create(Sources sources)
{
    return std::shared_ptr<ZQDeviceDiscovery>(new ZQDeviceDiscovery(std::move(sources)));
}

ZQDeviceDiscovery::Sources ZQDeviceDiscovery::defaultSources()
{
    return Sources{[] { return HLUSBHub::sharedHub(); }, [] { return ZQADBHelper::listDevices(); },
                   [] { ZQADBHelper::ensureServerRunning(); }};
}

ZQDeviceDiscovery::ZQDeviceDiscovery(Sources sources)
    : m_sources(std::move(sources)), d(std::make_unique<Private>())
{
}

ZQDeviceDiscovery::~ZQDeviceDiscovery() = default;

// Not yet wired: delivers nothing.
void ZQDeviceDiscovery::startWithHandler(Handler handler) { m_handler = std::move(handler); }
void ZQDeviceDiscovery::stop() { m_handler = nullptr; }
void ZQDeviceDiscovery::refresh() {}

quint64 ZQDeviceDiscovery::currentGeneration() const
{
    std::lock_guard guard(m_stateLock);
    return m_generation;
}

bool ZQDeviceDiscovery::isRunning() const
{
    std::lock_guard guard(m_stateLock);
    return !m_stopped;
}

bool ZQDeviceDiscovery::isCurrentGeneration(quint64 generation) const
{
    std::lock_guard guard(m_stateLock);
    return !m_stopped && generation == m_generation;
}

void ZQDeviceDiscovery::performRefreshWithGeneration(quint64) {}

ZQDeviceList ZQDeviceDiscovery::devicesFrom(const QVariantList&, const QList<ZQADBDevice>&)
{
    return {};
}
